#include "synth/fft.h"
#include "test_support/noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace rellisk {
namespace {

using Spectrum = std::vector<std::complex<double>>;

// Direct DFT in double precision; sign -1 forward, +1 inverse, unnormalised.
Spectrum dft(const Spectrum& x, double sign) {
  const size_t n = x.size();
  Spectrum out(n);
  for (size_t k = 0; k < n; ++k) {
    std::complex<double> sum = 0.0;
    for (size_t j = 0; j < n; ++j) {
      const double angle = sign * 2.0 * std::numbers::pi * static_cast<double>((j * k) % n) / n;
      sum += x[j] * std::polar(1.0, angle);
    }
    out[k] = sum;
  }
  return out;
}

// Largest error relative to the RMS of the exact result: single-precision radix-2 stays near 1e-7
// times log2(n), so 1e-5 leaves room for rounding but not for a wrong twiddle or bin.
double relativeError(const Spectrum& exact, const std::vector<float>& re, const std::vector<float>* im) {
  double power = 0.0, worst = 0.0;
  for (size_t k = 0; k < re.size(); ++k) {
    power += std::norm(exact[k]);
    const std::complex<double> got(re[k], im ? (*im)[k] : 0.0);
    worst = std::max(worst, std::abs(got - exact[k]));
  }
  return worst / std::sqrt(power / static_cast<double>(re.size()));
}

TEST(FftPlan, AcceptsOnlyPowersOfTwoFromTwo) {
  for (int32_t n : {-8, 0, 1, 3, 12, 1000}) EXPECT_FALSE(fftPlan(n).has_value()) << n;
  const std::optional<FftPlan> plan = fftPlan(16);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->n, 16);
  EXPECT_EQ(plan->cosTable.size(), 9u);
  EXPECT_EQ(plan->bitReverse[1], 8);
  EXPECT_EQ(plan->bitReverse[6], 6);
}

// The sizes reach every way through the passes: the plain butterflies below 8 points, the first
// three spans alone, then pairs of spans with or without one span left over.
TEST(Fft, MatchesDoublePrecisionDftBothWays) {
  for (int32_t n : {2, 4, 8, 16, 32, 64, 512, 1024}) {
    for (const bool inverse : {false, true}) {
      std::vector<float> re = whiteNoise(static_cast<size_t>(n), 1u + static_cast<uint32_t>(n));
      std::vector<float> im = whiteNoise(static_cast<size_t>(n), 7u * static_cast<uint32_t>(n));
      Spectrum x(static_cast<size_t>(n));
      for (size_t j = 0; j < x.size(); ++j) x[j] = {re[j], im[j]};
      std::optional<FftPlan> plan = fftPlan(n);
      ASSERT_TRUE(plan);
      fft(*plan, re.data(), im.data(), inverse);
      EXPECT_LT(relativeError(dft(x, inverse ? 1.0 : -1.0), re, &im), 1e-5) << n << " " << inverse;
    }
  }
}

TEST(Fft, RealForwardGivesTheLowerHalfOfTheDft) {
  for (int32_t n : {2, 4, 8, 16, 64, 1024}) {
    const std::vector<float> input = whiteNoise(static_cast<size_t>(n), 3u);
    Spectrum x(input.begin(), input.end());
    Spectrum exact = dft(x, -1.0);
    exact.resize(static_cast<size_t>(n / 2 + 1));
    std::optional<FftPlan> plan = fftPlan(n);
    ASSERT_TRUE(plan);
    std::vector<float> re(exact.size()), im(exact.size());
    realForward(*plan, input.data(), re.data(), im.data());
    EXPECT_LT(relativeError(exact, re, &im), 1e-5) << n;
  }
}

TEST(Fft, HalfSpectrumInverseIsTheInverseOfTheHermitianSpectrum) {
  for (int32_t n : {2, 4, 8, 16, 64, 1024}) {
    const size_t half = static_cast<size_t>(n / 2);
    // Nonzero imaginary parts at bins 0 and n/2 must be ignored.
    const std::vector<float> re = whiteNoise(half + 1, 11u);
    const std::vector<float> im = whiteNoise(half + 1, 13u);
    Spectrum full(static_cast<size_t>(n));
    full[0] = re[0];
    full[half] = re[half];
    for (size_t j = 1; j < half; ++j) {
      full[j] = {re[j], im[j]};
      full[static_cast<size_t>(n) - j] = {re[j], -im[j]};
    }
    const Spectrum exact = dft(full, 1.0);
    std::optional<FftPlan> plan = fftPlan(n);
    ASSERT_TRUE(plan);
    std::vector<float> out(static_cast<size_t>(n));
    halfSpectrumInverse(*plan, re.data(), im.data(), out.data());
    EXPECT_LT(relativeError(exact, out, nullptr), 1e-5) << n;
  }
}

}  // namespace
}  // namespace rellisk
