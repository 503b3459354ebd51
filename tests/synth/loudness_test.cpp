// The loudness model against published equal-loudness data and what loudness models predict for
// noise, and the force search against measures of known shape.

#include "synth/loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "model/json.h"
#include "model/soundboard.h"
#include "model/voicing.h"
#include "platform/platform.h"
#include "synth/opencl_device.h"
#include "synth/render_context.h"
#include "synth/string_render.h"
#include "synth/worker_pool.h"
#include "test_support/strings.h"

namespace rellisk {
namespace {

constexpr int kCount = 22050;  // 0.5 s, more than the 0.4 s the model reads

// The model's sound level scale, from its power formula. For a Hann-windowed sine of amplitude a,
// Parseval over the F-point transform gives sum |X_k|^2 = F * sum (a sin w)^2, about F * a^2 * W / 2
// with W = sum w^2, half of it in the positive bins; so the bins' powers 4e9 |X_k|^2 / (W F) add up
// to 1e9 a^2. The ear weighting is 0 dB at 1 kHz (A -2.6, B +2.6), so amplitude 1 is 90 dB SPL and
// 1 kHz at 40 dB is a sine of amplitude 10^(-50/20), about 0.00316.
double amplitudeForSpl(double spl) { return std::pow(10.0, (spl - 90) / 20); }

std::vector<float> sine(double frequency, double spl, int count = kCount) {
  std::vector<float> s(count);
  double a = amplitudeForSpl(spl);
  for (int i = 0; i < count; ++i) s[i] = static_cast<float>(a * std::sin(2 * std::numbers::pi * frequency * i / 44100));
  return s;
}

// Pink noise (Kellet's filter over Gaussian white noise) scaled to an overall level in dB SPL: noise of
// RMS r has the power of a sine of amplitude r·√2.
std::vector<float> pinkNoise(double spl, uint32_t seed) {
  std::mt19937 generator(seed);
  std::normal_distribution<double> white;
  std::vector<double> x(kCount);
  double b[7] = {};
  for (double& v : x) {
    double w = white(generator);
    b[0] = 0.99886 * b[0] + w * 0.0555179;
    b[1] = 0.99332 * b[1] + w * 0.0750759;
    b[2] = 0.96900 * b[2] + w * 0.1538520;
    b[3] = 0.86650 * b[3] + w * 0.3104856;
    b[4] = 0.55000 * b[4] + w * 0.5329522;
    b[5] = -0.7616 * b[5] - w * 0.0168980;
    v = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
    b[6] = w * 0.115926;
  }
  double power = 0;
  for (double v : x) power += v * v;
  double gain = amplitudeForSpl(spl) / std::sqrt(2 * power / kCount);
  std::vector<float> out(kCount);
  for (int i = 0; i < kCount; ++i) out[i] = static_cast<float>(x[i] * gain);
  return out;
}

double diotic(const std::vector<float>& s) { return noteLoudness(s.data(), s.data(), static_cast<int64_t>(s.size())); }

double soneOf(double phon) { return std::pow(10.0, (phon - 40) / 33.22); }

// ISO 226:2003, "Normal equal-loudness-level contours", equation (1) with the parameters of its
// Table 1 (αf, LU, Tf): the sound pressure levels in dB of pure tones heard as loud as 1 kHz at 40, 60
// and 80 dB. The tones are played the same to both ears, as in the standard's listening tests.
//
// The tolerance is what this band model honestly reaches. At 1 kHz, where its scale is anchored, it
// agrees within a phon. At 4 kHz its ear table gives the tone 7.6 dB of gain where the standard's
// contours imply about 3.4, so it hears 4 kHz some 5 phon louder. At 100 Hz it weights the tone by its
// table alone and leaves out the rise of the inner ear's threshold toward low frequencies, so a quiet
// 100 Hz tone reads up to 12 phon louder than the standard says; the gap closes toward 80 phon.
struct ContourPoint {
  double frequency, phon, spl, tolerance;
};
constexpr ContourPoint kIso226[] = {
    {100, 40, 64.37, 13.0}, {100, 60, 78.65, 13.0}, {100, 80, 92.48, 13.0},
    {1000, 40, 40.01, 1.0}, {1000, 60, 60.01, 1.0}, {1000, 80, 80.01, 1.0},
    {4000, 40, 36.65, 6.5}, {4000, 60, 57.57, 6.5}, {4000, 80, 78.31, 6.5},
};

TEST(NoteLoudness, PureTonesLieNearTheIsoEqualLoudnessContours) {
  for (const ContourPoint& point : kIso226) {
    EXPECT_NEAR(diotic(sine(point.frequency, point.spl)), point.phon, point.tolerance)
        << point.frequency << " Hz at " << point.spl << " dB";
  }
}

TEST(NoteLoudness, PinkNoiseGainsAboutTenPhonForTenDecibels) {
  double quiet = diotic(pinkNoise(50, 11)), loud = diotic(pinkNoise(60, 11));
  EXPECT_GT(quiet, 60);  // broadband noise is louder than a tone of the same level
  EXPECT_NEAR(loud - quiet, 10, 2);
}

TEST(NoteLoudness, SilenceAndSignalsTooShortToAnalyseGiveTheFloor) {
  const double floor = 40 * std::pow(0.0005, 0.35);  // 0 sone
  EXPECT_NEAR(floor, 2.8, 0.01);
  std::vector<float> silence(kCount, 0.0f), loud = sine(1000, 80);
  EXPECT_NEAR(diotic(silence), floor, 1e-9);
  for (int64_t count : {int64_t{-1}, int64_t{0}, int64_t{1}})
    EXPECT_NEAR(noteLoudness(loud.data(), loud.data(), count), floor, 1e-9) << count;
  EXPECT_GT(noteLoudness(loud.data(), loud.data(), 2), floor);
}

TEST(NoteLoudness, IdenticalChannelsGiveTwiceTheSoneOfOne) {
  for (double spl : {60.0, 75.0}) {
    std::vector<float> tone = sine(700, spl), silence(kCount, 0.0f);
    double one = noteLoudness(tone.data(), silence.data(), kCount);
    EXPECT_NEAR(soneOf(diotic(tone)) / soneOf(one), 2, 1e-6) << spl;
    EXPECT_NEAR(noteLoudness(silence.data(), tone.data(), kCount), one, 1e-9);
  }
}

TEST(NoteLoudness, OnlyTheFirstFourTenthsOfASecondCount) {
  std::vector<float> tone = sine(500, 60), withLateBurst = tone;
  for (size_t i = kLoudnessSamples; i < withLateBurst.size(); ++i) withLateBurst[i] *= 100;
  EXPECT_DOUBLE_EQ(diotic(withLateBurst), diotic(tone));
  // A note shorter than that is analysed whole: a tone in its second half is heard.
  std::vector<float> late = sine(500, 60, 8000);
  std::fill(late.begin(), late.begin() + 4000, 0.0f);
  EXPECT_GT(diotic(late), 50);
  EXPECT_LT(noteLoudness(late.data(), late.data(), 4000), 3);
}

// Helpers split the work but not the result: every part's sum is added in one order whichever thread
// found it. Lengths around the transform sizes and the channels' lists of components, none to many.
TEST(NoteLoudness, APoolOfHelpersMeasuresToTheBit) {
  std::vector<float> noise = pinkNoise(70, 5), tone = sine(300, 65), silence(kCount, 0.0f);
  for (int helpers : {0, 1, 3, 7}) {
    WorkerPool pool(helpers);
    for (int64_t count : {int64_t{2}, int64_t{5}, int64_t{4097}, int64_t{kLoudnessSamples}, int64_t{kCount}}) {
      EXPECT_EQ(noteLoudness(noise.data(), tone.data(), count, &pool), noteLoudness(noise.data(), tone.data(), count))
          << helpers << " " << count;
      EXPECT_EQ(noteLoudness(silence.data(), tone.data(), count, &pool),
                noteLoudness(silence.data(), tone.data(), count))
          << helpers << " " << count;
    }
  }
}

// The loudness of notes of the shipped presets, pinned to what the plain model (its sums taken
// directly, over a radix-2 transform) measured on them: a faster evaluation must agree within
// 0.01 phon. The notes are rendered here, so a change to the renders or the presets moves these too.
struct PinnedNote {
  const char* preset;
  int reg, string;  // indices into the document
  double phon, phonAtQuarterForce;
};
constexpr PinnedNote kPinnedNotes[] = {
    {"Flemish Double", 0, 0, 84.440, 74.002},
    {"Flemish Double", 0, 14, 84.432, 73.955},
    {"Flemish Double", 0, 28, 84.488, 73.989},
    {"Flemish Double", 0, 42, 84.473, 73.951},
    {"Flemish Double", 0, 55, 84.431, 73.767},
    {"Flemish Double", 1, 0, 84.462, 74.038},
    {"Flemish Double", 1, 14, 84.466, 73.979},
    {"Flemish Double", 1, 28, 84.439, 73.939},
    {"Flemish Double", 1, 42, 84.453, 73.969},
    {"Flemish Double", 1, 55, 84.452, 73.615},
    {"Flemish Double", 2, 0, 84.472, 74.018},
    {"Flemish Double", 2, 14, 84.460, 74.008},
    {"Flemish Double", 2, 28, 84.445, 74.025},
    {"Flemish Double", 2, 42, 84.452, 74.118},
    {"Flemish Double", 2, 55, 82.064, 71.268},
    {"French Double", 0, 0, 84.440, 74.013},
    {"French Double", 0, 15, 84.473, 74.019},
    {"French Double", 0, 30, 84.465, 73.980},
    {"French Double", 0, 45, 84.470, 73.860},
    {"French Double", 0, 60, 84.436, 73.956},
    {"French Double", 1, 0, 84.454, 74.031},
    {"French Double", 1, 15, 84.441, 73.977},
    {"French Double", 1, 30, 84.475, 73.980},
    {"French Double", 1, 45, 84.446, 73.961},
    {"French Double", 1, 60, 84.446, 73.610},
    {"French Double", 2, 0, 84.444, 73.981},
    {"French Double", 2, 15, 84.435, 73.984},
    {"French Double", 2, 30, 84.448, 74.036},
    {"French Double", 2, 45, 84.442, 73.825},
    {"French Double", 2, 60, 83.726, 73.009},
    {"Italian Single", 0, 0, 84.444, 74.004},
    {"Italian Single", 0, 14, 84.471, 73.954},
    {"Italian Single", 0, 28, 84.453, 73.938},
    {"Italian Single", 0, 42, 84.457, 73.840},
    {"Italian Single", 0, 56, 84.445, 73.735},
    {"Italian Single", 1, 0, 84.446, 74.006},
    {"Italian Single", 1, 14, 84.440, 73.921},
    {"Italian Single", 1, 28, 84.501, 73.966},
    {"Italian Single", 1, 42, 84.459, 73.944},
    {"Italian Single", 1, 56, 84.440, 73.901},
};

TEST(NoteLoudness, ShippedPresetNotesKeepTheirPinnedLoudness) {
  std::string message;
  if (!ensureOpenCL(&message)) GTEST_SKIP() << message;
  scanSoundboards(programFolder() / "soundboards", std::nullopt);
  RenderContextPtr context(createRenderContext());
  ASSERT_TRUE(context);
  WorkerPool pool(3);
  std::string readName;
  std::optional<ParsedVoicing> read;
  for (const PinnedNote& pin : kPinnedNotes) {
    if (readName != pin.preset) {
      JsonPtr root = readJsonFile(programFolder() / "presets" / (std::string(pin.preset) + ".voicing"), &message);
      ASSERT_TRUE(root) << message;
      read = parseVoicing(*root, &message);
      ASSERT_TRUE(read) << message;
      readName = pin.preset;
    }
    const Document& document = read->document;
    const Soundboard* board = soundboardOrFirst(document.soundboard.view());
    ASSERT_TRUE(board);
    const Register& reg = document.registers.at(pin.reg);
    const InstrumentString& string = reg.strings.at(pin.string);
    double phon[2] = {};
    for (int quarter = 0; quarter < 2; ++quarter) {
      InstrumentString plucked = string;
      if (quarter) plucked.force /= 4;
      std::optional<StereoBuffer> note = renderNote(context.get(), document.duration, plucked,
                                                    stringRampSettings(registerRampSettings(reg), string.id), *board);
      ASSERT_TRUE(note) << pin.preset << " " << pin.reg << " " << pin.string;
      phon[quarter] = noteLoudness(note->left(), note->right(), note->count);
      // Measured with helpers, as levelling does, to the bit.
      EXPECT_EQ(noteLoudness(note->left(), note->right(), note->count, &pool), phon[quarter]);
    }
    EXPECT_NEAR(phon[0], pin.phon, 0.01) << pin.preset << " " << pin.reg << " " << pin.string;
    EXPECT_NEAR(phon[1], pin.phonAtQuarterForce, 0.01) << pin.preset << " " << pin.reg << " " << pin.string;
  }
}

// ---- The force search ----------------------------------------------------------------------------

// A measure of known shape that counts its calls and remembers the last force asked for.
struct Probe {
  std::function<double(double)> loudness;
  int calls = 0;
  double last = NAN;
  LoudnessMeasure measure() {
    return [this](double force) {
      ++calls;
      last = force;
      return loudness(force);
    };
  }
};

bool onGrid(double force) { return std::fabs(force * 100 - std::round(force * 100)) < 1e-9; }

// Phon rising 20 dB per decade of force from `at` phon at 1 N, as a string's note nearly does.
std::function<double(double)> linearDb(double at) { return [at](double f) { return at + 20 * std::log10(f); }; }

TEST(LevelForce, ResultsStayOnTheGridWithinTheLimitsAndAreMeasuredLast) {
  struct Case {
    const char* name;
    std::function<double(double)> loudness;
    double force;
    double expected;  // the force the search must end on; not-a-number: anywhere within the limits
  };
  const double target = kLoudnessTarget;
  const Case cases[] = {
      {"linear, needs 0.5 N", linearDb(target + 20 * std::log10(2.0)), 1, 0.5},
      {"linear, needs 2.37 N", linearDb(target - 20 * std::log10(2.37)), 1, 2.37},
      {"linear, from an odd force", linearDb(target - 20 * std::log10(1.234)), 0.777, 1.23},
      {"linear, louder than 0.1 N allows", linearDb(target + 40), 1, 0.1},
      {"linear, quieter than 5 N allows", linearDb(target - 30), 1, 5},
      {"saturating", [](double f) { return 86 - 12 * std::exp(-2 * f); }, 0.3, NAN},
      {"saturating below the target", [](double f) { return 84 - 10 * std::exp(-f); }, 1, NAN},
      {"flat", [](double) { return 70.0; }, 1, NAN},
      {"falling", [](double f) { return 90 - 20 * std::log10(f); }, 1, NAN},
      {"a step", [](double f) { return f < 1.5 ? 60.0 : 100.0; }, 1, NAN},
      {"negative force", linearDb(target), -1, NAN},
  };
  for (const Case& c : cases) {
    Probe probe{c.loudness};
    double result = levelForce(c.force, c.loudness(std::fabs(c.force)), probe.measure());
    EXPECT_GE(result, kMinLevelForce) << c.name;
    EXPECT_LE(result, kMaxLevelForce) << c.name;
    EXPECT_TRUE(onGrid(result)) << c.name << ": " << result;
    EXPECT_LE(probe.calls, 4) << c.name;
    EXPECT_EQ(result, probe.last) << c.name;
    if (!std::isnan(c.expected)) {
      EXPECT_NEAR(result, c.expected, 1e-9) << c.name;
    }
  }
}

TEST(LevelForce, ASaturatingNoteIsBroughtToTheTarget) {
  Probe probe{[](double f) { return 86 - 12 * std::exp(-2 * f); }};
  double result = levelForce(0.3, probe.loudness(0.3), probe.measure());
  EXPECT_NEAR(probe.loudness(result), kLoudnessTarget, kLoudnessTolerance + 0.02);  // within a grid step
}

TEST(LevelForce, AStringAtTheTargetKeepsItsForceAfterOneRender) {
  // Loudness over the target at the string's force; an off-grid force is snapped, which moves the
  // note by a few hundredths of a phon. Above about 0.9 N the first step's correction of a note just
  // inside the tolerance is more than half a grid step: it must not be taken, or levelling a levelled
  // document again would move it.
  const std::tuple<double, double, double> cases[] = {
      {0.35, -0.049, 0.35}, {0.35, 0, 0.35}, {0.35, 0.049, 0.35}, {0.3502, 0, 0.35}, {0.3498, 0.04, 0.35},
      {3, -0.049, 3}, {3, 0.049, 3}, {4.99, 0.04, 4.99}, {2.0049, 0.03, 2}};
  for (auto [force, over, kept] : cases) {
    double loudness = kLoudnessTarget + over;
    Probe probe{[loudness, force](double f) { return loudness + 20 * std::log10(f / force); }};
    EXPECT_EQ(levelForce(force, loudness, probe.measure()), kept) << force << " " << over;
    EXPECT_EQ(probe.calls, 1) << force << " " << over;
  }
}

}  // namespace
}  // namespace rellisk
