#include "play/pluck_noise.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <numbers>

#include "model/material.h"
#include "play/random.h"
#include "synth/butterworth.h"
#include "synth/string_params.h"

namespace rellisk {

namespace {

// Envelope breakpoints in normalised time, and the level of each band there in dB: first for a
// string at key position 0 (MIDI key 48 at A4 = 415 Hz), then at key position 36 (key 84).
constexpr int kBreakpoints = 11;
constexpr float kBreakpointTimes[kBreakpoints] = {0, 0.5f, 1, 1.5f, 2, 3, 4, 5, 6, 8, 10};
constexpr double kPluckEnvelopeLevels[kPluckBands][2][kBreakpoints] = {
    {{-35.8, -31.6, -27.3, -28.9, -29.5, -27.1, -24.5, -23.4, -18.4, -17.1, -26.1},
     {-37.8, -41.2, -45.6, -45.6, -45.6, -45.5, -43.8, -42.0, -40.9, -37.8, -34.1}},
    {{-25.3, -24.7, -24.6, -24.0, -23.9, -23.3, -22.5, -20.8, -20.4, -22.3, -24.5},
     {-15.7, -18.2, -22.0, -21.0, -16.9, -17.9, -18.0, -17.5, -16.6, -12.8, -9.7}},
    {{-28.3, -24.1, -23.5, -24.4, -24.5, -23.0, -24.4, -25.2, -25.2, -25.7, -25.9},
     {-22.7, -18.7, -17.5, -15.6, -16.1, -16.3, -15.4, -18.6, -18.2, -14.8, -17.3}},
    {{-25.3, -23.6, -27.8, -32.2, -30.8, -25.9, -26.7, -26.6, -24.4, -25.1, -27.7},
     {-26.6, -24.1, -26.6, -29.4, -28.0, -22.5, -22.1, -21.7, -22.2, -26.3, -35.4}},
    {{-27.5, -20.6, -21.2, -22.3, -21.4, -21.7, -21.7, -20.1, -20.8, -20.1, -21.8},
     {-26.4, -24.5, -24.7, -22.0, -20.7, -22.7, -23.2, -22.0, -22.1, -23.0, -22.5}},
    {{-12.8, -16.3, -17.9, -16.9, -17.3, -16.5, -13.8, -15.1, -14.7, -14.1, -14.8},
     {-15.3, -17.2, -21.2, -18.6, -19.3, -19.9, -17.7, -20.4, -19.2, -19.6, -20.6}},
    {{-13.2, -15.6, -21.8, -21.9, -22.1, -20.0, -18.4, -21.3, -22.3, -23.1, -23.6},
     {-14.9, -18.9, -23.8, -24.2, -23.8, -22.4, -20.7, -23.9, -24.9, -23.2, -25.6}},
};
constexpr double kTailDbPerUnit = 1.5;  // past normalised time 10 every band falls by this per unit

// Per band, at key position 0 and at 36: how many of the band's string partials sound in it, and
// the share of its power that is tonal (those partials) rather than noise.
constexpr double kPluckPartialCount[kPluckBands][2] = {{0, 0},     {0.2, 0.3},   {2.0, 1.4}, {2.3, 1.5},
                                                       {6.6, 4.0}, {17.7, 10.5}, {24.1, 24.0}};
constexpr double kPluckTonalShare[kPluckBands][2] = {{0.32, 0.23}, {0.35, 0.38}, {0.79, 0.65}, {0.61, 0.58},
                                                     {0.72, 0.67}, {0.88, 0.93}, {0.94, 0.97}};

constexpr double kHighestBandEdge = 18000;  // Hz, the top band's upper edge
constexpr int32_t kNoiseDraws = 46305;      // the length plus 50 ms for the filters to settle
constexpr int32_t kSettling = 2205;
constexpr double kBandScale = 0.2557610391633083;  // a variant band's RMS
constexpr int32_t kMaxListedPartials = 512;
// Partial numbers tried per band: a bound for absurdly low frequencies, far above any real string's.
constexpr int64_t kMaxPartialNumber = 1 << 20;

double atKeyPosition(const double (&values)[2], double share) { return values[0] + (values[1] - values[0]) * share; }

BandNoiseSource makeBandNoiseSource() {
  BandNoiseSource source;
  RandomState generator;
  for (int32_t b = 0; b < kPluckBands; ++b) {
    std::vector<double> noise;
    try {
      noise.resize(kNoiseDraws);
    } catch (const std::bad_alloc&) {
      break;
    }
    for (double& v : noise) v = normal(generator);
    butterworthBand(noise.data(), noise.size(), pluckBandLow(b), pluckBandHigh(b), kSampleRate);
    noise.erase(noise.begin(), noise.begin() + kSettling);
    double sum = 0;
    for (double v : noise) sum += v * v;
    double rms = std::sqrt(sum / kBandNoiseLength);
    for (double& v : noise) v /= rms;
    source.bands[b] = std::move(noise);
  }
  return source;
}

// Scales signal[0..n) to an RMS of 1; a silent signal stays silent.
void toUnitRms(std::vector<double>& signal) {
  double sum = 0;
  for (double v : signal) sum += v * v;
  if (!(sum > 0)) return;
  double scale = 1 / std::sqrt(sum / static_cast<double>(signal.size()));
  for (double& v : signal) v *= scale;
}

void fillEnvelopes(PluckNoiseVariant& variant, double share) {
  for (int32_t b = 0; b < kPluckBands; ++b) {
    double levels[kBreakpoints];
    for (int j = 0; j < kBreakpoints; ++j)
      levels[j] = atKeyPosition({kPluckEnvelopeLevels[b][0][j], kPluckEnvelopeLevels[b][1][j]}, share);
    for (int32_t p = 0; p < kPluckEnvelopePoints; ++p) {
      float t = 0.1f * static_cast<float>(p);
      double dB;
      if (t < kBreakpointTimes[kBreakpoints - 1]) {
        int j = 0;
        while (t >= kBreakpointTimes[j + 1]) ++j;
        double phase = (t - kBreakpointTimes[j]) / (kBreakpointTimes[j + 1] - kBreakpointTimes[j]);
        dB = levels[j] + (levels[j + 1] - levels[j]) * phase;
      } else {
        dB = levels[kBreakpoints - 1] - kTailDbPerUnit * (t - kBreakpointTimes[kBreakpoints - 1]);
      }
      variant.envelopes[b * kPluckEnvelopePoints + p] = static_cast<float>(std::pow(10.0, dB / 20));
    }
  }
}

// The string's partials in [low, high), at most 512, in order.
std::vector<double> partialsInBand(double frequency, double inharmonicity, double low, double high) {
  std::vector<double> listed;
  for (int64_t c = 1; c <= kMaxPartialNumber && static_cast<int32_t>(listed.size()) < kMaxListedPartials; ++c) {
    double f = partialFrequency(frequency, inharmonicity, static_cast<double>(c));
    if (!(f < high)) break;
    if (f >= low) listed.push_back(f);
  }
  return listed;
}

}  // namespace

double pluckBandLow(int32_t band) { return 250 * std::exp2(band) / std::numbers::sqrt2; }
double pluckBandHigh(int32_t band) {
  return band == kPluckBands - 1 ? kHighestBandEdge : 250 * std::exp2(band) * std::numbers::sqrt2;
}

const BandNoiseSource& bandNoiseSource() {
  static const BandNoiseSource source = makeBandNoiseSource();
  return source;
}

bool makePluckNoiseVariant(const InstrumentString& string, PluckNoiseVariant& variant) {
  variant = PluckNoiseVariant{};
  const BandNoiseSource& source = bandNoiseSource();
  if (source.bands[kPluckBands - 1].size() != static_cast<size_t>(source.length)) return false;
  double a = string.attackRampMax / 1000;  // ms
  double length = std::trunc(std::clamp(a, 0.1, 4.0) * 0.04 * kSampleRate);
  if (!(length >= 1 && length <= source.length - 1)) return false;  // also catches a NaN ramp
  const int32_t n = static_cast<int32_t>(length);

  try {
    PluckNoiseVariant made;
    made.length = n;
    made.bands.assign(static_cast<size_t>(kPluckBands) * n, 0.0f);
    made.pointCount = kPluckEnvelopePoints;
    made.envelopes.assign(static_cast<size_t>(kPluckBands) * kPluckEnvelopePoints, 0.0f);

    // Share between key positions 0 and 36, not clamped: strings outside extrapolate. A string
    // without a pitch takes key position 0, where the tables start.
    const bool pitched = string.frequency > 0 && std::isfinite(string.frequency);
    const double share = pitched ? (12 * std::log2(string.frequency / 415) + 21) / 36 : 0;
    fillEnvelopes(made, share);

    const double B = stiffString(string.length, string.tension, string.diameter, string.material).inharmonicity;

    RandomState generator;
    std::vector<double> noise(n), tonal(n);
    for (int32_t b = 0; b < kPluckBands; ++b) {
      const int32_t start = static_cast<int32_t>((source.length - n) * uniform(generator));
      std::copy_n(source.bands[b].begin() + start, n, noise.begin());
      std::fill(tonal.begin(), tonal.end(), 0.0);
      double w = 0;
      if (pitched) {
        std::vector<double> listed = partialsInBand(string.frequency, B, pluckBandLow(b), pluckBandHigh(b));
        for (size_t i = listed.size(); i-- > 1;) {
          size_t j = static_cast<size_t>(static_cast<double>(i + 1) * uniform(generator));
          std::swap(listed[i], listed[j]);
        }
        if (!listed.empty()) {
          double wanted = std::round(atKeyPosition(kPluckPartialCount[b], share));
          size_t taken = static_cast<size_t>(std::clamp(wanted, 1.0, static_cast<double>(listed.size())));
          for (size_t q = 0; q < taken; ++q) {
            double amplitude = std::hypot(normal(generator), normal(generator));
            double phase = 2 * std::numbers::pi * uniform(generator);
            double step = 2 * std::numbers::pi * listed[q] / kSampleRate;
            for (int32_t i = 0; i < n; ++i) tonal[i] += amplitude * std::sin(step * i + phase);
          }
          w = std::min(atKeyPosition(kPluckTonalShare[b], share), 0.98);
          if (!(w > 0)) w = 0;
        }
      }
      toUnitRms(noise);
      toUnitRms(tonal);
      const double noiseGain = std::sqrt(1 - w), tonalGain = std::sqrt(w);
      float* band = made.bands.data() + static_cast<size_t>(b) * n;
      for (int32_t i = 0; i < n; ++i) band[i] = static_cast<float>(kBandScale * (noiseGain * noise[i] + tonalGain * tonal[i]));
    }
    variant = std::move(made);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

float pluckEnvelope(const PluckNoiseVariant& variant, int32_t band, float t) noexcept {
  if (band < 0 || band >= kPluckBands || variant.pointCount != kPluckEnvelopePoints) return 0;
  float x = t / 0.1f;
  if (!(x >= 0)) return 0;
  if (x >= kPluckEnvelopePoints) return 0;
  int32_t i = static_cast<int32_t>(x);
  if (i + 1 >= kPluckEnvelopePoints) return 0;
  const float* e = variant.envelopes.data() + static_cast<size_t>(band) * kPluckEnvelopePoints;
  float phase = x - static_cast<float>(i);
  return e[i] + (e[i + 1] - e[i]) * phase;
}

}  // namespace rellisk
