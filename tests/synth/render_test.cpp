// Renders on the real OpenCL device against a double-precision evaluation, on the host, of the
// same formulas: the modes computeModes and computeBodyModes write, and the samples the sample
// kernels make from those modes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include "model/material.h"
#include "synth/render_context.h"
#include "synth/string_render.h"
#include "test_support/host_modes.h"
#include "test_support/strings.h"

namespace rellisk {
namespace {

using host::Complex;
using host::HostMode;
using host::hostModes;
using host::pi;
using host::transfer;

// ---- Evaluating the device's modes -------------------------------------------------------------

bool isSilent(const Mode& m) {
  return m.amplitude[0] == 0 && m.amplitude[1] == 0 && m.quadrature[0] == 0 && m.quadrature[1] == 0;
}

double rise(const Mode& m, uint32_t sample) {
  double x = double(sample) * m.rampRate;
  return m.rampRate == 0 || x >= 1 ? 1 : 0.5 - 0.5 * std::cos(pi * x);
}

// A mode's value at `sample` in double precision, from the device's mode record.
double modeValue(const Mode& m, int c, uint32_t sample, uint32_t phaseSample, bool withRise) {
  double theta = pi * double(static_cast<uint32_t>(phaseSample * m.phaseIncrement)) * 0x1p-31;
  return std::exp(-double(m.decay) * sample) * (withRise ? rise(m, sample) : 1.0) *
         (m.amplitude[c] * std::cos(theta) - m.quadrature[c] * std::sin(theta));
}

double noteSample(const Mode* modes, int modeCount, int c, uint32_t id) {
  double sum = 0;
  for (int k = 0; k < modeCount; ++k) {
    if (!isSilent(modes[k])) sum += modeValue(modes[k], c, id, id, true);
  }
  return sum;
}

double releaseSample(const Mode* modes, int modeCount, const StringParams& p, const ReleaseParams& r,
                     const BodyResonance* resonances, int c, uint32_t id) {
  double tau = id / double(p.sampleRate), ramp = r.ramp;
  double pressed = tau < ramp ? r.peakDamping * tau * tau * tau / (3 * ramp * ramp) : r.peakDamping * (ramp / 3 + tau - ramp);
  uint32_t note = r.releaseSample + id;
  double sum = 0;
  for (int k = 0; k < modeCount; ++k) {
    const Mode& m = modes[k];
    if (isSilent(m)) continue;
    double value = modeValue(m, c, note, note, true);
    if (k >= kStringModeCount) {
      sum += value;
      continue;
    }
    double n = k / 2 + 1;
    double atDamper = std::sin(pi * n * r.damperPosition / p.length), atPluck = std::sin(pi * n * p.pluckPosition / p.length);
    double damping = std::exp(-atDamper * atDamper * pressed);
    sum += damping * value;
    if (r.contact > 0 && std::fabs(atPluck) > 1e-4) {
      double phi = pi * double(static_cast<uint32_t>(id * m.phaseIncrement)) * 0x1p-31;
      double landing = std::exp(-double(m.decay) * id) * (m.amplitude[c] * std::sin(phi) + m.quadrature[c] * std::cos(phi));
      sum += damping * r.contact * atDamper / (n * atPluck) * landing;
    }
  }
  if (r.contact > 0) {
    double impulse = r.contact * 2 * p.force / (pi * p.referenceForce) * std::sin(pi * r.damperPosition / p.length);
    for (uint32_t i = 0; i < p.bodyResonanceCount; ++i) {
      double sigma = resonances[i].decay / 8.6859, omega = 2 * pi * resonances[i].frequency;
      double ring = impulse * std::pow(10.0, resonances[i].gain / 20) * sigma * 0.002 * std::exp(-sigma * tau);
      sum += ring * std::sin(omega * tau) * std::abs(transfer(c, resonances[i].frequency));
    }
  }
  return sum;
}

// ---- Fixtures ----------------------------------------------------------------------------------


Soundboard colouredBoard() {
  Soundboard b;
  b.lowFrequency = 60;
  b.highFrequency = 12000;
  b.levelCount = 8;
  const float left[8] = {-3, 0, 2, -1, 4, 1, -2, 0}, right[8] = {-1, 1, 3, 0, 2, -2, -4, 1};
  std::copy_n(left, 8, b.left);
  std::copy_n(right, 8, b.right);
  b.resonanceCount = 3;
  b.resonances[0] = {120, 30, 6};
  b.resonances[1] = {470, 40, 4};
  b.resonances[2] = {2500, 80, 3};
  return b;
}

const RampSettings kScatteredRamp{3, 0.001, 0.6, 2000, 0x1234567u};

class Render : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ensureOpenCL(nullptr));
    context.reset(createRenderContext());
    ASSERT_NE(context, nullptr);
  }
  std::vector<Mode> modes() {
    std::vector<Mode> m(kModeCapacity);
    EXPECT_TRUE(readRenderModes(context.get(), m.data()));
    return m;
  }
  static double peak(const StereoBuffer& b) {
    double p = 0;
    for (int i = 0; i < 2 * b.count; ++i) p = std::max(p, std::fabs(double(b.samples[i])));
    return p;
  }
  RenderContextPtr context;
};

// Samples to compare: the first blocks and anchors, the end, and a spread between.
std::vector<uint32_t> chosenIndices(uint32_t count) {
  std::vector<uint32_t> indices = {0, 1, 2, 7, 8, 9, 63, 64, 65, 127, 128, 4409, 4410, 4411};
  for (uint32_t i = 3; i < count; i += 59) indices.push_back(i);
  for (uint32_t back : {1u, 2u, 8u, 9u}) indices.push_back(count - back);
  std::erase_if(indices, [count](uint32_t i) { return i >= count; });
  return indices;
}

TEST_F(Render, ModesMatchTheDoublePrecisionFormulas) {
  InstrumentString s = tunedString(110, 1000, 0.45, kBrass, 120, 1.2);
  // Three resonances, and as many as a soundboard holds, which the body modes' kernel shares out
  // across its work group; the added ones lie between the string's partials.
  Soundboard full = colouredBoard();
  full.resonanceCount = kMaxBodyResonances;
  for (int r = 3; r < kMaxBodyResonances; ++r) full.resonances[r] = {110.0f * (2 * r + 0.5f), 20.0f + 4.0f * r, 2};
  for (const Soundboard& board : {colouredBoard(), full}) {
    SCOPED_TRACE(board.resonanceCount);
    ASSERT_TRUE(renderNote(context.get(), 64 / 44100.0, s, kScatteredRamp, board));
    StringParams p = noteParams(s, kScatteredRamp, board, 64);
    std::vector<HostMode> expected = hostModes(p, bodyLevels(board, p.bodyBandCount).values, board.resonances);
    std::vector<Mode> got = modes();
    double largest = 0;
    for (const HostMode& m : expected) largest = std::max({largest, std::abs(m.gain[0]), std::abs(m.gain[1])});
    int audible = 0, late = 0;
    for (size_t k = 0; k < expected.size(); ++k) {
      const HostMode& e = expected[k];
      const Mode& g = got[k];
      SCOPED_TRACE(k);
      // A partial with a node at the plucking point may round to exact silence in single precision.
      bool hostSilent = std::abs(e.gain[0]) + std::abs(e.gain[1]) <= 1e-6 * largest;
      ASSERT_TRUE(hostSilent || !isSilent(g));
      if (e.gain[0] == 0.0 && e.gain[1] == 0.0) {
        ASSERT_TRUE(isSilent(g));
      }
      if (isSilent(g)) continue;
      ++audible;
      late += k < kStringModeCount && e.rampRate > 0 && e.rampRate < 1 / (0.011 * 44100);
      EXPECT_NEAR(g.phaseIncrement, e.phaseIncrement, 2e-6 * e.phaseIncrement + 1);
      EXPECT_NEAR(g.decay, e.decay, 1e-5 * e.decay);
      EXPECT_NEAR(g.rampRate, e.rampRate, 1e-4 * e.rampRate);
      for (int c = 0; c < 2; ++c) {
        EXPECT_NEAR(g.amplitude[c], e.gain[c].real(), 1e-4 * largest);
        EXPECT_NEAR(g.quadrature[c], e.gain[c].imag(), 1e-4 * largest);
      }
    }
    // The fixture covers what it means to: most partials sound, some rise late, every body mode.
    EXPECT_GT(audible, 250);
    EXPECT_GT(late, 3);
    EXPECT_FALSE(isSilent(got[kStringModeCount + board.resonanceCount - 1]));
  }
}

TEST_F(Render, NoteSamplesMatchTheDirectEvaluation) {
  InstrumentString s = tunedString(110, 1000, 0.45, kBrass, 120, 1.2);
  Soundboard board = colouredBoard();
  // The device record decides how the samples are split into runs; a GPU's many short runs are
  // checked on this device too by posing as one for a render.
  auto* device = const_cast<OpenCLDevice*>(renderContextDevice(context.get()));
  const cl_device_type reported = device->value.type;
  for (cl_device_type layout : {reported, cl_device_type{CL_DEVICE_TYPE_GPU}}) {
    device->value.type = layout;
    auto note = renderNote(context.get(), 0.5, s, kScatteredRamp, board);
    device->value.type = reported;
    ASSERT_TRUE(note);
    ASSERT_EQ(note->count, 22050);
    std::vector<Mode> m = modes();
    double largest = 0;
    for (uint32_t i : chosenIndices(note->count)) {
      for (int c = 0; c < 2; ++c) {
        double expected = noteSample(m.data(), kStringModeCount + 3, c, i);
        largest = std::max(largest, std::fabs(expected - note->samples[c * note->count + i]));
      }
    }
    EXPECT_LT(largest, 1e-5 * peak(*note)) << layout << ": " << largest / peak(*note);
  }

  // Without resonances the list ends after the string modes, whatever an earlier render left behind.
  board.resonanceCount = 0;
  auto note = renderNote(context.get(), 0.1, s, kScatteredRamp, board);
  ASSERT_TRUE(note);
  std::vector<Mode> m = modes();
  double largest = 0;
  for (uint32_t i : chosenIndices(note->count))
    largest = std::max(largest, std::fabs(noteSample(m.data(), kStringModeCount, 1, i) - note->right()[i]));
  EXPECT_LT(largest, 1e-5 * peak(*note)) << largest / peak(*note);
}

TEST_F(Render, LongRunsStayWithinRoundingOfTheDirectEvaluation) {
  // A device with one compute unit gets a few long runs; rounding must not build up along them.
  InstrumentString s = tunedString(110, 1000, 0.45, kBrass, 120, 1.2);
  Soundboard board = colouredBoard();
  auto* device = const_cast<OpenCLDevice*>(renderContextDevice(context.get()));
  const cl_uint units = device->value.computeUnits;
  device->value.computeUnits = 1;
  auto note = renderNote(context.get(), 3, s, kScatteredRamp, board);
  std::vector<Mode> m = modes();
  ReleaseSettings settings;
  settings.peakDamping = 2;  // light, so that the felt's own rounding does not hide the runs'
  const int64_t start = 2000, tail = 80000;
  auto release = renderRelease(context.get(), tail, start, settings, s, kScatteredRamp, board);
  device->value.computeUnits = units;
  ASSERT_TRUE(note && release);
  StringParams p = noteParams(s, kScatteredRamp, board, tail);
  ReleaseParams r = releaseParams(s, settings, start, tail);
  // Largest error over the samples just before each run's end, against the level there.
  auto worst = [](const StereoBuffer& got, auto expected) {
    const uint32_t runs = static_cast<uint32_t>(sampleKernelRange(CL_DEVICE_TYPE_CPU, 1, got.count).global);
    const uint32_t run = ((got.count + runs - 1) / runs + 7) / 8 * 8;
    double largest = 0;
    for (uint32_t end = run; end < got.count + run; end += run) {
      double error = 0, power = 0;
      int taken = 0;
      for (uint32_t i = std::min<uint32_t>(end, got.count) - 240; i < std::min<uint32_t>(end, got.count); i += 3) {
        double e = expected(i);
        error = std::max(error, std::fabs(e - got.left()[i]));
        power += e * e;
        ++taken;
      }
      largest = std::max(largest, error / std::sqrt(power / taken));
    }
    return largest;
  };
  double noteError = worst(*note, [&](uint32_t i) { return noteSample(m.data(), kStringModeCount + 3, 0, i); });
  double releaseError = worst(*release, [&](uint32_t i) {
    return releaseSample(m.data(), kStringModeCount + 3, p, r, board.resonances, 0, i);
  });
  EXPECT_LT(noteError, 1e-5) << noteError;
  EXPECT_LT(releaseError, 1e-5) << releaseError;
}

TEST_F(Render, BandsSqueezedTogetherStillRender) {
  // A soundboard file may put its first and last band a float's step apart: every partial then lies
  // far outside the bands and gets no static level.
  InstrumentString s = tunedString(220, 600, 0.35, kBrass, 80, 1.2);
  Soundboard squeezed = colouredBoard();
  squeezed.resonanceCount = 0;
  squeezed.lowFrequency = 100;
  squeezed.highFrequency = std::nextafter(100.0f, 200.0f);
  ASSERT_TRUE(renderNote(context.get(), 0.01, s, {}, squeezed));
  std::vector<Mode> got = modes();
  Soundboard level = squeezed;
  std::fill_n(level.left, kMaxSoundboardLevels, 0.0f);
  std::fill_n(level.right, kMaxSoundboardLevels, 0.0f);
  ASSERT_TRUE(renderNote(context.get(), 0.01, s, {}, level));
  std::vector<Mode> expected = modes();
  for (int k = 0; k < kStringModeCount; ++k) {
    for (int c = 0; c < 2; ++c) ASSERT_EQ(got[k].amplitude[c], expected[k].amplitude[c]) << k;
  }
}

TEST_F(Render, AResonanceOnAModeOfTheStringStaysFinite) {
  // A soundboard may place a resonance on a partial of some string, decaying as that partial does:
  // the resonance's gain for that mode divides by (nearly) 0, and the mode and the body mode that
  // cancels it at the pluck grow huge. The felt damps the one and not the other, so the release
  // would ring with the difference.
  InstrumentString s = tunedString(220, 600, 0.35, kBrass, 80, 1.2);
  Soundboard board = colouredBoard();
  board.resonanceCount = 0;
  const int64_t released = 2000, tail = 8000;
  auto note = renderNote(context.get(), 0.5, s, {}, board);
  const std::vector<Mode> plain = modes();
  auto release = renderRelease(context.get(), tail, released, {}, s, {}, board);
  ASSERT_TRUE(note && release);
  for (int k : {0, 1}) {  // the fundamental's slow and fast modes
    SCOPED_TRACE(k);
    board.resonanceCount = 1;
    board.resonances[0] = {static_cast<float>(plain[k].phaseIncrement * 0x1p-32 * 44100),
                           static_cast<float>(plain[k].decay * 44100 * host::kKernelDbPerNeper), 0};
    auto expectLike = [](const std::optional<StereoBuffer>& rendered, const StereoBuffer& without) {
      ASSERT_TRUE(rendered);
      for (int i = 0; i < 2 * rendered->count; ++i) ASSERT_TRUE(std::isfinite(rendered->samples[i])) << i;
      EXPECT_LT(peak(*rendered), 1.5 * peak(without));
    };
    expectLike(renderNote(context.get(), 0.5, s, {}, board), *note);
    expectLike(renderRelease(context.get(), tail, released, {}, s, {}, board), *release);
  }
}

TEST_F(Render, ReleaseSamplesMatchTheDirectEvaluation) {
  // Plucked at a third: partials 3, 6, ... barely sound and take no felt contact.
  InstrumentString s = tunedString(110, 990, 0.45, kBrass, 330, 1.2);
  Soundboard board = colouredBoard();
  ReleaseSettings settings;
  settings.contactEnabled = true;
  settings.contactLevel = -20;
  const int64_t start = 2000, tail = 8000;  // some partials still rising; the felt is down after 4410
  auto release = renderRelease(context.get(), tail, start, settings, s, kScatteredRamp, board);
  ASSERT_TRUE(release);
  ASSERT_EQ(release->count, tail);
  std::vector<Mode> m = modes();
  StringParams p = noteParams(s, kScatteredRamp, board, tail);
  ReleaseParams r = releaseParams(s, settings, start, tail);
  double largest = 0, notePeak = 0;
  for (uint32_t i = 0; i < 4000; i += 7) notePeak = std::max(notePeak, std::fabs(noteSample(m.data(), kStringModeCount + 3, 0, i)));
  for (uint32_t i : chosenIndices(release->count)) {
    for (int c = 0; c < 2; ++c) {
      double expected = releaseSample(m.data(), kStringModeCount + 3, p, r, board.resonances, c, i);
      largest = std::max(largest, std::fabs(expected - release->samples[c * release->count + i]));
    }
  }
  EXPECT_LT(largest, 1e-5 * notePeak) << largest / notePeak;
}

TEST_F(Render, ATailInPartsIsTheWholeTail) {
  // Parts across the rising partials, the felt coming fully down (at 4410) and the end, each either
  // from the modes read after the first part or computing its own.
  InstrumentString s = tunedString(110, 990, 0.45, kBrass, 330, 1.2);
  Soundboard board = colouredBoard();
  ReleaseSettings settings;
  settings.contactEnabled = true;
  settings.contactLevel = -20;
  const int64_t start = 2000, tail = 8000;
  auto whole = renderRelease(context.get(), tail, start, settings, s, kScatteredRamp, board);
  ASSERT_TRUE(whole);
  struct Part {
    int64_t first, count;
    bool readModes;
  };
  const Part parts[] = {{0, 256, false}, {256, 745, true}, {1001, 3999, true}, {5000, 3000, false}};
  std::vector<Mode> first;
  for (const Part& part : parts) {
    SCOPED_TRACE(part.first);
    auto rendered = renderReleasePart(context.get(), part.first, part.count, start, settings, s, kScatteredRamp,
                                      board, part.readModes ? first.data() : nullptr);
    if (first.empty()) first = modes();
    ASSERT_TRUE(rendered);
    ASSERT_EQ(rendered->count, part.count);
    double largest = 0;
    for (int c = 0; c < 2; ++c)
      for (int64_t i = 0; i < part.count; ++i)
        largest = std::max(largest, std::fabs(double(rendered->samples[c * part.count + i]) -
                                              whole->samples[c * tail + part.first + i]));
    EXPECT_LT(largest, 1e-6 * peak(*whole)) << largest / peak(*whole);
  }
  EXPECT_FALSE(renderReleasePart(context.get(), -1, 64, start, settings, s, {}, board, nullptr));
  EXPECT_FALSE(renderReleasePart(context.get(), std::numeric_limits<int32_t>::max() - 10, 64, start, settings, s, {},
                                 board, nullptr));
}

TEST_F(Render, AReleaseWithoutContactContinuesTheNote) {
  InstrumentString s = tunedString(220, 600, 0.35, kBrass, 80, 1.2);
  Soundboard board = colouredBoard();
  auto note = renderNote(context.get(), 0.3, s, kScatteredRamp, board);
  ASSERT_TRUE(note);
  for (int64_t at : {0, 1, 5000, 13229}) {
    auto release = renderRelease(context.get(), 64, at, ReleaseSettings{}, s, kScatteredRamp, board);
    ASSERT_TRUE(release);
    SCOPED_TRACE(at);
    EXPECT_NEAR(release->left()[0], note->left()[at], 2e-6 * peak(*note));
    EXPECT_NEAR(release->right()[0], note->right()[at], 2e-6 * peak(*note));
  }
}

TEST_F(Render, FundamentalIsTheStringsFrequency) {
  // Low enough that the fast polarization is 28 dB down; a plain board so nothing else sounds near.
  InstrumentString s = tunedString(150, 800, 0.4, kBrass, 100, 1.2);
  Soundboard plain;
  auto note = renderNote(context.get(), 2, s, {}, plain);
  ASSERT_TRUE(note);
  double expected = stringFrequency(s.length, s.tension, s.diameter, s.material);
  // The peak of the Hann-windowed spectrum near the expected frequency, by golden-section search.
  auto magnitude = [&](double f) {
    Complex sum = 0, turn = std::polar(1.0, -2 * pi * f / 44100), z = 1;
    for (int i = 0; i < note->count; ++i, z *= turn)
      sum += (0.5 - 0.5 * std::cos(2 * pi * i / note->count)) * double(note->left()[i]) * z;
    return std::abs(sum);
  };
  double lo = expected - 0.4, hi = expected + 0.4, g = (std::sqrt(5.0) - 1) / 2;
  for (int i = 0; i < 40; ++i) {
    double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
    (magnitude(a) > magnitude(b) ? hi : lo) = magnitude(a) > magnitude(b) ? b : a;
  }
  EXPECT_NEAR(1200 * std::log2((lo + hi) / 2 / expected), 0, 0.05);  // cents
}

TEST_F(Render, RenderableStringsAtTheLimitsRenderFiniteAndAudible) {
  // The corners of what counts as renderable, each beside a plain string. Force 1e300 once rendered
  // all not-a-number, and -1e30 peaked at 1e29.
  const RenderLimits& limits = kRenderLimits;
  struct Case {
    const char* what;
    InstrumentString string;
  };
  InstrumentString hard = plainString(), reversed = plainString(), soft = plainString();
  hard.force = 1e300;
  reversed.force = -1e30;
  soft.force = limits.minForce;
  InstrumentString thin = plainString();
  thin.diameter = limits.minDiameter;
  thin.tension = limits.minTension;
  InstrumentString nearNut = plainString(), nearBridge = plainString();
  nearNut.jackDistance = limits.minPluckShare * nearNut.length;
  nearBridge.jackDistance = nearBridge.length - nearNut.jackDistance;
  const Case cases[] = {
      {"hard pluck", hard},
      {"hard pluck the other way", reversed},
      {"softest pluck", soft},
      {"plucked at the nut", nearNut},
      {"plucked at the bridge", nearBridge},
      {"longest and thickest, lowest", tunedString(limits.minFundamental * 1.01, limits.maxLength,
                                                   limits.maxDiameter, kBrass, 2000, 1)},
      {"thinnest at the least tension", thin},
      {"highest", tunedString(limits.maxFundamental * 0.99, 30, 0.2, kIron, 10, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(isRenderable(c.string));
    std::optional<StereoBuffer> note = renderNote(context.get(), 0.05, c.string, {}, colouredBoard());
    ASSERT_TRUE(note);
    for (int i = 0; i < 2 * note->count; ++i) ASSERT_TRUE(std::isfinite(note->samples[i])) << i;
    double level = peak(*note);
    EXPECT_GT(level, 1e-6);
    EXPECT_LT(level, 1e3);
  }
}

TEST_F(Render, EmptyRendersGiveNothing) {
  InstrumentString s = tunedString(220, 600, 0.35, kBrass, 80, 1.2);
  EXPECT_FALSE(renderNote(context.get(), 0.99 / 44100, s, {}, Soundboard{}));
  EXPECT_FALSE(renderNote(nullptr, 0.1, s, {}, Soundboard{}));
  EXPECT_FALSE(renderRelease(context.get(), 0, 100, {}, s, {}, Soundboard{}));
  EXPECT_FALSE(renderRelease(context.get(), -5, 100, {}, s, {}, Soundboard{}));
  EXPECT_FALSE(renderRelease(nullptr, 64, 0, {}, s, {}, Soundboard{}));
  // A release whose records disagree on its length would overrun the output.
  StringParams p = noteParams(s, {}, Soundboard{}, 100);
  ReleaseParams r = releaseParams(s, {}, 0, 200);
  EXPECT_FALSE(runRender(context.get(), p, nullptr, nullptr, &r));
}

TEST_F(Render, APluckAtANodeSilencesThatPartial) {
  InstrumentString s = tunedString(220, 1000, 0.35, kBrass, 500, 1.2);
  ASSERT_TRUE(renderNote(context.get(), 0.01, s, {}, Soundboard{}));
  std::vector<Mode> m = modes();
  EXPECT_FALSE(isSilent(m[0]));
  EXPECT_TRUE(isSilent(m[2]) && isSilent(m[3]));  // partial 2
  EXPECT_FALSE(isSilent(m[4]));
}

TEST_F(Render, TheOutputBufferOnlyGrows) {
  InstrumentString s = tunedString(220, 600, 0.35, kBrass, 80, 1.2);
  ASSERT_TRUE(renderNote(context.get(), 0.1, s, {}, Soundboard{}));
  EXPECT_EQ(renderOutputCapacity(context.get()), 2u * 4410);
  ASSERT_TRUE(renderNote(context.get(), 0.05, s, {}, Soundboard{}));
  EXPECT_EQ(renderOutputCapacity(context.get()), 2u * 4410);
  ASSERT_TRUE(renderNote(context.get(), 0.2, s, {}, Soundboard{}));
  EXPECT_EQ(renderOutputCapacity(context.get()), 2u * 8820);
}

TEST(FadeEdges, RaisedCosinesAtBothEndsAndAnExactZero) {
  for (int64_t count : {1000, 300, 1}) {
    for (int64_t fadeIn : {0, 100}) {
      std::vector<float> left(count, 1.0f), right(count, -2.0f);
      fadeEdges(left.data(), right.data(), count, fadeIn);
      SCOPED_TRACE(count * 1000 + fadeIn);
      EXPECT_EQ(left[count - 1], 0.0f);
      EXPECT_EQ(right[count - 1], 0.0f);
      for (int64_t i = 0; i + 1 < count; ++i) {
        double gain = 1;
        if (i < fadeIn) gain *= 0.5 - 0.5 * std::cos(i * pi / fadeIn);
        int64_t fromEnd = count - 1 - i;
        if (fromEnd < 441) gain *= 0.5 - 0.5 * std::cos(fromEnd * pi / 441);
        ASSERT_NEAR(left[i], gain, 1e-6) << i;
        ASSERT_NEAR(right[i], -2 * gain, 2e-6) << i;
      }
    }
  }
  std::vector<float> untouched(1000, 1.0f);
  fadeEdges(untouched.data(), untouched.data() + 500, 500, 0);
  EXPECT_EQ(untouched[500 - 442], 1.0f);  // the fade-out covers the last 441 samples only
  fadeEdges(nullptr, nullptr, 0, 0);
}

}  // namespace
}  // namespace rellisk
