#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "model/material.h"
#include "play/noise.h"
#include "play/onset.h"
#include "play/pluck_noise.h"
#include "play/release_noise.h"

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
