// Levelling the strings of a shipped preset on the real OpenCL device: each levelled string measured
// again reaches the target, the progress reads as the window shows it, stops keep what they must, and
// applying the results changes exactly the strings that moved.

#include "synth/levelling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/voicing.h"
#include "platform/platform.h"
#include "synth/loudness.h"
#include "synth/opencl_device.h"
#include "test_support/strings.h"

namespace rellisk {
namespace {

constexpr double kDuration = 0.5;  // s: covers the 0.4 s the loudness reads

class Levelling : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scanSoundboards(programFolder() / "soundboards", std::nullopt);
    std::string message;
    // The shipped preset holds every curve, so the document model's own reader gives it whole.
    JsonPtr root = readJsonFile(programFolder() / "presets" / "Flemish Double.voicing", &message);
    ASSERT_TRUE(root) << message;
    std::optional<ParsedVoicing> read = parseVoicing(*root, &message);
    ASSERT_TRUE(read) << message;
    flemish_ = new Document(std::move(read->document));
    flemish_->duration = kDuration;
  }
  static void TearDownTestSuite() {
    delete flemish_;
    flemish_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(ensureOpenCL(nullptr));
    const Soundboard* found = soundboardOrFirst(flemish_->soundboard.view());
    ASSERT_NE(found, nullptr);
    board = *found;
  }
  // The Flemish document with register 0 cut to `count` of its strings, spread from bass to treble,
  // and plucked alike at 1 N: the shipped forces are levelled already, so a search would keep them.
  static Document spread(int count) {
    Document document = *flemish_;
    std::vector<InstrumentString>& strings = document.registers[0].strings;
    std::vector<InstrumentString> kept;
    for (int i = 0; i < count; ++i) {
      kept.push_back(strings[i * (strings.size() - 1) / (count - 1)]);
      kept.back().force = 1;
    }
    strings = kept;
    return document;
  }
  Soundboard board;
  static Document* flemish_;
};

Document* Levelling::flemish_ = nullptr;

TEST_F(Levelling, EveryStringOfARegisterReachesTheTargetOrAForceLimit) {
  Document document = *flemish_;
  LevelJob job;
  makeLevelJob(job, document, {0}, board);
  const Register& reg = document.registers[0];
  ASSERT_EQ(job.items.size(), reg.strings.size());
  std::vector<std::string> shown, counts;
  levelStrings(job, {[&](std::string_view text) { shown.emplace_back(text); },
                     [&](int done, std::string_view text) {
                       EXPECT_EQ(done, static_cast<int>(counts.size()) + 1);
                       counts.emplace_back(text);
                     }});
  const std::string total = std::to_string(job.items.size());
  ASSERT_EQ(shown.size(), job.items.size());
  EXPECT_EQ(shown[0], std::string(reg.name.view()) + ": " + reg.strings[0].name.c_str());
  ASSERT_EQ(counts.size(), job.items.size());
  EXPECT_EQ(counts[0], "1 of " + total + " strings");
  EXPECT_EQ(counts.back(), total + " of " + total + " strings");
  EXPECT_EQ(job.done, static_cast<int>(job.items.size()));

  RenderContextPtr context(createRenderContext());
  for (size_t i = 0; i < job.items.size(); ++i) {
    const LevelItem& item = job.items[i];
    double force = job.results[i];
    PreviewRenderRef render = renderForLoudness(context.get(), item.string, force, kDuration, item.ramp, board);
    ASSERT_TRUE(render) << item.string.name.c_str();
    double loudness = render->value.loudness;
    bool atLimit = (force == kMinLevelForce && loudness > kLoudnessTarget) ||
                   (force == kMaxLevelForce && loudness < kLoudnessTarget);
    if (!atLimit) {
      EXPECT_NEAR(loudness, kLoudnessTarget, kLoudnessTolerance) << item.string.name.c_str() << " at " << force;
    }
  }
}

TEST_F(Levelling, AStopAfterTheFirstStringChangesOnlyThatString) {
  Document document = spread(3);
  LevelJob job;
  makeLevelJob(job, document, {0}, board);
  levelStrings(job, {nullptr, [&](int, std::string_view) { job.stop = true; }});
  EXPECT_EQ(job.done, 1);
  EXPECT_FALSE(std::isnan(job.results[0]));
  EXPECT_TRUE(std::isnan(job.results[1]) && std::isnan(job.results[2]));
  int undoSteps = 0;
  std::vector<Uuid> changed = applyLevelResults(document, job, [&] { ++undoSteps; });
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0], document.registers[0].strings[0].id);
  EXPECT_EQ(undoSteps, 1);
  EXPECT_EQ(document.registers[0].strings[0].force, job.results[0]);
  EXPECT_EQ(document.registers[0].strings[1].force, spread(3).registers[0].strings[1].force);
}

TEST_F(Levelling, AStopInsideASearchKeepsNoResultForThatString) {
  Document document = spread(3);
  LevelJob job;
  makeLevelJob(job, document, {0}, board);
  int started = 0;
  // The second string's search sees the stop at its first measure.
  levelStrings(job, {[&](std::string_view) { job.stop = ++started == 2; }, nullptr});
  EXPECT_EQ(started, 2);
  EXPECT_EQ(job.done, 1);
  EXPECT_FALSE(std::isnan(job.results[0]));
  EXPECT_TRUE(std::isnan(job.results[1]) && std::isnan(job.results[2]));
}

// Strings without a key or that cannot render are not levelled; each item carries its own seed.
TEST(LevelJob, ItemsAreTheKeyedRenderableStringsOfTheChosenRegisters) {
  Document document;
  document.duration = 2.5;
  for (int r = 0; r < 2; ++r) {
    Register reg;
    reg.name = r == 0 ? "8' back" : "4'";
    reg.rampScatter = 0.5;
    for (int s = 0; s < 4; ++s) {
      InstrumentString string = plainString(220 * (s + 1));
      string.id.bytes[0] = static_cast<uint8_t>(10 * r + s);
      reg.strings.push_back(string);
    }
    reg.strings[1].frequency = 0;  // no key
    reg.strings[2].length = 0;     // not renderable
    document.registers.push_back(reg);
  }
  Soundboard board;
  board.name = "test board";
  LevelJob job;
  makeLevelJob(job, document, {1, 7, -1}, board);
  ASSERT_EQ(job.items.size(), 2u);
  EXPECT_EQ(job.items[0].string.id, document.registers[1].strings[0].id);
  EXPECT_EQ(job.items[1].string.id, document.registers[1].strings[3].id);
  EXPECT_EQ(job.items[0].registerName, "4'");
  RampSettings shared = registerRampSettings(document.registers[1]);
  EXPECT_EQ(job.items[1].ramp.rampSeed, stringRampSettings(shared, job.items[1].string.id).rampSeed);
  EXPECT_NE(job.items[0].ramp.rampSeed, job.items[1].ramp.rampSeed);
  EXPECT_EQ(job.duration, 2.5);
  EXPECT_EQ(job.soundboard.name, "test board");
  ASSERT_EQ(job.results.size(), 2u);
  EXPECT_TRUE(std::isnan(job.results[0]) && std::isnan(job.results[1]));
}

TEST(LevelJob, ApplyingChangesOnlyStringsWhoseForceDiffers) {
  Document document;
  document.registers.resize(2);
  for (int i = 0; i < 3; ++i) {
    InstrumentString string = plainString();
    string.id.bytes[0] = static_cast<uint8_t>(i + 1);
    document.registers[i % 2].strings.push_back(string);
  }
  LevelJob job;
  makeLevelJob(job, document, {0, 1}, Soundboard{});
  ASSERT_EQ(job.items.size(), 3u);  // ids 1 and 3 in register 0, then 2
  job.results = {1.0, 1.37, NAN};   // unchanged, changed, not levelled
  int undoSteps = 0;
  std::vector<Uuid> changed = applyLevelResults(document, job, [&] { ++undoSteps; });
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].bytes[0], 3);
  EXPECT_EQ(document.registers[0].strings[1].force, 1.37);
  EXPECT_EQ(document.registers[0].strings[0].force, 1.0);
  EXPECT_EQ(document.registers[1].strings[0].force, 1.0);
  EXPECT_EQ(undoSteps, 1);

  // Nothing to level: the thread ends at once, and nothing changes.
  LevelJob empty;
  makeLevelJob(empty, document, {}, Soundboard{});
  int calls = 0;
  levelStrings(empty, {[&](std::string_view) { ++calls; }, [&](int, std::string_view) { ++calls; }});
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(applyLevelResults(document, empty, [&] { ++undoSteps; }).empty());
  EXPECT_EQ(undoSteps, 1);
}

}  // namespace
}  // namespace rellisk
