#pragma once
// The synth engine: the one object between the document and the sound. Its render side keeps every
// string of the instrument rendered ahead of time (render_service.cpp), publishes key maps
// (key_map.cpp) and renders release tails on demand (release_tails.cpp); its voice side plays notes
// (voices.h). It is assembled here, above the synthesis layer, because both sides lean on the noises,
// onset measures and sympathetic resonance of this layer.
//
// Created and destroyed by its owner; nothing here is process-wide, so any number may exist at once.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "model/pitch.h"
#include "play/key_map.h"
#include "play/note_events.h"
#include "play/pluck_noise.h"
#include "play/random.h"
#include "play/resonance.h"
#include "platform/wake_signal.h"
#include "synth/job_queue.h"
#include "synth/render_set.h"
#include "synth/render_status.h"
#include "synth/room.h"

namespace rellisk {

inline constexpr int kVoiceCount = 128;
inline constexpr int kRetiredVoiceCapacity = 512;
inline constexpr int kHeldStrings = 16;
inline constexpr int kReleaseWorkers = 4;
inline constexpr int kContinuationWorkers = 2;
inline constexpr int kNoiseBuffers = 16;
inline constexpr int32_t kNoiseBufferLength = 17640;  // 0.4 s
inline constexpr int32_t kReleaseLead = 661;          // 15 ms for a worker to render the tail
inline constexpr int32_t kMaxBlock = 512;
inline constexpr int32_t kTailCrossfade = 128;  // samples over which a voice goes over into its tail
// A voice held past its note goes on with segments of the same string rendered on from a later
// sample: each 1 s long, asked for 0.3 s before the sound in hand runs out.
inline constexpr int32_t kContinuationLength = 44100;
inline constexpr int32_t kContinuationLead = 13230;
// A release past the note renders its tail up to this long (4 s), enough for any damper of 60 dB/s
// or more to have silenced the string.
inline constexpr int32_t kLongestContinuedTail = 176400;
inline constexpr int kPluckVariants = 4;
// The strings of a released key that get the release noise alone, their own voices stolen or ended.
inline constexpr int kMaxNoiseOnly = 64;
// Release jobs made ahead: one for every voice and every such string.
inline constexpr int kSpareJobs = kVoiceCount + kMaxNoiseOnly;
// Queue slots a note-on leaves free, so that the note-offs after it still find room.
inline constexpr uint32_t kNoteOffReserve = 64;

// A string's pluck noises and the six values they were made from.
struct PluckNoiseSet {
  double frequency = 0, diameter = 0, length = 0, tension = 0, attackRampMax = 0;
  int32_t material = 0;
  int32_t variantCount = 0;
  PluckNoiseVariant variants[kPluckVariants];
};
using PluckNoiseBlob = Shared<PluckNoiseSet>;
// The set was made from exactly the string's present values.
bool pluckNoiseFits(const PluckNoiseSet& set, const InstrumentString& string);

// Where a voice stands with its continuation. `wanted`: the audio thread asked and no worker has it yet;
// `rendering`: a worker has it; `ended`: the voice goes no further than the sound it has.
enum class Continuation : uint8_t { none, wanted, rendering, ended };

struct Voice {
  bool active = false;
  KeyMapEntry entry;  // its own references
  int32_t key = 0;
  int32_t keyboard = 0;
  int32_t delay = 0;  // samples still to wait
  int32_t attackLength = 0;
  int32_t position = 0;  // next note sample; 0 is the pluck
  float level = 1;
  float fade = 1;  // applied to level after every sample
  uint64_t serial = 0;
  bool released = false;
  SamplesBlob* tail = nullptr;
  int32_t tailStart = 0;  // note position of the tail's sample 0
  bool tailPartial = false;  // a longer stage of the tail is being rendered
  int32_t crossfade = 0;  // tail samples played, up to 128
  PluckNoiseBlob* pluckNoise = nullptr;
  int32_t pluckVariant = 0;
  float pluckGain = 0;
  float pluckTime = 1;  // ms of the attack scaling the pluck-noise envelope
  SamplesBlob* more = nullptr;  // the continuation segment, once one has come
  int32_t moreStart = 0;        // note position of its sample 0
  int32_t wantedFrom = 0;       // the position at which the continuation was asked for
  Continuation continuation = Continuation::none;
  // The gain with which a continuing voice plays: it eases to 0 where the sound in hand runs out
  // before the next segment has come, and back to 1 once it has.
  float hold = 1;
  bool awaitsTail = false;  // a release's noise alone, silent until the noise is made
};

struct PlaybackSettings {
  float reverbGain = 1;
  float masterGain = 1;
  bool damperNoise = false;
  double damperLevel = 0;  // dB
  bool releaseNoise = false;
  double releaseLevel = 0;  // dB
  double scrapeLevel = 0;   // dB
  bool pluckNoise = false;
  double pluckLevel = 0;  // dB
  bool resonance = false;
  float resonanceGain = 1;
};

struct KeyChangeState {
  bool active = false;
  int32_t sharps = 0;
  bool minor = false;
  friend bool operator==(const KeyChangeState&, const KeyChangeState&) = default;
};

struct HeldString {
  Uuid id;
  double rate = 0;  // 1/s once released
};

struct ResonatorListEntry {
  InstrumentString string;
  ResonatorSet* set = nullptr;  // one reference
};

struct PluckNoiseListEntry {
  Uuid id;
  PluckNoiseBlob* set = nullptr;  // one reference
};

// The audio thread's own view of the voices: the slots as they stood after its last block under the
// engine lock, holding references of its own (let go of through the engine's retire list). When another
// thread holds the lock, the block is played from here instead of waiting, and the voices' progress goes
// back into the slots at the next block that gets the lock. Audio thread alone.
struct AudioView {
  Voice voices[kVoiceCount];  // without their soundboard and resonator set, which playing never reads
  bool ended[kVoiceCount] = {};  // played to its end from the view
  PlaybackSettings settings;
  bool ahead = false;  // blocks were played from the view since it last met the slots
};

struct ReleaseJob;

struct Synth {
  void (*notify)(void* value) = nullptr;
  void* notifyValue = nullptr;
  // Every random draw of the engine follows from this seed, so a seeded engine repeats itself exactly.
  uint64_t seed = 0;

  // The engine lock guards everything from here to the resonance queue.
  std::shared_mutex engineLock;
  KeyMap* keyMap = nullptr;
  uint64_t keyMapVersion = 0;
  KeyChangeState keyChange;
  PlaybackSettings settings;
  SamplesBlob* noiseBuffers[kNoiseBuffers] = {};
  int32_t noiseBufferCount = 0;
  std::vector<PluckNoiseListEntry> pluckNoises;
  Voice voices[kVoiceCount];
  uint64_t serialCounter = 0;
  bool keyDown[kKeyboards][kKeys] = {};
  HeldString held[kKeyboards][kKeys][kHeldStrings];
  int32_t heldCount[kKeyboards][kKeys] = {};
  ResonanceCommandQueue resonanceQueue;
  Voice retired[kRetiredVoiceCapacity];
  int32_t retiredCount = 0;
  int32_t workerRotation = 0;
  bool stopping = false;
  RandomState eventRandom;  // the note events' draws (delays, variants, noise levels)

  // Audio thread alone.
  int32_t silenceCounter = 2147483647;
  AudioView view;
  // An offline render's blocks wait for the engine lock instead of playing from the view, so that what
  // they hold does not depend on when other threads took the lock (see setOfflineRendering).
  bool offline = false;

  // The events posted for renderBlock to play, by one thread at a time.
  NoteEventQueue noteEvents;

  // Release jobs made ahead, so that none is allocated under the engine lock, and the key releases
  // that renderBlock played, for the release thread to finish. Under the engine lock.
  ReleaseJob* spareJobs[kSpareJobs] = {};
  int32_t spareJobCount = 0;
  ReleaseHandoff releases[kSpareJobs];
  int32_t releaseCount = 0;

  // The retire lock serialises freeing the retired voices, taken before the engine lock.
  std::mutex retireLock;
  Voice freeing[kRetiredVoiceCapacity];  // the moved-out list, under the retire lock
  RetireList audioRetired;  // buffers whose last reference the audio thread let go of
  // Guards the resonator's state while it renders, taken after the engine lock.
  std::mutex resonanceLock;
  SympatheticResonator* resonator = nullptr;
  std::unique_ptr<RoomConvolver> room;

  std::atomic<int64_t> nonFiniteSamples{0};  // samples replaced by 0, before the room and after the gains
  std::atomic<bool> noiseReady{false};
  std::atomic<int32_t> generation{0};
  std::atomic<int32_t> releaseJobsInFlight{0};
  // Tail stages that came after the voice had begun to go back from the stage before to its note.
  std::atomic<int32_t> lateTailStages{0};
  // Continuations asked for and not yet installed (or given up), and those of them no worker has yet.
  std::atomic<int32_t> continuationsPending{0};
  std::atomic<int32_t> continuationsWanted{0};
  std::atomic<int64_t> framesRendered{0};  // by renderBlock since the engine was made
  // renderBlock left the release thread work (releases played, voices let go of) since it looked.
  std::atomic<bool> releasesWaiting{false};

  std::mutex statusLock;
  RenderProgress progress;

  // The render thread's alone while the engine runs.
  StringCache cache;
  std::vector<ResonatorListEntry> resonators;

  JobQueue renderQueue;
  JobQueue secondStage;
  JobQueue workers[kReleaseWorkers];
  // Workers of their own for the continuations, whose lead is long, so that no release tail waits
  // behind one.
  JobQueue continuers[kContinuationWorkers];
  std::thread noiseThread;
  // Both woken by renderBlock when it leaves them work.
  SignalledThread continuationThread;  // hands the continuations the voices ask for to the workers
  SignalledThread releaseThread;       // finishes the key releases renderBlock played
};

// Null when the resonator, the room or the key map cannot be made. `notify(value)` is called from a
// render thread after every change of the render status. Without OpenCL the engine exists but every
// render fails. Without a seed the engine takes a fresh one. Window thread.
Synth* createSynthEngine(void (*notify)(void* value), void* value, std::optional<uint64_t> seed = std::nullopt);
// Stops every thread of the engine and drops everything it holds. After the audio and MIDI sides have
// stopped; window thread.
void destroySynthEngine(Synth* engine);
struct SynthDeleter {
  void operator()(Synth* engine) const { destroySynthEngine(engine); }
};
using SynthPtr = std::unique_ptr<Synth, SynthDeleter>;

// Hands the engine the instrument to keep rendered; returns at once. A newer request makes older ones
// stop after the string in hand. Window thread.
void requestRender(Synth& engine, const Register* registers, int count, double duration, const Soundboard& board);
RenderStatus renderStatus(Synth& engine);
// The engine's generators, each seeded from the engine's seed and its own stream.
enum RandomStream : uint64_t { kEventStream = 1, kNoiseStream, kBandNoiseStream };
// The generator for what is drawn once for one string (its pluck-noise variants, its resonator gains):
// the same for the same seed, string and `role`, whatever else was drawn before.
RandomState stringRandom(const Synth& engine, const Uuid& id, uint64_t role);
int stringRenderState(Synth& engine, const Uuid& id);

}  // namespace rellisk
