#pragma once
// Onset energy of a rendered note, which sets the level of its noises: peakA (broadband, for the
// release noise) and peakB (above 445 Hz, for the pluck noise). Each is the largest energy of the
// squared-Hann-weighted sum of both channels over a sliding window in the first `seconds` of the
// note. Any thread (the render side calls them after every note render).

#include <cstdint>

namespace rellisk {

// Window of 1024 samples every 240. 0 when not one window fits.
double onsetPeakA(const float* left, const float* right, int32_t count, double seconds);
// High-passed at 445 Hz, window of 256 samples every 48. 0 when not one window fits or memory is short.
double onsetPeakB(const float* left, const float* right, int32_t count, double seconds);

}  // namespace rellisk
