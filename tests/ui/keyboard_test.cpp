#include "ui/keyboard.h"

#include <gtest/gtest.h>

#include "ui/commands.h"
#include "ui/fixture.h"

namespace rellisk {
namespace {

TEST(KeyboardRange, EndsOnWhiteKeysAroundTheDocumentsStrings) {
  struct Case {
    std::vector<int> keys;
    int first, last;
  };
  const Case cases[] = {
      {{30, 50}, 29, 50}, {{48, 82}, 48, 83}, {{60, 72}, 60, 72}, {{61}, 60, 62}, {{}, 36, 84},
  };
  for (const Case& c : cases) {
    Document doc;
    std::vector<InstrumentString> strings;
    for (int key : c.keys) strings.push_back(keyString(key, "", 1));
    InstrumentString keyless = keyString(10, "", 2);
    keyless.frequency = 0;  // on no key: left out
    strings.push_back(keyless);
    doc.registers.push_back(namedRegister("r", 1, strings));
    EXPECT_EQ(keyboardRange(&doc), std::make_pair(c.first, c.last)) << ::testing::PrintToString(c.keys);
  }
  EXPECT_EQ(keyboardRange(nullptr), std::make_pair(36, 84));
}

// C4 to C5: eight white keys, 100 px each at scale 1 and 150 px at scale 1.5 on a strip 96 px high
// times the scale.
struct Strip {
  double scale;
  int blackBottom;  // 62% of the height, whole pixels
};
const Strip kStrips[] = {{1.0, 59}, {1.5, 89}};

std::vector<KeyShape> strip(const Strip& s) {
  return keyboardLayout(60, 72, static_cast<int>(800 * s.scale), static_cast<int>(96 * s.scale), s.scale);
}

TEST(KeyboardLayout, WhiteKeysFirstSharingBordersThenBlackKeysCentredOnThem) {
  for (const Strip& s : kStrips) {
    std::vector<KeyShape> layout = strip(s);
    ASSERT_EQ(layout.size(), 13u);
    auto px = [&](int units) { return static_cast<int>(units * s.scale); };
    for (size_t i = 0; i < 8; ++i) ASSERT_FALSE(layout[i].black) << i;
    EXPECT_EQ(layout[0].key, 60);
    EXPECT_EQ(layout[1].rect.left, px(100));
    EXPECT_EQ(layout[0].rect.right, px(100) + 1);  // one past: neighbours share the border
    EXPECT_EQ(layout[7].rect.right, px(800) + 1);
    EXPECT_EQ(layout[8].key, 61);
    EXPECT_EQ(layout[8].rect.left, px(70));
    EXPECT_EQ(layout[8].rect.right, px(130));
    EXPECT_EQ(layout[8].rect.bottom, s.blackBottom);
    // C4 and C5 carry labels from 20 to 2 pixels (times the scale) above the bottom.
    EXPECT_TRUE(layout[0].hasLabel);
    EXPECT_TRUE(layout[7].hasLabel);
    EXPECT_FALSE(layout[1].hasLabel);
    EXPECT_EQ(layout[0].label.top, px(96) - px(20));
    EXPECT_EQ(layout[0].label.bottom, px(96) - px(2));
  }
  EXPECT_EQ(keyLabel(60), "C4");
  EXPECT_EQ(keyLabel(0), "C-1");
}

TEST(KeyboardHitTest, BlackKeysWinOverWhiteAndBordersGoToTheLowerKey) {
  for (const Strip& s : kStrips) {
    std::vector<KeyShape> layout = strip(s);
    auto px = [&](int units) { return static_cast<int>(units * s.scale); };
    int h = px(96);
    struct Case {
      int x, y;
      int key;  // -1: none
    };
    const Case cases[] = {
        {px(50), h / 2, 60},
        {px(70) - 1, 0, 60},          // just left of C#4
        {px(70), 0, 61},              // its left edge
        {px(130) - 1, s.blackBottom - 1, 61},
        {px(130), 0, 62},             // just right of it
        {px(100), s.blackBottom, 60},  // below the black key, on the shared border of C and D
        {px(100) + 1, s.blackBottom, 62},
        {px(300), h - 1, 64},          // E and F share a border with no black key between
        {px(300) + 1, h - 1, 65},
        {px(800), 0, 72},              // the last key's extra pixel
        {px(800) + 1, 0, -1},
        {px(50), h, -1},
        {-1, 0, -1},
    };
    for (const Case& c : cases) {
      std::optional<KeyHit> hit = keyAt(layout, c.x, c.y);
      EXPECT_EQ(hit ? hit->key : -1, c.key) << "scale " << s.scale << " at " << c.x << "," << c.y;
    }
  }
}

TEST(KeyboardHitTest, VelocityRunsFrom30AtTheTopTo127AtTheBottomOfEachKey) {
  for (const Strip& s : kStrips) {
    std::vector<KeyShape> layout = strip(s);
    int h = static_cast<int>(96 * s.scale);
    EXPECT_EQ(keyAt(layout, 10, 0)->velocity, 30);
    EXPECT_EQ(keyAt(layout, 10, h - 1)->velocity, 127);
    EXPECT_EQ(keyAt(layout, static_cast<int>(100 * s.scale), s.blackBottom - 1)->velocity, 127);
    int middle = keyAt(layout, 10, (h - 1) / 2)->velocity;
    EXPECT_NEAR(middle, 30 + 97 / 2, 1);
  }
}

TEST(KeyboardLook, HeldKeysLightAndTheSelectedStringsKeyShowsWhenNotHeld) {
  KeyCounts counts{};
  clearKeyCounts(counts);
  counts[62] = 1;
  KeyShape white{60, false, {}, false, {}}, black{61, true, {}, false, {}}, heldByMidi{62, false, {}, false, {}};
  EXPECT_EQ(keyLook(white, counts, -1, -1), KeyLook::white);
  EXPECT_EQ(keyLook(black, counts, -1, -1), KeyLook::black);
  EXPECT_EQ(keyLook(heldByMidi, counts, -1, 62), KeyLook::held);
  EXPECT_EQ(keyLook(black, counts, 61, 61), KeyLook::held);
  EXPECT_EQ(keyLook(white, counts, -1, 60), KeyLook::selectedString);
}

TEST(KeyboardMouse, DraggingPlaysOneKeyAtATimeAndLeavingTheStripReleases) {
  TestProgram t;
  t.program.view.followKeyboard = true;
  std::vector<KeyShape> layout = keyboardLayout(60, 72, 800, 96, 1);
  EXPECT_TRUE(keyboardPress(t.program, layout, 150, 90) & kRefreshKeyboard);
  EXPECT_EQ(t.program.keyboard.mouseKey, 62);
  EXPECT_EQ(selectedString(t.program)->name, "D4");  // Follow Keyboard
  EXPECT_EQ(keyboardDrag(t.program, layout, 160, 90), 0u);  // the same key: nothing
  keyboardDrag(t.program, layout, 250, 90);
  EXPECT_EQ(t.program.keyboard.mouseKey, 64);
  EXPECT_EQ(selectedStringKey(t.program), 64);
  keyboardDrag(t.program, layout, 250, 200);  // off the strip
  EXPECT_EQ(t.program.keyboard.mouseKey, -1);
  keyboardDrag(t.program, layout, 50, 10);
  EXPECT_EQ(t.program.keyboard.mouseKey, 60);
  EXPECT_TRUE(keyboardCaptureLost(t.program) & kRefreshKeyboard);
  EXPECT_EQ(t.program.keyboard.mouseKey, -1);
}

TEST(KeyboardMouse, AllNotesOffLetsGoOfTheMousesKeyUntilTheNextPress) {
  TestProgram t;
  std::vector<KeyShape> layout = keyboardLayout(60, 72, 800, 96, 1);
  keyboardPress(t.program, layout, 150, 90);
  ASSERT_EQ(t.program.keyboard.mouseKey, 62);
  ASSERT_TRUE(dispatchCommand(t.program, commandForKey(t.program, "RelliskPiano", {kKeyEscape})->id));
  EXPECT_EQ(t.program.keyboard.mouseKey, -1);
  KeyCounts none{};
  clearKeyCounts(none);
  EXPECT_EQ(keyLook(layout[1], none, t.program.keyboard.mouseKey, -1), KeyLook::white);  // no longer lit
  // The button is still down: dragging on plays nothing, not even the key under the pointer.
  EXPECT_EQ(keyboardDrag(t.program, layout, 160, 90), 0u);
  EXPECT_EQ(keyboardDrag(t.program, layout, 250, 90), 0u);
  EXPECT_EQ(t.program.keyboard.mouseKey, -1);
  keyboardCaptureLost(t.program);
  keyboardPress(t.program, layout, 250, 90);
  EXPECT_EQ(t.program.keyboard.mouseKey, 64);
}

TEST(KeyboardLayout, CsAreLabelledOnlyWhereTheLabelFitsBetweenTheOutlines) {
  // Labels 14 px wide ("C-1" 21): a white key needs 17 px, its outlines and a pixel clear of each.
  auto width = [](const std::string& label) { return label.size() == 2 ? 14 : 21; };
  struct Case {
    int first, last, width;
    std::vector<int> labelled;
  };
  const Case cases[] = {
      {60, 72, 8 * 17, {60, 72}},  // 17 px keys
      {60, 72, 8 * 16, {}},        // 16 px: every label would touch an outline
      {0, 12, 8 * 23, {12}},       // "C-1" needs 24 px
      {0, 12, 8 * 24, {0, 12}},
  };
  for (const Case& c : cases) {
    std::vector<int> labelled;
    for (const KeyShape& shape : keyboardLayout(c.first, c.last, c.width, 96, 1, width))
      if (shape.hasLabel) labelled.push_back(shape.key);
    EXPECT_EQ(labelled, c.labelled) << c.first << " at " << c.width << " px";
  }
}

}  // namespace
}  // namespace rellisk
