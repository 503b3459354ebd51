#pragma once
// Sympathetic resonance: every string held undamped gets a bank of two-pole resonators at its
// partials, driven by the instrument's own output minus what that string itself plays, and damped
// like the string when its key is let go.
//
// Threads: `makeResonatorSet` runs on the render side when a key map is published. The resonator's
// commands are queued by note events under the engine lock and executed on the audio thread at the
// start of each block (or by the note event when the queue is full, under the engine and resonance
// locks). `beginBlock`, `slotOf` and the scratch operations run on the audio thread under the engine
// lock, `renderResonance` under the resonance lock. Everything the audio thread calls is noexcept,
// allocates, frees and locks nothing: a set whose last reference it drops (a string re-rendered and
// dropped from the key map while still ringing) waits in the resonator's retire list until
// `freeRetiredResonatorSets` runs on another thread.

#include <cstddef>
#include <cstdint>

#include "model/document.h"
#include "platform/shared.h"

namespace rellisk {

inline constexpr int32_t kMaxResonatorModes = 96;  // 48 partials × a slow and a fast mode
inline constexpr int32_t kResonatorSlots = 64;
inline constexpr int32_t kResonanceBlock = 512;    // largest block renderResonance takes
inline constexpr int32_t kResonanceQueueCapacity = 256;

// A string's filter bank, shared as a ResonatorSet and immutable once made. Each mode is the two-pole
// band-pass y = b0·x[i] + b1·x[i − 1] + b2·x[i − 2] − a1·y1 − a2·y2 with unit gain at its centre, whose
// b1 is always 0 and b2 always −b0, so only b0 is kept. Coefficients are kept one array per coefficient
// so that the audio thread runs eight modes side by side; modes from `modeCount` up to the next
// multiple of eight are all zeros and render nothing.
// The arrays are loaded whole into vector registers, so they keep their 32-byte alignment inside the
// shared buffer too.
struct ResonatorBank {
  int32_t modeCount = 0;  // 0 to 96, slow and fast mode of partial 1, then of partial 2, ...
  alignas(32) float b0[kMaxResonatorModes] = {};
  alignas(32) float a1[kMaxResonatorModes] = {};
  alignas(32) float a2[kMaxResonatorModes] = {};
  alignas(32) float gainLeft[kMaxResonatorModes] = {};
  alignas(32) float gainRight[kMaxResonatorModes] = {};
};
// addReference(set) and dropReference(set) come with the shared buffer; the resonator itself drops
// its references through its retire list.
using ResonatorSet = Shared<ResonatorBank>;

// The set with one reference, or null when memory is short. The output gains draw on the calling
// thread's random generator. Any thread but the audio thread.
ResonatorSet* makeResonatorSet(const InstrumentString& string);

enum class ResonanceCommandKind : int32_t { hold = 0, release = 1, dampAll = 2 };

struct ResonanceCommand {
  ResonanceCommandKind kind = ResonanceCommandKind::hold;
  Uuid id;                        // the string's id (hold, release)
  ResonatorSet* set = nullptr;    // hold: one reference, dropped when the command runs
  double rate = 0;                // release, damp all: 1/s
};

// The engine's queue of commands, filled under the engine lock by note events.
struct ResonanceCommandQueue {
  ResonanceCommand commands[kResonanceQueueCapacity];
  int32_t count = 0;
};

struct ResonatorSlot {
  ResonatorSet* set = nullptr;  // in use when not null
  Uuid id;
  int32_t holdCount = 0;        // held keys that hold this string; ringing when 0 and in use
  double releaseRate = 0;       // 1/s
  int32_t age = 0;              // samples since the hold count fell to 0
};

struct SympatheticResonator {
  ResonatorSlot slots[kResonatorSlots];
  double damperTime = 0.1;  // s for the damping to come in fully after a release
  alignas(32) float y1[kResonatorSlots][kMaxResonatorModes] = {};
  alignas(32) float y2[kResonatorSlots][kMaxResonatorModes] = {};
  float driveHistory[kResonatorSlots][2] = {};  // the last two drive samples of the previous block
  alignas(32) float excitation[kResonatorSlots][kResonanceBlock] = {};  // the string's own voices, mono
  alignas(32) float drive[2 + kResonanceBlock] = {};  // history, then the block
  alignas(32) float driveDifference[kResonanceBlock] = {};  // drive[i + 2] − drive[i]
  alignas(32) float mix[kResonanceBlock] = {};
  alignas(32) float scratchLeft[kResonanceBlock] = {};
  alignas(32) float scratchRight[kResonanceBlock] = {};
  // Work space of the render: the modes' output summed lane by lane over eight modes at a time, so
  // that the lanes are added together once per block rather than once per mode group.
  alignas(32) float laneLeft[kResonanceBlock][8] = {};
  alignas(32) float laneRight[kResonanceBlock][8] = {};
  // Sets let go of with their last reference by the commands or the render, waiting to be freed off
  // the audio thread.
  RetireList retired;
};

// Null when memory is short. Window or render thread (engine creation).
SympatheticResonator* createSympatheticResonator();
// Drops every slot's set, frees the retired ones and frees the resonator. Null is allowed.
void destroySympatheticResonator(SympatheticResonator* resonator);
// Frees the sets the resonator has retired and returns how many. Any thread but the audio thread; needs
// no lock (the engine calls it where it frees its retired voices).
size_t freeRetiredResonatorSets(SympatheticResonator& resonator) noexcept;

// The commands, run directly (executeResonanceCommands runs them from the queue).
void holdString(SympatheticResonator& resonator, const Uuid& id, ResonatorSet* set) noexcept;
void releaseString(SympatheticResonator& resonator, const Uuid& id, double rate) noexcept;
void dampAll(SympatheticResonator& resonator, double rate) noexcept;
// Runs the queued commands in order, drops each hold command's set reference and empties the queue.
void executeResonanceCommands(SympatheticResonator& resonator, ResonanceCommandQueue& queue) noexcept;

bool resonatorActive(const SympatheticResonator& resonator) noexcept;
// Clears the excitation of every slot in use for n samples (n ≤ 512).
void beginBlock(SympatheticResonator& resonator, int32_t n) noexcept;
// The slot in use with that id, or −1.
int32_t slotOf(const SympatheticResonator& resonator, const Uuid& id) noexcept;

struct ScratchPair {
  float* left;
  float* right;
};
// A voice of a string that has a slot writes its output here (cleared by the voice) instead of into
// the block; takeScratch then adds it into the block and into the slot's excitation.
ScratchPair scratch(SympatheticResonator& resonator) noexcept;
void takeScratch(SympatheticResonator& resonator, int32_t slot, int32_t n, float* left, float* right) noexcept;

// The render runs eight modes at once in two SSE registers, or in one AVX register with fused
// multiply-add where the processor has AVX2 and FMA (the default). This chooses the form (wide when
// asked and possible) and returns whether the wide one is in use: for tests and benchmarks, before
// any audio thread renders.
bool useWideResonanceVectors(bool wide);

// Adds the resonance of every slot, times gain, into the block (n ≤ 512), after all voices have
// played into it. Frees ringing slots once they are inaudible.
void renderResonance(SympatheticResonator& resonator, float* left, float* right, int32_t n, float gain) noexcept;

}  // namespace rellisk
