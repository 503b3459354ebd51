// The audio callback as the program assembles it, every stage running: the engine with its room and
// noises, the string preview, the equalizer and a recording. Over the whole callback it allocates and
// frees nothing, whatever each stage does.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "devices/recorder.h"
#include "play/engine_fixture.h"
#include "play/equalizer.h"
#include "play/output_chain.h"
#include "play/preview_player.h"
#include "play/random.h"
#include "test_support/allocation_counter.h"
#include "test_support/temp_folder.h"

namespace rellisk {
namespace {

TEST(AllocationCounter, CountsTheAlignedForms) {
  struct alignas(64) Line {
    float x[16];
  };
  const long before = countedAllocations.load();
  allocationCountingArmed = true;
  Line* volatile one = new Line;  // volatile, so that the pair is not optimised away
  delete one;
  Line* volatile three = new Line[3];
  delete[] three;
  allocationCountingArmed = false;
  EXPECT_EQ(countedAllocations.load() - before, 4);
}

void renderEngine(void* engine, float* left, float* right, int32_t n) {
  renderBlock(*static_cast<Synth*>(engine), left, right, n);
}

// A preview made here: half a second of a decaying 220 Hz tone.
PreviewResult previewOf(const InstrumentString& string) {
  PreviewRender render = madePreviewRender(string, kTestDuration, 22050);
  PreviewResult result;
  result.render.reset(makeShared<PreviewRender>(std::move(render)));
  return result;
}

struct StageDeleter {
  void operator()(EqualizerStage* stage) const { destroyEqualizerStage(stage); }
};

struct AudioCallbackTest : EngineTest {};

TEST_F(AudioCallbackTest, AllocatesNothingWithEveryStageRunning) {
  setReverb(*engine, true, -6);
  setPluckNoise(*engine, true, -19);
  setReleaseNoise(*engine, true, -20, -10);
  setDamperNoise(*engine, true, -20);
  setSympatheticResonance(*engine, true, -10);
  const Register reg = testRegister(4);
  render({reg});

  PreviewPlayerPtr preview(createPreviewPlayer([](void*, PreviewResult) {}, nullptr));
  ASSERT_TRUE(preview);
  previewReceive(*preview, previewOf(reg.strings[0]));
  previewSelect(*preview, true, reg.strings[0].id);

  std::unique_ptr<EqualizerStage, StageDeleter> equalizer(createEqualizerStage());
  const float gains[kEqualizerBandCount] = {3, 0, 0, 0, -4, 0, 0, 6, 0, -2};
  designEqualizer(equalizer.get(), true, gains, kEqualizerBandCount, kEqualizerFrequencies);

  TempFolder folder;
  const std::filesystem::path take = folder.path() / "take.wav";
  RecordingTap tap;
  std::string message;
  ASSERT_TRUE(startRecording(tap, take, &message)) << message;

  OutputChain chain{renderEngine, engine.get(), previewMix, preview.get(), equalizer.get(), &tap};
  constexpr int32_t kBlock = 256;
  constexpr int kBlocks = 800;  // within the recorder's ring, so that every frame is written
  std::vector<float> left(kBlock), right(kBlock);
  RandomState random;
  const long before = countedAllocations.load();
  for (int step = 0; step < kBlocks; ++step) {
    // The window and MIDI threads' side, between hand-overs.
    int key = 60 + static_cast<int>(4 * uniform(random));
    if (step % 8 == 0) noteOn(*engine, key, 1 + static_cast<int>(126 * uniform(random)), 1);
    if (step % 8 == 4) noteOff(*engine, key, 64, 1);
    if (step % 100 == 0) previewPlay(*preview, 0.001, -6, true, -12, step % 200 == 0, -19);
    allocationCountingArmed = true;
    runOutputChain(&chain, left.data(), right.data(), kBlock);
    allocationCountingArmed = false;
  }
  EXPECT_EQ(countedAllocations.load() - before, 0) << "over " << kBlocks << " hand-overs";
  ASSERT_TRUE(stopRecording(tap, &message)) << message;
  // The tap ran throughout: 6 bytes a frame after the 44-byte header.
  EXPECT_EQ(std::filesystem::file_size(take), 44u + 6u * kBlock * kBlocks);
  EXPECT_EQ(nonFiniteSampleCount(*engine), 0);
}

}  // namespace
}  // namespace rellisk
