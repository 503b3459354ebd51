#include "play/equalizer.h"

#include <cmath>
#include <mutex>
#include <new>
#include <numbers>

namespace rellisk {

namespace {

constexpr double kSampleRate = 44100;
constexpr double kNyquist = kSampleRate / 2;
// ln 2 / 2: a bandwidth of one octave.
constexpr double kHalfLn2 = 0.34657359027997264;

// The peaking filter of the audio equalizer cookbook: gain in dB at f, one octave wide.
Biquad peakingBand(double gain, double frequency) {
  double A = std::pow(10.0, gain / 40);
  double w0 = 2 * std::numbers::pi * frequency / kSampleRate;
  double s = std::sin(w0);
  double c = std::cos(w0);
  double alpha = s * std::sinh(kHalfLn2 * w0 / s);
  double a0 = 1 + alpha / A;
  return {(1 + alpha * A) / a0, -2 * c / a0, (1 - alpha * A) / a0, -2 * c / a0, (1 - alpha / A) / a0};
}

void filter(const EqualizerDesign& design, BiquadState* states, float* samples, int32_t n) {
  for (int32_t b = 0; b < design.bandCount; ++b) {
    const Biquad& q = design.bands[b];
    BiquadState s = states[b];
    for (int32_t i = 0; i < n; ++i) {
      double x = samples[i];
      double y = q.b0 * x + q.b1 * s.x1 + q.b2 * s.x2 - q.a1 * s.y1 - q.a2 * s.y2;
      s.x2 = s.x1;
      s.x1 = x;
      s.y2 = s.y1;
      s.y1 = y;
      samples[i] = static_cast<float>(y);
    }
    states[b] = s;
  }
}

}  // namespace

EqualizerStage* createEqualizerStage() noexcept { return new (std::nothrow) EqualizerStage; }

void destroyEqualizerStage(EqualizerStage* stage) noexcept { delete stage; }

void designEqualizer(EqualizerStage* stage, bool on, const float* gains, int32_t count,
                     const double* frequencies) noexcept {
  if (!stage) return;
  EqualizerDesign design;
  bool shaped = false;
  for (int32_t i = 0; i < count && i < kMaxEqualizerBands; ++i) {
    double frequency = frequencies[i];
    // Also keeps a zero or missing frequency from making 0/0 coefficients.
    if (!(frequency > 0 && frequency < kNyquist)) continue;
    double gain = std::isfinite(gains[i]) ? gains[i] : 0.0;
    shaped = shaped || gain != 0;
    design.bands[design.bandCount++] = peakingBand(gain, frequency);
  }
  design.active = on && shaped;
  std::unique_lock hold(stage->lock);
  stage->design = design;
  ++stage->version;
}

void processEqualizer(EqualizerStage* stage, float* left, float* right, int32_t n) noexcept {
  if (!stage) return;
  if (stage->lock.try_lock_shared()) {
    if (stage->version != stage->runningVersion) {
      stage->runningVersion = stage->version;
      // State left from an earlier time on would sound as a click.
      if (!stage->running.active && stage->design.active)
        for (auto& channel : stage->state)
          for (BiquadState& band : channel) band = {};
      stage->running = stage->design;
    }
    stage->lock.unlock_shared();
  }
  const EqualizerDesign& design = stage->running;
  if (!design.active || design.bandCount == 0) return;
  filter(design, stage->state[0], left, n);
  filter(design, stage->state[1], right, n);
}

}  // namespace rellisk
