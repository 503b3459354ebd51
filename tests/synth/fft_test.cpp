#include "synth/fft.h"
#include "synth/simd.h"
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
  Spectrum roots(n), out(n);
  for (size_t j = 0; j < n; ++j) roots[j] = std::polar(1.0, sign * 2.0 * std::numbers::pi * static_cast<double>(j) / n);
  for (size_t k = 0; k < n; ++k) {
    std::complex<double> sum = 0.0;
    for (size_t j = 0; j < n; ++j) sum += x[j] * roots[(j * k) % n];
    out[k] = sum;
  }
  return out;
}

// The transforms' two paths: 4 lanes everywhere, and 8 where this processor has them. Each test
// runs every size through each, so that the 4-lane path stays tested on machines with both.
std::vector<bool> lanePaths() {
  std::vector<bool> paths = {false};
  if (wideVectorsSupported()) paths.push_back(true);
  return paths;
}

std::optional<FftPlan> planFor(int32_t n, bool wide) {
  std::optional<FftPlan> plan = fftPlan(n);
  if (plan) plan->wide = wide;
  return plan;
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

// The sizes reach every way through the passes: the plain butterflies below eight vectors (64
// points at 8 lanes, 32 at 4), the first pass with one pair of spans, with pairs and a span left
// over, within cache blocks alone and with pairs and a single span after them. The in-place
// transform runs the out-of-place one.
TEST(Fft, MatchesDoublePrecisionDftBothWays) {
  for (int32_t n : {2, 4, 8, 16, 32, 64, 128, 512, 1024, 4096, 8192}) {
    const std::vector<float> inRe = whiteNoise(static_cast<size_t>(n), 1u + static_cast<uint32_t>(n));
    const std::vector<float> inIm = whiteNoise(static_cast<size_t>(n), 7u * static_cast<uint32_t>(n));
    Spectrum x(static_cast<size_t>(n));
    for (size_t j = 0; j < x.size(); ++j) x[j] = {inRe[j], inIm[j]};
    for (const bool inverse : {false, true}) {
      const Spectrum exact = dft(x, inverse ? 1.0 : -1.0);
      for (const bool wide : lanePaths()) {
        std::vector<float> re = inRe, im = inIm;
        std::optional<FftPlan> plan = planFor(n, wide);
        ASSERT_TRUE(plan);
        fft(*plan, re.data(), im.data(), inverse);
        EXPECT_LT(relativeError(exact, re, &im), 1e-5) << n << " " << inverse << " " << wide;
      }
    }
  }
}

// The transform of i x is i times that of x, to the bit, on either path: a signal rounds the same
// in the imaginary parts as in the real ones, so that the two channels that share a transform are
// treated alike.
TEST(Fft, ASignalInTheImaginaryPartsTransformsAsInTheRealOnes) {
  for (const bool wide : lanePaths()) {
    for (int32_t n : {16, 512, 8192}) {
      const std::vector<float> x = whiteNoise(static_cast<size_t>(n), 5u), zero(static_cast<size_t>(n), 0.0f);
      std::optional<FftPlan> plan = planFor(n, wide);
      ASSERT_TRUE(plan);
      std::vector<float> realRe(x.size()), realIm(x.size()), imagRe(x.size()), imagIm(x.size());
      fft(*plan, x.data(), zero.data(), realRe.data(), realIm.data(), false);
      fft(*plan, zero.data(), x.data(), imagRe.data(), imagIm.data(), false);
      int differing = 0;
      for (size_t k = 0; k < x.size(); ++k) differing += imagRe[k] != -realIm[k] || imagIm[k] != realRe[k];
      EXPECT_EQ(differing, 0) << n << " " << wide;
    }
  }
}

// From 16 points the bins pair off a vector at a time; from 128 the half-size transform is on
// whole vectors too.
TEST(Fft, RealForwardGivesTheLowerHalfOfTheDft) {
  for (int32_t n : {2, 4, 8, 16, 64, 128, 1024, 8192}) {
    const std::vector<float> input = whiteNoise(static_cast<size_t>(n), 3u);
    Spectrum x(input.begin(), input.end());
    Spectrum exact = dft(x, -1.0);
    exact.resize(static_cast<size_t>(n / 2 + 1));
    for (const bool wide : lanePaths()) {
      std::optional<FftPlan> plan = planFor(n, wide);
      ASSERT_TRUE(plan);
      std::vector<float> re(exact.size()), im(exact.size());
      realForward(*plan, input.data(), re.data(), im.data());
      EXPECT_LT(relativeError(exact, re, &im), 1e-5) << n << " " << wide;
    }
  }
}

TEST(Fft, HalfSpectrumInverseIsTheInverseOfTheHermitianSpectrum) {
  for (int32_t n : {2, 4, 8, 16, 64, 128, 1024, 8192}) {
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
    for (const bool wide : lanePaths()) {
      std::optional<FftPlan> plan = planFor(n, wide);
      ASSERT_TRUE(plan);
      std::vector<float> out(static_cast<size_t>(n));
      halfSpectrumInverse(*plan, re.data(), im.data(), out.data());
      EXPECT_LT(relativeError(exact, out, nullptr), 1e-5) << n << " " << wide;
    }
  }
}

}  // namespace
}  // namespace rellisk
