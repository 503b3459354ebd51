#include "ui/inspector_layout.h"

#include <gtest/gtest.h>

#include "ui/inspector_rows.h"

namespace rellisk {
namespace {

TEST(InspectorLayout, RowsOfShownGroupsWithAGapBetweenGroups) {
  // Playback only: rows 0 to 16 at the 26 px pitch below the 10 px margin.
  InspectorColumn playback = inspectorColumn(true, false, false, false, 1);
  EXPECT_EQ(playback.tops[0], 10);
  EXPECT_EQ(playback.tops[16], 10 + 16 * 26);
  EXPECT_EQ(playback.tops[17], -1);
  EXPECT_EQ(playback.content, 10 + 17 * 26 + 10);

  // A register without a string: the register group after a gap, then the note after another.
  InspectorColumn noString = inspectorColumn(true, true, false, false, 1);
  EXPECT_EQ(noString.tops[17], 10 + 17 * 26 + 8);
  EXPECT_EQ(noString.tops[28], 10 + 27 * 26 + 16);
  EXPECT_EQ(noString.tops[29], -1);

  // A string: its rows follow the register's, "Generate" last, its note one line further.
  InspectorColumn string = inspectorColumn(true, true, true, true, 1);
  EXPECT_EQ(string.tops[28], -1);
  EXPECT_EQ(string.tops[27], 10 + 27 * 26 + 16);
  EXPECT_EQ(string.tops[44], string.tops[27] + 16 * 26);
  EXPECT_EQ(string.noteTop, string.tops[44] + 26);
  EXPECT_EQ(string.content, string.noteTop + 26 + 10);
  EXPECT_EQ(inspectorColumn(true, true, true, false, 1).content, string.content - 26);

  InspectorColumn none = inspectorColumn(false, true, true, true, 1);
  EXPECT_EQ(none.tops[0], -1);
  EXPECT_EQ(none.noteTop, -1);
  EXPECT_EQ(inspectorColumn(true, false, false, false, 1.5).tops[1], 15 + 39);
}

TEST(InspectorLayout, ScrollingStaysWithinTheColumn) {
  const int content = 1300, visible = 800;  // 500 px below the fold
  struct Case {
    const char* what;
    int offset;
    int wheel;  // 0: no wheel
    int expected;
  };
  const Case wheel[] = {
      {"one notch down", 0, -120, 60},    {"up past the top", 30, 120, 0},   {"up at the top", 0, 120, 0},
      {"down past the end", 480, -120, 500}, {"down at the end", 500, -120, 500}, {"a half notch", 100, 60, 70},
  };
  for (const Case& c : wheel) EXPECT_EQ(scrollByWheel(c.offset, c.wheel, content, visible, 1), c.expected) << c.what;
  EXPECT_EQ(scrollByWheel(0, -120, content, visible, 2), 120);

  EXPECT_EQ(scrollBy(0, ScrollMove::lineDown, content, visible, 1), 20);
  EXPECT_EQ(scrollBy(10, ScrollMove::lineUp, content, visible, 1), 0);
  EXPECT_EQ(scrollBy(100, ScrollMove::pageDown, content, visible, 1), 500);
  EXPECT_EQ(scrollBy(400, ScrollMove::pageUp, content, visible, 1), 0);
  EXPECT_EQ(scrollBy(0, ScrollMove::bottom, content, visible, 1), 500);
  EXPECT_EQ(scrollBy(300, ScrollMove::top, content, visible, 1), 0);

  // A taller window, or a column that fits: the offset comes back within it.
  EXPECT_EQ(clampScroll(500, content, 1000), 300);
  EXPECT_EQ(clampScroll(500, 600, visible), 0);
  EXPECT_EQ(clampScroll(-60, content, visible), 0);
}

}  // namespace
}  // namespace rellisk
