#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <optional>
#include <numbers>
#include <vector>

#include "model/material.h"
#include "play/noise.h"
#include "play/onset.h"
#include "play/pluck_noise.h"
#include "play/release_noise.h"
#include "synth/fft.h"

namespace rellisk {
namespace {

constexpr double kRate = 44100;

std::vector<float> sine(double hz, double amplitude, int count) {
  std::vector<float> s(count);
  for (int i = 0; i < count; ++i) s[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / kRate));
  return s;
}

double rms(const float* s, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / n);
}

// Amplitude of the component of s[0..n) at `hz` (a sine of amplitude A reads A).
double amplitudeAt(const float* s, int n, double hz) {
  std::complex<double> sum = 0;
  for (int i = 0; i < n; ++i) sum += double(s[i]) * std::polar(1.0, -2 * std::numbers::pi * hz * i / kRate);
  return 2 * std::abs(sum) / n;
}

// The squared-Hann window sums to 3N/8, and a sine of amplitude a in both channels has s = 2a·sin
// with mean square 2a², so a steady sine's onset peak is 2a²·3N/8.
TEST(Onset, SteadySineReadsItsWindowEnergy) {
  const double a = 0.25;
  std::vector<float> s = sine(2000, a, 4410);
  EXPECT_NEAR(onsetPeakA(s.data(), s.data(), 4410, 0.1), 2 * a * a * 3 * 1024 / 8, 0.01 * 2 * a * a * 3 * 1024 / 8);
  // 2 kHz is well above the 445 Hz high-pass; a steady 100 Hz is 52 dB down in energy ((100/445)^8),
  // its abrupt start less so.
  EXPECT_NEAR(onsetPeakB(s.data(), s.data(), 4410, 0.1), 2 * a * a * 3 * 256 / 8, 0.02 * 2 * a * a * 3 * 256 / 8);
  std::vector<float> low = sine(100, a, 4410);
  EXPECT_LT(onsetPeakB(low.data(), low.data(), 4410, 0.1), 0.01 * 2 * a * a * 3 * 256 / 8);
}

TEST(Onset, TooShortToFillOneWindowGivesZero) {
  std::vector<float> s = sine(2000, 0.5, 4410);
  struct Case {
    int count;
    double seconds;
    bool hasA, hasB;
  };
  const Case cases[] = {
      {1024, 0.1, true, true}, {1023, 0.1, false, true}, {256, 0.1, false, true}, {255, 0.1, false, false},
      {4410, 1023 / kRate, false, true},  // the time limit, not the count, cuts it
      {4410, 0, false, false},           {0, 0.1, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(onsetPeakA(s.data(), s.data(), c.count, c.seconds) > 0, c.hasA) << c.count << " " << c.seconds;
    EXPECT_EQ(onsetPeakB(s.data(), s.data(), c.count, c.seconds) > 0, c.hasB) << c.count << " " << c.seconds;
  }
}

// The smallest shift of a click that leaves an onset measure unchanged wherever the click lies: the
// hop between its windows.
int measuredHop(double (*measure)(const float*, const float*, int32_t, double), int longest) {
  constexpr int kCount = 4410, kFrom = 1500;
  std::vector<double> peaks;
  for (int at = kFrom; at < kFrom + 2 * longest; ++at) {
    std::vector<float> s(kCount, 0.0f);
    s[at] = 1;
    peaks.push_back(measure(s.data(), s.data(), kCount, 0.1));
  }
  for (int hop = 1; hop <= longest; ++hop) {
    bool same = true;
    for (int t = 0; t < longest && same; ++t) same = peaks[t] == peaks[t + hop];
    if (same) return hop;
  }
  return 0;
}

TEST(Onset, WindowsStepByTheirHops) {
  EXPECT_EQ(measuredHop(onsetPeakA, 300), 240);
  EXPECT_EQ(measuredHop(onsetPeakB, 100), 48);
}

InstrumentString pluckString(double frequency, double attackRampMax) {
  InstrumentString s;
  s.frequency = frequency;
  s.material = kIron;
  s.length = frequency > 0 ? 1000 * 440 / frequency : 1000;
  s.diameter = 0.3;
  s.tension = frequency > 0 ? tensionForFrequency(frequency, s.length, s.diameter, s.material) : 50;
  s.attackRampMax = attackRampMax;
  return s;
}

TEST(PluckNoise, LengthFollowsTheSlowestAttackWithinItsLimits) {
  struct Case {
    double attackRampMax;  // µs
    int length;
  };
  const Case cases[] = {{10, 176}, {100, 176}, {1000, 1764}, {2500, 4410}, {4000, 7056}, {20000, 7056}};
  for (const Case& c : cases) {
    PluckNoiseVariant v;
    ASSERT_TRUE(makePluckNoiseVariant(pluckString(220, c.attackRampMax), v)) << c.attackRampMax;
    EXPECT_EQ(v.length, c.length) << c.attackRampMax;
    EXPECT_EQ(v.bands.size(), size_t(kPluckBands) * c.length);
    EXPECT_EQ(v.pointCount, kPluckEnvelopePoints);
    EXPECT_EQ(v.envelopes.size(), size_t(kPluckBands) * kPluckEnvelopePoints);
  }
  PluckNoiseVariant v;
  EXPECT_FALSE(makePluckNoiseVariant(pluckString(220, std::nan("")), v));
  EXPECT_EQ(v.length, 0);
  EXPECT_TRUE(v.bands.empty());
}

TEST(PluckNoise, UnpitchedStringGetsNoiseBandsAtTheirLevel) {
  PluckNoiseVariant v;
  ASSERT_TRUE(makePluckNoiseVariant(pluckString(0, 2500), v));
  for (int b = 0; b < kPluckBands; ++b) {
    const float* band = v.bands.data() + b * v.length;
    EXPECT_NEAR(rms(band, v.length), 0.2557610391633083, 1e-5) << "band " << b;
    // Band-limited: a tone in the middle of the band passes, one two octaves above does not.
    double centre = 250 * std::exp2(b);
    double inside = 0, outside = 0;
    for (double k : {0.8, 1.0, 1.2}) inside += amplitudeAt(band, v.length, centre * k);
    if (b < 4)
      for (double k : {3.6, 4.0, 4.4}) outside += amplitudeAt(band, v.length, centre * k);
    EXPECT_LT(outside, 0.3 * inside) << "band " << b;
  }
  // Without a pitch it takes the key-position-0 envelope.
  EXPECT_NEAR(pluckEnvelope(v, 0, 0), std::pow(10.0, -35.8 / 20), 1e-6);
}

TEST(PluckNoise, PitchedBandIsMostlyTheStringsOwnPartials) {
  // 987.77 Hz is key position 36, where band 6 has 24 partials and a tonal share of 0.97.
  InstrumentString s = pluckString(415 * std::exp2(15.0 / 12), 4000);
  PluckNoiseVariant v;
  ASSERT_TRUE(makePluckNoiseVariant(s, v));
  const Material& wire = material(s.material);
  double d = s.diameter / 1000, L = s.length / 1000;
  double B = std::pow(d, 4) * wire.youngsModulus * std::pow(std::numbers::pi, 3) / (64 * s.tension * L * L);
  const int b = 6;
  const float* band = v.bands.data() + b * v.length;
  double tonalPower = 0;
  for (int c = 1; c < 40; ++c) {
    double f = s.frequency * c * std::sqrt(1 + B * c * c);
    if (f >= 250 * 64 / std::numbers::sqrt2 && f < 18000) tonalPower += std::pow(amplitudeAt(band, v.length, f), 2) / 2;
  }
  double power = std::pow(rms(band, v.length), 2);
  EXPECT_NEAR(tonalPower / power, 0.97, 0.05);
}

// Hann-windowed power of s[0..n) at `hz`, read so that a sine of power P reads P.
double powerAt(const float* s, int n, double hz) {
  std::complex<double> sum = 0, z = 1, turn = std::polar(1.0, -2 * std::numbers::pi * hz / kRate);
  std::complex<double> w = 1, wTurn = std::polar(1.0, 2 * std::numbers::pi / n);  // the window's cosine
  for (int i = 0; i < n; ++i, z *= turn, w *= wTurn) sum += (0.5 - 0.5 * w.real()) * double(s[i]) * z;
  return 2 * std::norm(sum) / (0.25 * n * n);
}

TEST(PluckNoise, BandsCarryTheirShareOfTheStringsPartials) {
  // Per band, at key positions 0 and 36: how many partials sound and their share of the power.
  const double count[7][2] = {{0, 0}, {0.2, 0.3}, {2.0, 1.4}, {2.3, 1.5}, {6.6, 4.0}, {17.7, 10.5}, {24.1, 24.0}};
  const double share[7][2] = {{0.32, 0.23}, {0.35, 0.38}, {0.79, 0.65}, {0.61, 0.58},
                              {0.72, 0.67}, {0.88, 0.93}, {0.94, 0.97}};
  constexpr int kVariants = 160;
  for (double keyPosition : {0.0, 18.0, 36.0}) {
    InstrumentString s = pluckString(415 * std::exp2((keyPosition - 21) / 12), 4000);
    const StiffString stiff = stiffString(s.length, s.tension, s.diameter, s.material);
    std::vector<PluckNoiseVariant> variants(kVariants);
    for (PluckNoiseVariant& v : variants) ASSERT_TRUE(makePluckNoiseVariant(s, v));
    const double x = keyPosition / 36;
    for (int b = 0; b < kPluckBands; ++b) {
      std::vector<double> partials;
      for (int c = 1; partialFrequency(s.frequency, stiff.inharmonicity, c) < pluckBandHigh(b); ++c) {
        double f = partialFrequency(s.frequency, stiff.inharmonicity, c);
        if (f >= pluckBandLow(b)) partials.push_back(f);
      }
      const int listed = static_cast<int>(partials.size());
      double expectedShare = listed ? std::min(share[b][0] + (share[b][1] - share[b][0]) * x, 0.98) : 0;
      double expectedCount =
          listed ? std::clamp(std::round(count[b][0] + (count[b][1] - count[b][0]) * x), 1.0, double(listed)) : 0;
      // Over the variants: the tonal share, and the mean of Σq² over the partials' shares q of the
      // tonal power. The tonal part is k partials of Rayleigh amplitudes scaled to a fixed power, so
      // the q are Dirichlet(1, ..., 1) and that mean is 2 / (k + 1).
      double tonal = 0, squares = 0;
      for (const PluckNoiseVariant& v : variants) {
        const float* band = v.bands.data() + b * v.length;
        const int n = v.length;
        // The noise's own level, read 20 and 35 Hz either side of each partial, comes off every reading.
        double floor = 0;
        for (double f : partials) {
          for (double offset : {-35, -20, 20, 35}) floor += powerAt(band, n, f + offset) / (4 * listed);
        }
        double sum = 0, sumSquares = 0;
        std::vector<double> p;
        for (double f : partials) p.push_back(std::max(powerAt(band, n, f) - floor, 0.0));
        for (double q : p) sum += q;
        for (double q : p) sumSquares += (q / sum) * (q / sum);
        tonal += sum / std::pow(rms(band, n), 2) / kVariants;
        if (sum > 0) squares += sumSquares / kVariants;
      }
      SCOPED_TRACE(testing::Message() << "key position " << keyPosition << " band " << b << ", " << listed << " listed");
      // The low bands' few wide bins carry more of the noise beside each partial.
      EXPECT_NEAR(tonal, expectedShare, b < 2 ? 0.06 : 0.025);
      if (listed) {
        EXPECT_NEAR(2 / squares - 1, expectedCount, std::max(0.15 * expectedCount, 0.45));
      }
    }
  }
}

TEST(PluckNoise, EnvelopeFollowsTheTableAndFallsAfterTen) {
  // Key position 0 is 123.47 Hz (key 48 with A4 at 415 Hz), key position 36 is 987.77 Hz; 18 is halfway.
  struct Case {
    double frequency;
    double share;  // between the two table columns
  };
  const double low[2][11] = {{-35.8, -31.6, -27.3, -28.9, -29.5, -27.1, -24.5, -23.4, -18.4, -17.1, -26.1},
                             {-13.2, -15.6, -21.8, -21.9, -22.1, -20.0, -18.4, -21.3, -22.3, -23.1, -23.6}};
  const double high[2][11] = {{-37.8, -41.2, -45.6, -45.6, -45.6, -45.5, -43.8, -42.0, -40.9, -37.8, -34.1},
                              {-14.9, -18.9, -23.8, -24.2, -23.8, -22.4, -20.7, -23.9, -24.9, -23.2, -25.6}};
  const double times[11] = {0, 0.5, 1, 1.5, 2, 3, 4, 5, 6, 8, 10};
  for (Case c : {Case{415 * std::exp2(-21.0 / 12), 0}, Case{415 * std::exp2(15.0 / 12), 1},
                 Case{415 * std::exp2(-3.0 / 12), 0.5}}) {
    PluckNoiseVariant v;
    ASSERT_TRUE(makePluckNoiseVariant(pluckString(c.frequency, 1000), v));
    for (int row = 0; row < 2; ++row) {
      int band = row == 0 ? 0 : 6;
      for (int j = 0; j < 11; ++j) {
        double dB = low[row][j] + (high[row][j] - low[row][j]) * c.share;
        EXPECT_NEAR(pluckEnvelope(v, band, static_cast<float>(times[j])), std::pow(10.0, dB / 20), 1e-4)
            << "band " << band << " t " << times[j] << " share " << c.share;
      }
      // Halfway between breakpoints 5 and 6 (t 3.5), linear in dB on the 0.1 grid.
      double mid = (low[row][5] + low[row][6]) / 2 + ((high[row][5] + high[row][6]) / 2 - (low[row][5] + low[row][6]) / 2) * c.share;
      EXPECT_NEAR(pluckEnvelope(v, band, 3.5f), std::pow(10.0, mid / 20), 1e-4);
      double at10 = low[row][10] + (high[row][10] - low[row][10]) * c.share;
      EXPECT_NEAR(pluckEnvelope(v, band, 30), std::pow(10.0, (at10 - 30) / 20), 1e-5);
    }
    EXPECT_GT(pluckEnvelope(v, 3, 69.9f), 0);
    EXPECT_EQ(pluckEnvelope(v, 3, 70.05f), 0);  // past the last point
    EXPECT_EQ(pluckEnvelope(v, 3, -1), 0);
  }
}

TEST(ReleaseNoise, FillsItsLengthWithUnitOnsetEnergyRisingThenDecaying) {
  constexpr int kCount = 17640;
  std::vector<float> left(kCount + 16, 7.0f), right(kCount + 16, 7.0f);
  ASSERT_TRUE(makeReleaseNoise(kCount, left.data(), right.data()));
  for (int i = kCount; i < kCount + 16; ++i) ASSERT_EQ(left[i], 7.0f);
  EXPECT_NEAR(onsetPeakA(left.data(), right.data(), kCount, kCount / kRate), 1.0, 1e-4);
  // The two channels are independent noises (the same noise in both would read 1; independent ones,
  // dominated by a few hundred hertz, read below 0.3 in 500 trials of 500).
  double lr = 0, ll = 0, rr = 0;
  for (int i = 0; i < kCount; ++i) lr += double(left[i]) * right[i], ll += double(left[i]) * left[i], rr += double(right[i]) * right[i];
  EXPECT_LT(std::fabs(lr / std::sqrt(ll * rr)), 0.5);
  // The loud middle bands rise over 65-105 ms and then decay at 40 dB/s or more: the first 10 ms, the
  // loud 60-120 ms and the last 100 ms, both channels. In 500 trials the ratios stayed above 3.6 and
  // 2.4 (medians 6.1 and 3.4).
  auto level = [&](int from, int n) { return std::hypot(rms(left.data() + from, n), rms(right.data() + from, n)); };
  double start = level(0, 441), peak = level(2646, 2646), late = level(13230, 4410);
  EXPECT_GT(peak, 2.5 * start);
  EXPECT_GT(peak, 1.8 * late);
}

// The release noise's power per FFT bin (0 to 511, 1024-point Hann frames every 256 samples), per
// analysis frame and summed over the frames, of many noises and both channels, and what the band
// table and the tilt predict for it up to one overall factor. Each synthesis frame (Hann, centred
// every 256 samples) gives bin m an independent random value of power A_m²; an analysis frame Δ
// samples on sees it in bin k through the two windows' product at frequency m − k. The first two
// analysis frames are centred on the noise's first sample and 256 samples on, with silence before
// it, so that they see how the first synthesis frames cover its start.
struct ReleaseNoiseSpectrum {
  std::vector<double> measured, predicted, predictedWithoutTilt;  // over the frames from sample 0
  std::vector<int> frameStarts;                                   // first sample of each analysis frame
  std::vector<std::vector<double>> measuredAt, predictedAt;       // [frame][bin]
};

struct ReleaseNoiseBand {
  double level, rise, decay;  // dB, ms, dB/s
};
constexpr ReleaseNoiseBand kReleaseBands[25] = {
    {-27.6, 95, 85},  {-27.6, 95, 85},  {-27.6, 95, 85},  {-14.2, 70, 46},  {-9.5, 105, 46},
    {-11.6, 105, 39}, {-6.0, 65, 40},   {-5.0, 70, 40},   {-11.7, 50, 37},  {-11.7, 50, 62},
    {-12.2, 45, 85},  {-12.2, 40, 81},  {-13.2, 40, 74},  {-14.9, 35, 73},  {-15.2, 40, 77},
    {-16.2, 45, 88},  {-14.7, 40, 101}, {-17.4, 40, 97},  {-18.3, 40, 96},  {-21.9, 40, 105},
    {-21.9, 40, 106}, {-24.1, 40, 101}, {-23.1, 35, 127}, {-27.1, 40, 130}, {-26.7, 50, 135},
};

// A bin's place on the band axis: 0 for band 0's 50 Hz, 3 per octave.
double bandPosition(int bin) { return bin == 0 ? 0 : std::clamp(3 * std::log2(bin * kRate / 1024 / 50), 0.0, 24.0); }

ReleaseNoiseSpectrum measureReleaseNoiseSpectrum() {
  constexpr int kCount = 17640, kFrame = 1024, kBins = 512, kHop = 256, kNoises = 256, kReach = 4;
  const int synthesisFrames = (kCount + 511) / kHop + 1;
  auto hann = [](int i) { return 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kFrame); };
  // Power of synthesis frame c in bin m, with and without the tilt.
  std::vector<double> power(synthesisFrames * (kBins + 1)), flat(power.size());
  for (int c = 0; c < synthesisFrames; ++c) {
    double d = c * kHop / kRate;
    for (int m = 1; m < kBins; ++m) {
      double p = bandPosition(m);
      int i = std::min(int(p), 23);
      double level[2];
      for (int j : {0, 1}) {
        const ReleaseNoiseBand& b = kReleaseBands[i + j];
        level[j] = b.level + (d < b.rise / 1000 ? -20 * (1 - d * 1000 / b.rise) : -b.decay * (d - b.rise / 1000));
      }
      flat[c * (kBins + 1) + m] = std::pow(10.0, ((1 - (p - i)) * level[0] + (p - i) * level[1]) / 10);
      power[c * (kBins + 1) + m] = flat[c * (kBins + 1) + m] / std::max(0.23156333016903374 * m, 1.0);
    }
  }
  // |Σ_i h[i]·h[i + Δ]·e^{2πi·q·i/N}|² for the seven frame offsets Δ = 256·(o − 3) and every q (mod
  // N), over the samples i from `silent` on: an analysis frame that starts `silent` samples before
  // the noise, whose abrupt start spreads each bin, and its mirror image at −m, over the spectrum.
  auto kernel = [&](int silent) {
    std::vector<double> k(7 * kFrame);
    for (int o = 0; o < 7; ++o) {
      int delta = kHop * (o - 3);
      for (int q = 0; q < kFrame; ++q) {
        std::complex<double> sum = 0, turn = std::polar(1.0, 2 * std::numbers::pi * q / kFrame);
        int first = std::max(silent, -delta);
        std::complex<double> z = std::polar(1.0, 2 * std::numbers::pi * q * first / kFrame);
        for (int i = first; i < kFrame && i + delta < kFrame; ++i, z *= turn) sum += hann(i) * hann(i + delta) * z;
        k[o * kFrame + q] = std::norm(sum);
      }
    }
    return k;
  };
  const std::vector<double> kernels[3] = {kernel(0), kernel(256), kernel(512)};
  ReleaseNoiseSpectrum s{std::vector<double>(kBins), std::vector<double>(kBins), std::vector<double>(kBins), {}, {}, {}};
  for (int start = -kFrame / 2; start + kFrame <= kCount; start += kHop) s.frameStarts.push_back(start);
  const size_t frames = s.frameStarts.size();
  s.measuredAt.assign(frames, std::vector<double>(kBins));
  s.predictedAt.assign(frames, std::vector<double>(kBins));
  for (size_t f = 0; f < frames; ++f) {
    const int start = s.frameStarts[f];
    const std::vector<double>& weights = kernels[std::max(0, -start) / kHop];
    // Inside the noise a bin reaches only its neighbours; across its start, every bin.
    const int reach = start < 0 ? kFrame : kReach;
    for (int o = 0; o < 7; ++o) {
      int c = (start + kFrame / 2) / kHop - (o - 3);  // the synthesis frame Δ = 256·(o − 3) before
      if (c < 0 || c >= synthesisFrames) continue;
      for (int k = 0; k < kBins; ++k) {
        for (int m = std::max(1, k - reach); m <= std::min(kBins - 1, k + reach); ++m) {
          for (int q : {m - k, -m - k}) {  // the bin and its image
            if (std::abs(q) > reach) continue;
            double w = weights[o * kFrame + (q + 2 * kFrame) % kFrame];
            s.predictedAt[f][k] += power[c * (kBins + 1) + m] * w;
            if (start >= 0) s.predictedWithoutTilt[k] += flat[c * (kBins + 1) + m] * w;
          }
        }
      }
    }
    if (start >= 0)
      for (int k = 0; k < kBins; ++k) s.predicted[k] += s.predictedAt[f][k];
  }
  std::optional<FftPlan> plan = fftPlan(kFrame);
  std::vector<float> left(kCount), right(kCount), frame(kFrame), re(kBins + 1), im(kBins + 1);
  for (int n = 0; n < kNoises; ++n) {
    EXPECT_TRUE(makeReleaseNoise(kCount, left.data(), right.data()));
    for (const std::vector<float>* channel : {&left, &right}) {
      for (size_t f = 0; f < frames; ++f) {
        const int start = s.frameStarts[f];
        for (int i = 0; i < kFrame; ++i)
          frame[i] = start + i < 0 ? 0.0f : static_cast<float>((*channel)[start + i] * hann(i));
        realForward(*plan, frame.data(), re.data(), im.data());
        for (int k = 0; k < kBins; ++k) s.measuredAt[f][k] += double(re[k]) * re[k] + double(im[k]) * im[k];
      }
    }
  }
  for (size_t f = 0; f < frames; ++f) {
    if (s.frameStarts[f] >= 0)
      for (int k = 0; k < kBins; ++k) s.measured[k] += s.measuredAt[f][k];
  }
  return s;
}

// Measured once for the tests that read it.
const ReleaseNoiseSpectrum& releaseNoiseSpectrum() {
  static const ReleaseNoiseSpectrum s = measureReleaseNoiseSpectrum();
  return s;
}

double dB(double power) { return 10 * std::log10(power); }

TEST(ReleaseNoise, SpectrumFallsThreeDecibelsPerOctaveBeyondTheBands) {
  const ReleaseNoiseSpectrum& s = releaseNoiseSpectrum();
  // What is left once the bands' own levels are taken out, against octaves: a least-squares line
  // over 300 Hz to 12 kHz.
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int k = 7; k <= 278; ++k) {
    double x = std::log2(k * kRate / 1024), y = dB(s.measured[k] / s.predictedWithoutTilt[k]);
    n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
  }
  double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  EXPECT_NEAR(slope, -3.01, 0.15);
}

TEST(ReleaseNoise, EachBinCarriesItsBandsEnergy) {
  // Over the bands' levels, rises and decays. The bins' own scatter is about 0.11 dB here.
  const ReleaseNoiseSpectrum& s = releaseNoiseSpectrum();
  double offset = 0;
  for (int k = 4; k < 508; ++k) offset += dB(s.measured[k] / s.predicted[k]) / 504;
  for (int k = 4; k < 508; ++k) EXPECT_NEAR(dB(s.measured[k] / s.predicted[k]) - offset, 0, 0.6) << "bin " << k;
}

// Least-squares slope of y against x.
double slope(const std::vector<double>& x, const std::vector<double>& y) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < x.size(); ++i) n += 1, sx += x[i], sy += y[i], sxx += x[i] * x[i], sxy += x[i] * y[i];
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// Each band's course in time, read from the bins nearest its centre frame by frame (its level is the
// spectrum's to pin): how fast it decays once risen, and how far it stands below its decay's line
// while it rises, each against what its rise and decay in the table give through the same frames. A
// band rising 10 ms sooner, or decaying 5 dB/s faster, fails wherever a bin lies near its centre (every
// band but 100 Hz, which only shares bins, and the three lowest, which share one level); the noises'
// own scatter moves a decay by under 2 dB/s and the rise's offset by 0.2 dB.
TEST(ReleaseNoise, EachBandRisesAndDecaysOnItsOwnTimes) {
  const ReleaseNoiseSpectrum& s = releaseNoiseSpectrum();
  for (int band = 2; band < 25; ++band) {
    std::vector<int> bins;
    for (int k = 1; k < 508; ++k) {
      double p = bandPosition(k);
      if (std::abs(p - band) < 0.5 || (band == 2 && p < 2.5)) bins.push_back(k);
    }
    if (bins.empty()) continue;  // no bin near its centre: it only shapes its neighbours' bins
    const double rise = kReleaseBands[band].rise / 1000;
    std::vector<double> decayTimes, measuredDecay, predictedDecay;
    double risingOff = 0, decayingOff = 0;
    int rising = 0, decaying = 0;
    for (size_t f = 0; f < s.frameStarts.size(); ++f) {
      double measured = 0, predicted = 0;
      for (int k : bins) measured += s.measuredAt[f][k], predicted += s.predictedAt[f][k];
      double centre = (s.frameStarts[f] + 512) / kRate;
      if (centre > 0 && centre < rise) risingOff += dB(measured / predicted), ++rising;
      if (centre > rise + 0.025) {
        decayTimes.push_back(centre);
        measuredDecay.push_back(dB(measured));
        predictedDecay.push_back(dB(predicted));
        decayingOff += dB(measured / predicted), ++decaying;
      }
    }
    SCOPED_TRACE(testing::Message() << "band " << band << ", " << bins.size() << " bins");
    EXPECT_NEAR(-slope(decayTimes, measuredDecay), -slope(decayTimes, predictedDecay), 3.0);
    EXPECT_NEAR(risingOff / rising - decayingOff / decaying, 0, 0.35);
  }
}

// The whole noise frame by frame, from the frame centred on its first sample on, each bin counted
// alike: synthesis frames of 1024 samples every 256 cover it evenly once the first has begun. Another
// hop leaves a ripple (every 512 samples) or another start (every 128, where the first frames cover
// less of the beginning); the noises' own scatter is a few hundredths of a decibel.
TEST(ReleaseNoise, FramesEvery256SamplesCoverItEvenlyFromItsStart) {
  const ReleaseNoiseSpectrum& s = releaseNoiseSpectrum();
  std::vector<double> course;
  for (size_t f = 0; f < s.frameStarts.size(); ++f) {
    double ratio = 0;
    for (int k = 1; k < 508; ++k) ratio += s.measuredAt[f][k] / s.predictedAt[f][k] / 507;
    course.push_back(dB(ratio));
  }
  double offset = 0;
  for (double d : course) offset += d / course.size();
  for (size_t f = 0; f < course.size(); ++f)
    EXPECT_NEAR(course[f] - offset, 0, 0.15) << "frame from " << s.frameStarts[f] << " samples";
}

TEST(ReleaseNoise, ShortAndEmptyRequests) {
  std::vector<float> left(1000, 7.0f), right(1000, 7.0f);
  EXPECT_FALSE(makeReleaseNoise(0, left.data(), right.data()));
  EXPECT_EQ(left[0], 7.0f);
  // Too short to measure its onset: filled, but silent.
  ASSERT_TRUE(makeReleaseNoise(1000, left.data(), right.data()));
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(left[i], 0.0f);
}

TEST(NoiseGain, ScalesUnitEnergyToTheLevelOfTheNotesOnset) {
  struct Case {
    double peak, level, term;
    double gain;
  };
  const Case cases[] = {{1, 0, 0, 1},      {4, -20 * std::log10(2.0), 0, 1}, {2, -13, 3, std::sqrt(0.2)},
                        {0, 10, 0, 0},     {100, -40, 0, 0.1}};
  for (const Case& c : cases) EXPECT_NEAR(noiseGain(c.peak, c.level, c.term), c.gain, 1e-6);
}

TEST(NoiseTerms, ReleaseVelocitySpansTwelveDecibelsEitherWay) {
  for (auto term : {releaseNoiseTerm, damperNoiseTerm, scrapeTerm}) {
    EXPECT_DOUBLE_EQ(term(1), -12);
    EXPECT_DOUBLE_EQ(term(127), 12);
    EXPECT_DOUBLE_EQ(term(0), -12);
    EXPECT_NEAR(term(64), 24 * (63.0 / 126 - 0.5), 1e-12);
  }
  // Without one: one release noise in seven is 15 dB quieter, so the mean is −15/7 dB.
  double sum = 0;
  constexpr int kDraws = 40000;
  for (int i = 0; i < kDraws; ++i) sum += releaseNoiseTerm(-1);
  EXPECT_NEAR(sum / kDraws, -15.0 / 7, 0.2);  // five standard errors
}

TEST(StringScrape, FadesInDiesAtTheDampingAndStopsAtTheShorterBuffer) {
  const int note = 20000;
  std::vector<float> ones(note, 1.0f);
  const double damping = 700, ramp = 0.001;  // dB/s, s
  const double e = ramp * kRate;
  const int limit = static_cast<int>(60 / damping * kRate + e);  // 60 dB down
  struct Case {
    int noteLength, tailLength, reached;
  };
  for (Case c : {Case{note, note, limit}, Case{1000, note, 1000}, Case{note, 500, 500}}) {
    std::vector<float> left(note, 0.0f), right(note, 0.0f);
    addStringScrape(ones.data(), ones.data(), c.noteLength, left.data(), right.data(), c.tailLength, 0.5f, ramp, damping);
    EXPECT_GT(left[c.reached - 1], 0.0f);
    EXPECT_EQ(left[c.reached], 0.0f) << "scraped past " << c.reached;
    EXPECT_EQ(left, right);
    if (c.reached == limit) {
      EXPECT_NEAR(left[static_cast<int>(e / 2)], 0.25, 0.01);  // halfway up the raised cosine
      int twentyDown = static_cast<int>(e + 20 / damping * kRate);
      EXPECT_NEAR(left[twentyDown], 0.05, 0.001);
      EXPECT_NEAR(left[limit - 1], 0.0005, 0.00002);
    }
  }
}

}  // namespace
}  // namespace rellisk
