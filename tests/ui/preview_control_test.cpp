// The main window's use of the string preview, with results made here instead of by the service:
// a levelled force lands on the string as one undo step (and none when it is already the force), and
// Play String starts and stops the selected string's note.

#include "ui/preview_control.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"
#include "ui/selection.h"

namespace rellisk {
namespace {

PreviewResult resultFor(const InstrumentString& string, bool level, double force) {
  PreviewRender render;
  render.string = string;
  render.duration = 1;
  render.samples.samples.reset(new float[2 * 4410]());
  render.samples.count = 4410;
  for (int i = 0; i < 4410; ++i) render.samples.left()[i] = static_cast<float>(0.5 * std::sin(i * 0.1));
  PreviewResult result;
  result.level = level;
  result.render.reset(makeShared<PreviewRender>(std::move(render)));
  result.force = force;
  return result;
}

struct PreviewControlTest : ::testing::Test {
  PreviewPlayerPtr player{createPreviewPlayer([](void*, PreviewResult) {}, nullptr)};
  TestProgram test;
  void SetUp() override {
    ASSERT_TRUE(player);
    test.program.preview = player.get();
    pickRegister(test.program, 0);  // the player follows the selection from here on
  }
  const InstrumentString& selected() { return *selectedString(test.program); }
};

TEST_F(PreviewControlTest, LevelledForceIsOneUndoStepOnlyWhenItDiffers) {
  const double before = selected().force;
  struct Case {
    double force;
    bool changes;
  } cases[] = {{before, false}, {before + 0.25, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.force);
    size_t steps = test.program.state.history.undo.size();
    receivePreview(test.program, resultFor(selected(), true, c.force));
    EXPECT_DOUBLE_EQ(selected().force, c.force);
    EXPECT_EQ(test.program.state.history.undo.size(), steps + (c.changes ? 1 : 0));
  }
  ASSERT_TRUE(undo(test.program));
  EXPECT_DOUBLE_EQ(selected().force, before);
}

TEST_F(PreviewControlTest, PlayStringStartsAndStopsTheSelectedNote) {
  EXPECT_EQ(playString(test.program) & kPreviewStarted, 0u) << "nothing to play before a render arrives";
  receivePreview(test.program, resultFor(selected(), false, NAN));
  EXPECT_NE(playString(test.program) & kPreviewStarted, 0u);
  EXPECT_TRUE(previewIsPlaying(*player));
  EXPECT_EQ(playString(test.program) & kPreviewStarted, 0u);
  EXPECT_FALSE(previewIsPlaying(*player));
  EXPECT_TRUE(previewOutdated(test.program)) << "a render made without a soundboard is not the string's own";
}

TEST_F(PreviewControlTest, GeneratedRenderPlaysOnArrival) {
  test.program.playWhenGenerated = true;
  unsigned what = receivePreview(test.program, resultFor(selected(), false, NAN));
  EXPECT_NE(what & kPreviewStarted, 0u);
  EXPECT_FALSE(test.program.playWhenGenerated);
}

}  // namespace
}  // namespace rellisk
