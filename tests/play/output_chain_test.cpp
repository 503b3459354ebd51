#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "play/output_chain.h"
#include "test_support/noise.h"

namespace rellisk {
namespace {

constexpr int32_t kFrames = 1024;

// The engine: a 1 kHz tone, overwriting whatever the arrays held.
void renderTone(void*, float* left, float* right, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    left[i] = static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * 1000 * i / 44100.0));
    right[i] = -left[i];
  }
}

// The preview: adds the noise it is given.
void addNoise(void* user, float* left, float* right, int32_t n) {
  const auto& noise = *static_cast<const std::vector<float>*>(user);
  for (int32_t i = 0; i < n; ++i) {
    left[i] += noise[i];
    right[i] += noise[i];
  }
}

struct Captured {
  std::vector<float> left, right;
};

void capture(void* sink, const float* left, const float* right, int32_t n) noexcept {
  auto& c = *static_cast<Captured*>(sink);
  c.left.insert(c.left.end(), left, left + n);
  c.right.insert(c.right.end(), right, right + n);
}

struct StageDeleter {
  void operator()(EqualizerStage* stage) const { destroyEqualizerStage(stage); }
};

std::unique_ptr<EqualizerStage, StageDeleter> treble() {
  std::unique_ptr<EqualizerStage, StageDeleter> stage(createEqualizerStage());
  float gains[kEqualizerBandCount] = {0, 0, 0, 0, 0, 12, 0, 0, 0, -6};
  designEqualizer(stage.get(), true, gains, kEqualizerBandCount, kEqualizerFrequencies);
  return stage;
}

struct Fixture {
  std::vector<float> noise = whiteNoise(kFrames, 1);
  std::unique_ptr<EqualizerStage, StageDeleter> equalizer = treble();
  Captured captured;
  RecordingTap tap;
  OutputChain chain{renderTone, nullptr, addNoise, &noise, equalizer.get(), &tap};
  std::vector<float> left = std::vector<float>(kFrames, 7.0f), right = left;
  Fixture() {
    tap.sink = &captured;
    tap.record = capture;
  }
  // Tone plus noise through an equalizer of its own: what the chain must hand out and record.
  void expected(std::vector<float>& l, std::vector<float>& r) {
    l.resize(kFrames);
    r.resize(kFrames);
    renderTone(nullptr, l.data(), r.data(), kFrames);
    addNoise(&noise, l.data(), r.data(), kFrames);
    processEqualizer(treble().get(), l.data(), r.data(), kFrames);
  }
};

// The preview is filtered with the instrument, and the recording hears what the device gets.
TEST(OutputChain, RunsEnginePreviewEqualizerThenTheRecordingTap) {
  Fixture f;
  runOutputChain(&f.chain, f.left.data(), f.right.data(), kFrames);
  std::vector<float> l, r;
  f.expected(l, r);
  EXPECT_EQ(f.left, l);
  EXPECT_EQ(f.right, r);
  EXPECT_EQ(f.captured.left, l);
  EXPECT_EQ(f.captured.right, r);
}

// While the window thread swaps the recorder the block is played but not recorded.
TEST(OutputChain, ABusyRecordingLockSkipsTheTapButNotTheSound) {
  Fixture f;
  {
    std::unique_lock swapping(f.tap.lock);
    std::thread audio([&] { runOutputChain(&f.chain, f.left.data(), f.right.data(), kFrames); });
    audio.join();
  }
  EXPECT_TRUE(f.captured.left.empty());
  std::vector<float> l, r;
  f.expected(l, r);
  EXPECT_EQ(f.left, l);
  EXPECT_EQ(f.right, r);
}

// With no engine, preview, equalizer or recording yet the device still gets silence.
TEST(OutputChain, WithNoStagesTheBlockIsSilence) {
  OutputChain chain;
  std::vector<float> left(64, 1.0f), right(64, -1.0f);
  runOutputChain(&chain, left.data(), right.data(), 64);
  EXPECT_EQ(left, std::vector<float>(64, 0.0f));
  EXPECT_EQ(right, std::vector<float>(64, 0.0f));
}

}  // namespace
}  // namespace rellisk
