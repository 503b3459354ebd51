#pragma once
// What the engine does when a key is let go, off the audio thread: release tails rendered on demand by
// four high-priority workers in rotation, the pool of release-noise buffers made once, and the retired
// voices whose references are dropped here rather than where the voices ended.
//
// A tail is needed sample by sample from its start, 661 samples after the release. So each is rendered
// in stages: its first 256 samples ahead of everything else queued on the worker (so that all tails of
// a chord start on time), then on to twice as many again and again and at last the whole of it, each
// stage replacing the one before in the voice. A stage renders only its own samples, from the modes
// the first one computed, and the job keeps what the stages before it rendered. Later stages wait
// while first stages are still to come, which need the cores sooner.

#include <cstdint>
#include <memory>

#include "play/synth.h"
#include "synth/render_context.h"

namespace rellisk {

// The data one key release hands to a worker.
struct ReleaseJob {
  int32_t worker = 0;
  uint64_t serial = 0;  // the voice that gets the tail
  KeyMapEntry entry;    // with its own references
  int32_t releaseSample = 0;
  int32_t noteSamples = 0;  // the tail goes no further than this: the note's end, or past it for a held voice
  PlaybackSettings settings;  // the damper-noise, release-noise and scrape settings at the release
  double damperTerm = 0;    // dB
  double releaseTerm = 0;   // dB
  double scrapeTerm = 0;    // dB
  SamplesBlob* noise = nullptr;  // one reference, or none
  int32_t stage = 0;  // 0 first: the tail's first stretch
  // Made by the first stage: the whole tail's samples without its noises, rendered as far as
  // `rendered` samples, and the string's modes for the later stages (none when memory was short).
  StereoBuffer tail;
  int32_t rendered = 0;
  std::unique_ptr<Mode[]> modes;
};

// Samples over which a tail stage that more will follow gives way at its end to the sound the voice
// played before its tail, in case the next stage comes too late; that one then fades in from where the
// voice stands.
int32_t partialTailFade(int32_t length) noexcept;
// The weight of tail sample `i` of a tail of `length` samples whose last `fade` fade out: 0 past its end.
float tailWeight(int32_t i, int32_t length, int32_t fade) noexcept;

// The sounding voice of that serial, or null. Under the engine lock.
Voice* voiceWithSerial(Synth& engine, uint64_t serial);

// Posts the job to its worker (the engine takes it over) after counting it in flight. Not the audio thread.
void postReleaseJob(Synth& engine, ReleaseJob* job);
// The first job of each worker: one short release render, so that its kernels have run before the
// first key release needs them.
void postWarmUp(JobQueue& worker);
// The noise thread's work: up to 16 release-noise buffers, stored under the engine lock, then ready.
void makeNoiseBuffers(Synth& engine);

// Moves the slot to the retired list (or, when that is full, lets its references go at once without
// freeing anything here) and resets it. Under the exclusive engine lock; any thread, the audio thread
// included.
void retireVoice(Synth& engine, Voice& voice) noexcept;
// Drops the references of the retired voices and frees what the audio thread let go of. Takes the
// retire lock, then the engine lock. Any thread but the audio thread.
void freeRetiredVoices(Synth& engine);

// The tail noise of a release, made on the calling thread: `noise` times its gain relative to the
// note's onset (0.4 s of silence without one) with the note's string scrape added. Null when memory is
// short or a sample is not finite. Not the audio thread.
SamplesBlob* makeNoiseOnlyTail(const KeyMapEntry& entry, const SamplesBlob* noise, double releaseLevel,
                               double releaseTerm, double scrapeLevel, double scrapeTerm);

}  // namespace rellisk
