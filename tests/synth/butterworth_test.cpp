#include "synth/butterworth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace rellisk {
namespace {

constexpr double kRate = 44100.0;

// The fourth-order digital Butterworth magnitude of a bilinear design with its edges at `low` and
// (when present) `high`: |H|^2 = 1 / (1 + (tan(w_c/2) / tan(w/2))^8) for the high-pass, and the
// ratio inverted for the low-pass.
double analyticGain(double frequency, double low, double high, bool lowPass) {
  const auto warped = [](double f) { return std::tan(std::numbers::pi * f / kRate); };
  double gain = 1.0 / std::sqrt(1.0 + std::pow(warped(low) / warped(frequency), 8.0));
  if (lowPass) gain /= std::sqrt(1.0 + std::pow(warped(frequency) / warped(high), 8.0));
  return gain;
}

// Steady-state gain at `frequency`: filter 1 s of a unit sine and fit a sine and cosine over the
// last half second (a whole number of cycles at even frequencies, so the fit has no leakage).
double measuredGain(double frequency, double low, double high) {
  const size_t count = 44100, from = 22050;
  std::vector<double> signal(count);
  const double omega = 2.0 * std::numbers::pi * frequency / kRate;
  for (size_t i = 0; i < count; ++i) signal[i] = std::sin(omega * static_cast<double>(i));
  butterworthBand(signal.data(), count, low, high, kRate);
  double s = 0.0, c = 0.0;
  for (size_t i = from; i < count; ++i) {
    s += signal[i] * std::sin(omega * static_cast<double>(i));
    c += signal[i] * std::cos(omega * static_cast<double>(i));
  }
  return 2.0 * std::hypot(s, c) / static_cast<double>(count - from);
}

TEST(ButterworthBand, GainMatchesTheFourthOrderButterworthMagnitude) {
  struct Case {
    double low, high, frequency;
    bool lowPass;  // expected: is a low-pass edge applied
  };
  const Case cases[] = {
      // The onset measure's pure high-pass at 445 Hz (high at the sample rate).
      {445, 44100, 100, false},
      {445, 44100, 300, false},
      {445, 44100, 446, false},
      {445, 44100, 2000, false},
      {445, 44100, 18000, false},
      // A band: both edges give -3 dB and the skirts fall at 24 dB per octave.
      {500, 2000, 250, true},
      {500, 2000, 500, true},
      {500, 2000, 1000, true},
      {500, 2000, 2000, true},
      {500, 2000, 6000, true},
      // The low-pass stays out above 0.45 times the rate (19845 Hz) and comes in below it.
      {100, 20000, 20000, false},
      {100, 19800, 16000, true},
      {100, 19800, 19800, true},
  };
  for (const Case& c : cases) {
    const double expected = analyticGain(c.frequency, c.low, c.high, c.lowPass);
    // 0.2%: the rounded Q values (0.5412, 1.3066) move the response by less than that.
    EXPECT_NEAR(measuredGain(c.frequency, c.low, c.high) / expected, 1.0, 2e-3)
        << c.low << "-" << c.high << " at " << c.frequency << " Hz";
  }
}

}  // namespace
}  // namespace rellisk
