#pragma once
// The voice side of the engine: key events into voices, and the per-block mix of voices, sympathetic
// resonance and room that the output chain pulls.
//
// Threads: note events from the MIDI thread and the window thread, or posted for renderBlock to play
// (a plug-in's run); settings, All Notes Off and key signatures from the window thread; renderBlock
// from the audio thread alone. Everything changes under the exclusive engine lock, and nothing is
// allocated or freed while note events hold it.
//
// renderBlock allocates, frees and waits on nothing. It only tries the engine lock. When it gets it, it
// plays the voice slots and then copies them into its own view, taking references of its own to what
// they play. When another thread holds the lock, it plays the view instead: the voices as they stood at
// the last block, which no other thread touches and whose buffers its references keep alive. The next
// block that gets the lock hands the view's progress (position, delay, level, fade) back to the slots
// whose voice is still the same one, so the sound goes on as if the lock had been free; a note event
// made meanwhile is heard from that block on. The sympathetic strings are played from the view too
// when their own lock is free, which no one holds without the engine lock but the audio thread.

#include <cstdint>

#include "play/synth.h"

namespace rellisk {

// Keyboard 1 to 3, key 0 to 127; anything else does nothing.
void noteOn(Synth& engine, int key, int velocity, int keyboard);
// A negative releaseVelocity means the sender has none.
void noteOff(Synth& engine, int key, int releaseVelocity, int keyboard);
void allNotesOff(Synth& engine);

// The event for renderBlock to play `offset` frames into its next call (or into the call running
// now), under the engine lock it tries anyway: a block that does not get the lock leaves it to the next
// that does. What a release must allocate is left to the engine's release thread. Never waits or
// allocates, so the audio thread itself may post; one thread posts. False when the key is not valid or
// the event is dropped for want of room: a note-on leaves room for 64 note-offs.
bool postNoteEvent(Synth& engine, NoteEvent event, int32_t offset) noexcept;
// The release thread's work: the key releases renderBlock played posted to the workers, their
// release-noise tails made, the spare jobs filled up again, the retired voices freed.
void finishReleases(Synth& engine);
// Chooses between split strings by the key signature's spellings; sounding voices are not touched.
void setKeySignature(Synth& engine, int32_t sharps, bool minor);

void setMasterVolume(Synth& engine, double db);
void setReverb(Synth& engine, bool on, double db);
void setDamperNoise(Synth& engine, bool on, double db);
void setReleaseNoise(Synth& engine, bool on, double db, double scrapeDb);
void setPluckNoise(Synth& engine, bool on, double db);
void setSympatheticResonance(Synth& engine, bool on, double db);
// All six from the document's playback settings, as the program pushes them after every change.
void setPlaybackSettings(Synth& engine, const Document& document);

// Overwrites `frames` samples of each channel with the engine's output, in blocks of at most 512.
void renderBlock(Synth& engine, float* left, float* right, int32_t frames) noexcept;
// For a render that is not played live (a file): its blocks wait for the engine lock rather than play
// on from the audio thread's own view, so that two renders with one seed give the same samples. Before
// the first block, on the thread that renders.
void setOfflineRendering(Synth& engine, bool offline) noexcept;

// Samples that were not finite and were replaced by 0, before the room or after the gains, since the
// engine was made.
int64_t nonFiniteSampleCount(const Synth& engine) noexcept;

}  // namespace rellisk
