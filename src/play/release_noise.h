#pragma once
// The release noise: the jack falling back and the damper landing, a shaped stereo noise made by
// spectral synthesis in 25 third-octave bands, each rising to its level and then decaying at its own
// rate. Made once per engine on the noise thread, immutable afterwards. Any thread; draws on the
// calling thread's random generator.

#include <cstdint>

namespace rellisk {

inline constexpr int32_t kReleaseNoiseBands = 25;  // at 50·2^(j/3) Hz, 50 Hz to 12.8 kHz

struct ReleaseNoiseBand {
  double level;  // dB
  double rise;   // ms from −20 dB below the level up to it
  double decay;  // dB/s afterwards
};
extern const ReleaseNoiseBand kReleaseNoiseTable[kReleaseNoiseBands];

// Fills count samples of each channel, normalised so that its onset peakA is 1 (all zeros when the
// noise is too short to measure). False when count is below 1 or memory is short; then the channels
// are untouched.
bool makeReleaseNoise(int32_t count, float* left, float* right);

}  // namespace rellisk
