#include "play/noise.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/document.h"
#include "play/random.h"
#include "synth/string_params.h"

namespace rellisk {

namespace {

// With a release velocity every term spans ±12 dB from the softest to the hardest release.
double velocityTerm(int releaseVelocity) { return (velocityFraction(releaseVelocity) - 0.5) * 24; }

}  // namespace

float noiseGain(double peak, double levelDb, double termDb) {
  return static_cast<float>(std::sqrt(std::max(peak, 0.0) * std::pow(10.0, (levelDb + termDb) / 10)));
}

double pluckNoiseTerm() { return 3 * normal(); }

double releaseNoiseTerm(int releaseVelocity) {
  if (releaseVelocity >= 0) return velocityTerm(releaseVelocity);
  // One release in seven is a quiet one, 15 dB down.
  double scatter = 6 * normal();
  return scatter - (7 * uniform() < 1 ? 15 : 0);
}

double damperNoiseTerm(int releaseVelocity) {
  return releaseVelocity >= 0 ? velocityTerm(releaseVelocity) : 2 * normal();
}

double scrapeTerm(int releaseVelocity) {
  return releaseVelocity >= 0 ? velocityTerm(releaseVelocity) : 2 * normal();
}

void addStringScrape(const float* noteLeft, const float* noteRight, int32_t noteLength, float* tailLeft,
                     float* tailRight, int32_t tailLength, float gain, double rampSeconds, double dampingDbPerSecond) {
  // At least one sample of fade; a damping that is not a positive number counts as none.
  double e = rampSeconds * kSampleRate;
  if (!(e >= 1)) e = 1;
  const double damping = dampingDbPerSecond > 0 ? dampingDbPerSecond : 0;
  double limit = std::min(noteLength, tailLength);
  // Past 60 dB down the scrape is not worth adding (without damping it never gets there).
  if (damping > 0) limit = std::min(limit, std::trunc(60 / damping * kSampleRate + e));
  const int32_t n = limit > 0 ? static_cast<int32_t>(limit) : 0;
  int32_t i = 0;
  for (; i < n && i < e; ++i) {
    float g = static_cast<float>(gain * (0.5 - 0.5 * std::cos(std::numbers::pi * i / e)));
    tailLeft[i] += g * noteLeft[i];
    tailRight[i] += g * noteRight[i];
  }
  // 10^(−(i − e)·damping/44100/20), stepped sample by sample after the fade.
  const double perSample = std::pow(10.0, -damping / kSampleRate / 20);
  for (double decay = std::pow(perSample, i - e); i < n; ++i, decay *= perSample) {
    float g = static_cast<float>(gain * decay);
    tailLeft[i] += g * noteLeft[i];
    tailRight[i] += g * noteRight[i];
  }
}

}  // namespace rellisk
