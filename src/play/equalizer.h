#pragma once
// The output equalizer: a cascade of peaking filters, one octave wide, designed on the window thread
// and run on the audio thread without ever making the audio thread wait.
//
// Threads: `designEqualizer` on the window thread (takes the stage's lock exclusively, so it waits
// at most for the audio thread's brief shared hold). `processEqualizer` on the audio thread only: it
// only tries the lock, and when the designer holds it keeps filtering with the copy it made last.

#include <cstdint>
#include <shared_mutex>

namespace rellisk {

inline constexpr int32_t kMaxEqualizerBands = 16;
inline constexpr int32_t kEqualizerBandCount = 10;
// The bands the program offers, in Hz.
inline constexpr double kEqualizerFrequencies[kEqualizerBandCount] = {31,   63,   125,  250,  500,
                                                                      1000, 2000, 4000, 8000, 16000};

// y = b0·x + b1·x1 + b2·x2 − a1·y1 − a2·y2, already divided by a0.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

struct EqualizerDesign {
  bool active = false;  // false: the signal passes untouched
  int32_t bandCount = 0;
  Biquad bands[kMaxEqualizerBands];
};

// x1, x2, y1, y2 of one band of one channel.
struct BiquadState {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

struct EqualizerStage {
  // Design half: written by the window thread under the exclusive lock, copied by the audio thread
  // under a shared try.
  std::shared_mutex lock;
  EqualizerDesign design;
  int32_t version = 0;  // raised at every design

  // Processing half: the audio thread's alone.
  EqualizerDesign running;
  int32_t runningVersion = 0;
  BiquadState state[2][kMaxEqualizerBands];
};

// Zeroed and inactive, or null when memory is short. Window thread.
EqualizerStage* createEqualizerStage() noexcept;
// Null is allowed. After the audio thread has stopped calling processEqualizer.
void destroyEqualizerStage(EqualizerStage* stage) noexcept;

// Designs `count` bands (at most 16 are used) from gains in dB and centre frequencies in Hz. Bands at
// 22050 Hz or above (or at no positive frequency) are left out. The stage runs only when `on` is set
// and some kept band has a gain other than 0 dB: a flat equalizer is switched off, so that the signal
// passes bit for bit. Window thread; null stage does nothing.
void designEqualizer(EqualizerStage* stage, bool on, const float* gains, int32_t count,
                     const double* frequencies) noexcept;

// Filters n frames in place, in double precision, carrying the filter state across calls. Going from
// off to on starts from a cleared state. Audio thread; null stage does nothing.
void processEqualizer(EqualizerStage* stage, float* left, float* right, int32_t n) noexcept;

}  // namespace rellisk
