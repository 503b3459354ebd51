/*
 * Builds stereo noise by overlap-add: every 256 samples a random spectrum, shaped by the band
 * levels of that moment, is transformed back, windowed and added to scratch channels.
 * makeReleaseNoise works out each bin's band position and tilt once, then asks bandLevels for the
 * levels at each frame's centre. The caller's buffers are written only at the end, after every
 * step that can fail.
 */
#include "play/release_noise.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <optional>
#include <vector>

#include "play/onset.h"
#include "play/random.h"
#include "synth/fft.h"
#include "synth/string_params.h"

namespace rellisk {

const ReleaseNoiseBand kReleaseNoiseTable[kReleaseNoiseBands] = {
    {-27.6, 95, 85},  {-27.6, 95, 85},  {-27.6, 95, 85},  {-14.2, 70, 46},  {-9.5, 105, 46},
    {-11.6, 105, 39}, {-6.0, 65, 40},   {-5.0, 70, 40},   {-11.7, 50, 37},  {-11.7, 50, 62},
    {-12.2, 45, 85},  {-12.2, 40, 81},  {-13.2, 40, 74},  {-14.9, 35, 73},  {-15.2, 40, 77},
    {-16.2, 45, 88},  {-14.7, 40, 101}, {-17.4, 40, 97},  {-18.3, 40, 96},  {-21.9, 40, 105},
    {-21.9, 40, 106}, {-24.1, 40, 101}, {-23.1, 35, 127}, {-27.1, 40, 130}, {-26.7, 50, 135},
};

namespace {

constexpr int32_t kFrame = 1024;
constexpr int32_t kHop = 256;
constexpr int32_t kBins = kFrame / 2;  // bins 0 to 511 carry the noise; bin 512 stays 0
constexpr double kBinHz = kSampleRate / kFrame;
// Amplitudes fall by 3 dB per octave from about 186 Hz: 0.2315… = 1 / (186.3 Hz / bin width).
constexpr double kTiltStart = 0.23156333016903374;

// The band levels in dB at d seconds after the release.
void bandLevels(double d, double (&levels)[kReleaseNoiseBands]) {
  // Both stretches are straight lines in dB. The first band starts at -47.6 dB, reaches -27.6 dB
  // after 95 ms and stands at -70.1 dB half a second later.
  for (int32_t j = 0; j < kReleaseNoiseBands; ++j) {
    const ReleaseNoiseBand& band = kReleaseNoiseTable[j];
    double rise = band.rise / 1000;
    levels[j] = band.level + (d < rise ? -20 * (1 - d / rise) : -band.decay * (d - rise));
  }
}

}  // namespace

bool makeReleaseNoise(int32_t count, float* left, float* right) {
  if (count < 1) return false;
  try {
    std::optional<FftPlan> plan = fftPlan(kFrame);
    if (!plan) return false;
    // Each bin's place between the bands and its spectral tilt.
    std::vector<int32_t> lowerBand(kBins);
    std::vector<double> between(kBins), tilt(kBins);
    for (int32_t k = 0; k < kBins; ++k) {
      double f = k == 0 ? kBinHz / 2 : k * kBinHz;
      double p = k == 0 ? 0 : std::clamp(3 * std::log2(f / 50), 0.0, double(kReleaseNoiseBands - 1));
      // p counts bands up from 50 Hz, three to the octave, so 100 Hz gives 3. The lower band stops
      // at 23 because band i + 1 is read too; p = 24 then weighs band 24 fully.
      lowerBand[k] = std::min(static_cast<int32_t>(p), kReleaseNoiseBands - 2);
      between[k] = p - lowerBand[k];
      tilt[k] = -0.5 * std::log(std::max(kTiltStart * k, 1.0));
    }
    std::vector<float> channels[2] = {std::vector<float>(count), std::vector<float>(count)};
    std::vector<float> re(kBins + 1), im(kBins + 1), frame(kFrame), hann(kFrame), amplitude(kBins);
    for (int32_t i = 0; i < kFrame; ++i)
      hann[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kFrame));

    // A frame starts 512 samples before its centre, so centres run past the end until the next
    // frame would start at or after count: 256 samples take centres 0, 256 and 512.
    const int64_t end = (static_cast<int64_t>(count) + 511) / kHop * kHop + kHop;
    for (int64_t c = 0; c < end; c += kHop) {
      double levels[kReleaseNoiseBands];
      bandLevels(static_cast<double>(c) / kSampleRate, levels);
      for (int32_t k = 0; k < kBins; ++k) {
        int32_t i = lowerBand[k];
        double dB = (1 - between[k]) * levels[i] + between[k] * levels[i + 1];
        amplitude[k] = static_cast<float>(std::exp(std::log(10.0) / 20 * dB + tilt[k]));
      }
      for (std::vector<float>& channel : channels) {
        re[0] = im[0] = re[kBins] = im[kBins] = 0;
        for (int32_t k = 1; k < kBins; ++k) {
          // This radius with a uniform angle makes re and im independent normal values. Each
          // channel draws its own, so left and right are uncorrelated.
          float r = std::sqrt(-2 * std::log(static_cast<float>(uniform())));
          float theta = 2 * std::numbers::pi_v<float> * static_cast<float>(uniform());
          re[k] = amplitude[k] * r * std::cos(theta);
          im[k] = amplitude[k] * r * std::sin(theta);
        }
        halfSpectrumInverse(*plan, re.data(), im.data(), frame.data());
        // The frame is centred on c; what falls outside the buffer is dropped.
        int64_t first = c - kFrame / 2;
        for (int32_t i = std::max<int32_t>(0, static_cast<int32_t>(-first)); i < kFrame && first + i < count; ++i)
          channel[first + i] += frame[i] * hann[i];
      }
    }
    double peak = onsetPeakA(channels[0].data(), channels[1].data(), count, count / kSampleRate);
    // peakA goes with the square of the amplitude, hence the root: a peak of 4 gives a gain of
    // 0.5.
    float scale = peak > 0 ? static_cast<float>(1 / std::sqrt(peak)) : 0.0f;
    for (int32_t i = 0; i < count; ++i) {
      left[i] = channels[0][i] * scale;
      right[i] = channels[1][i] * scale;
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace rellisk
