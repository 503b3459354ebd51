// How fast each partial of a rendered note dies away, measured from the samples on the real OpenCL
// device, against the wires' loss formula evaluated here in double precision.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "synth/render_context.h"
#include "synth/string_render.h"
#include "test_support/strings.h"

namespace rellisk {
namespace {

using Complex = std::complex<double>;
constexpr double pi = std::numbers::pi;
constexpr double kRate = 44100;

// The wires' loss terms, 1/s: constant, sqrt(f / 1 kHz) and (f / 1 kHz)² terms, for the partial
// itself (slow) and its second polarization (fast).
struct Losses {
  double slow[3], fast[3];
};
constexpr Losses kBrassLosses{{0.95, 0.6, 0.018}, {1.35, 1.35, 0.0675}};
constexpr Losses kIronLosses{{1.058, 0.438, 0.029}, {1.589, 0.987, 0.0946}};

double sigma(const double (&loss)[3], double f) {
  double k = f / 1000;
  return loss[0] + loss[1] * std::sqrt(k) + loss[2] * k * k;
}

struct MeasuredMode {
  double frequency;  // Hz
  double decay;      // 1/s
};

// The two modes of one partial near `near` Hz. The note is shifted down by `near`, windowed (Hann,
// 4096 samples: neighbouring partials fall far outside its main lobe) and taken every 50 ms; that is
// a fixed filter followed by sampling, so each decaying sinusoid stays one geometric sequence. A
// two-pole linear prediction over those samples then gives each mode's frequency and decay.
std::array<MeasuredMode, 2> measurePartial(const float* x, int count, double near, double seconds) {
  constexpr int kWindow = 4096, kStep = 2205;
  std::vector<Complex> z;
  for (int start = 0; start + kWindow <= count && z.size() < size_t(seconds * kRate / kStep); start += kStep) {
    Complex sum = 0;
    for (int j = 0; j < kWindow; ++j) {
      double w = 0.5 - 0.5 * std::cos(2 * pi * j / kWindow);
      sum += w * double(x[start + j]) * std::polar(1.0, -2 * pi * near * (start + j) / kRate);
    }
    z.push_back(sum);
  }
  // z[k + 2] = a·z[k + 1] + b·z[k] in least squares.
  Complex g11 = 0, g12 = 0, g22 = 0, r1 = 0, r2 = 0;
  for (size_t k = 0; k + 2 < z.size(); ++k) {
    g11 += std::norm(z[k + 1]);
    g12 += std::conj(z[k + 1]) * z[k];
    g22 += std::norm(z[k]);
    r1 += std::conj(z[k + 1]) * z[k + 2];
    r2 += std::conj(z[k]) * z[k + 2];
  }
  Complex det = g11 * g22 - g12 * std::conj(g12);
  Complex a = (r1 * g22 - g12 * r2) / det, b = (g11 * r2 - std::conj(g12) * r1) / det;
  Complex root = std::sqrt(a * a + 4.0 * b);
  std::array<MeasuredMode, 2> modes;
  int i = 0;
  for (Complex p : {(a - root) / 2.0, (a + root) / 2.0}) {
    modes[i++] = {near + std::arg(p) * kRate / (2 * pi * kStep), -std::log(std::abs(p)) * kRate / kStep};
  }
  std::sort(modes.begin(), modes.end(), [](auto& l, auto& r) { return l.frequency < r.frequency; });
  return modes;
}

TEST(PartialDecay, EachPartialDiesAtItsWiresLossRate) {
  ASSERT_TRUE(ensureOpenCL(nullptr));
  RenderContextPtr context(createRenderContext());
  ASSERT_NE(context, nullptr);
  struct Wire {
    int32_t material;
    const char* name;
    const Losses& losses;
  };
  for (const Wire& wire : {Wire{kBrass, "brass", kBrassLosses}, Wire{kIron, "iron", kIronLosses}}) {
    // Plucked at 0.134 of its length, where these partials all sound well.
    InstrumentString s = tunedString(262, 500, 0.3, wire.material, 67, 1);
    // A plain board (no bands, no resonances), so that nothing but the string rings.
    auto note = renderNote(context.get(), 1.5, s, {}, Soundboard{});
    ASSERT_TRUE(note);
    const StiffString stiff = stiffString(s.length, s.tension, s.diameter, s.material);
    // The constant term dominates at the fundamental, the square-root term near 1 kHz, the square
    // term near 11 kHz.
    for (int partial : {1, 4, 11, 26, 41}) {
      // Only where to look: the losses are evaluated at the measured frequencies.
      auto [slow, fast] = measurePartial(note->left(), note->count, partialFrequency(stiff, partial), 1.0);
      SCOPED_TRACE(testing::Message() << wire.name << " partial " << partial << " at " << slow.frequency << " Hz");
      double expectedSlow = sigma(wire.losses.slow, slow.frequency);
      double expectedFast = sigma(wire.losses.fast, fast.frequency);
      EXPECT_NEAR(slow.decay, expectedSlow, 0.005 * expectedSlow);
      EXPECT_NEAR(fast.decay, expectedFast, 0.005 * expectedFast);
      EXPECT_NEAR(fast.frequency - slow.frequency, 1.71 + 0.31 * slow.frequency / 1000, 0.01);
    }
  }
}

}  // namespace
}  // namespace rellisk
