// The shipped soundboards and presets as heard, on the real OpenCL device. The boards' resonances
// colour the whole compass a little rather than lifting the odd key whose fundamental lands on a
// narrow peak, which would make that key stand out of an unlevelled register. The presets' forces are
// levelled on their own boards, so that a change of the physics or of a board that leaves them stale
// fails here.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/soundboard.h"
#include "model/voicing.h"
#include "platform/platform.h"
#include "synth/levelling.h"
#include "synth/loudness.h"
#include "synth/opencl_device.h"

namespace rellisk {
namespace {

// Long enough for the 0.4 s the loudness reads.
constexpr double kDuration = 0.5;

std::optional<Document> shippedPreset(const std::filesystem::path& path) {
  std::string message;
  JsonPtr root = readJsonFile(path, &message);
  std::optional<ParsedVoicing> read;
  if (root) read = parseVoicing(*root, &message);
  EXPECT_TRUE(read) << path << ": " << message;
  if (!read) return std::nullopt;
  return std::move(read->document);
}

// The loudness of every string of the chosen registers on `board`, plucked at `force` or, without
// one, at its own.
std::vector<double> loudness(const Document& document, const std::vector<int>& registers, const Soundboard& board,
                             std::optional<double> force = std::nullopt) {
  LevelJob job;
  makeLevelJob(job, document, registers, board);
  RenderContextPtr context(createRenderContext());
  std::vector<double> phon;
  for (const LevelItem& item : job.items) {
    PreviewRenderRef render =
        renderForLoudness(context.get(), item.string, force.value_or(item.string.force), kDuration, item.ramp, board);
    phon.push_back(render ? render->value.loudness : NAN);
  }
  return phon;
}

TEST(BuiltInSoundboards, LiftNoKeyAloneOnAResonance) {
  ASSERT_TRUE(ensureOpenCL(nullptr));
  std::string message;
  std::optional<Document> flemish = shippedPreset(programFolder() / "presets" / "Flemish Double.voicing");
  ASSERT_TRUE(flemish);
  const std::vector<std::filesystem::path> files = listFiles(programFolder() / "soundboards", "*.soundboard");
  ASSERT_FALSE(files.empty());
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::optional<Soundboard> board = readSoundboard(file, &message);
    ASSERT_TRUE(board) << message;
    Soundboard plain = *board;
    plain.resonanceCount = 0;
    std::vector<double> with = loudness(*flemish, {0}, *board, 1.0);
    std::vector<double> without = loudness(*flemish, {0}, plain, 1.0);
    ASSERT_EQ(with.size(), 56u);
    // What the resonances add to each key, against what they add to the keys either side of it.
    std::vector<double> lift;
    for (size_t i = 0; i < with.size(); ++i) lift.push_back(with[i] - without[i]);
    double largest = 0;
    for (size_t i = 1; i + 1 < lift.size(); ++i) {
      EXPECT_LT(std::abs(lift[i] - (lift[i - 1] + lift[i + 1]) / 2), 0.5)
          << flemish->registers[0].strings[i].name.c_str() << " gains " << lift[i] << " phon, its neighbours "
          << lift[i - 1] << " and " << lift[i + 1];
      largest = std::max(largest, lift[i]);
    }
    // And they are still heard.
    EXPECT_GT(largest, 0.25);
  }
}

TEST(ShippedPresets, EveryStringSpeaksAtTheCommonLoudnessOnItsBoard) {
  ASSERT_TRUE(ensureOpenCL(nullptr));
  scanSoundboards(programFolder() / "soundboards", std::nullopt);
  const std::vector<std::filesystem::path> files = listFiles(programFolder() / "presets", "*.voicing");
  ASSERT_FALSE(files.empty());
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::optional<Document> document = shippedPreset(file);
    ASSERT_TRUE(document);
    const Soundboard* board = findSoundboard(document->soundboard.view());
    ASSERT_NE(board, nullptr);
    std::vector<int> registers;
    for (int r = 0; r < static_cast<int>(document->registers.size()); ++r) registers.push_back(r);
    LevelJob job;
    makeLevelJob(job, *document, registers, *board);
    std::vector<double> phon = loudness(*document, registers, *board);
    ASSERT_EQ(phon.size(), job.items.size());
    for (size_t i = 0; i < phon.size(); ++i) {
      const InstrumentString& string = job.items[i].string;
      // The treble of a 4' cannot reach the target within the largest force.
      if (string.force == kMaxLevelForce && phon[i] < kLoudnessTarget) continue;
      EXPECT_NEAR(phon[i], kLoudnessTarget, kLoudnessTolerance)
          << job.items[i].registerName.c_str() << " " << string.name.c_str() << " at " << string.force << " N";
    }
  }
}

}  // namespace
}  // namespace rellisk
