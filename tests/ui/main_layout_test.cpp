#include "ui/main_layout.h"

#include <gtest/gtest.h>

namespace rellisk {
namespace {

int right(const PlaceRect& r) { return r.x + r.width; }
int bottom(const PlaceRect& r) { return r.y + r.height; }

TEST(MainLayout, PanelsFillTheMiddleAsTheViewFlagsSay) {
  struct Case {
    double scale;
    bool waveform, inspector;
  };
  for (const Case& c : {Case{1, true, true}, Case{1, false, true}, Case{1, true, false}, Case{1.5, true, true}}) {
    LayoutInputs in;
    in.width = static_cast<int>(1400 * c.scale);
    in.height = static_cast<int>(860 * c.scale);
    in.statusHeight = 22;
    in.scale = c.scale;
    in.waveform = c.waveform;
    in.inspector = c.inspector;
    MainLayout layout = mainLayout(in);
    const int m = static_cast<int>(8 * c.scale + 0.5);
    const PlaceRect& keys = at(layout, Place::keyboard);
    const PlaceRect& caseView = at(layout, Place::caseView);
    const PlaceRect& inspector = at(layout, Place::inspector);
    // The keyboard is 96 units high just above the status bar, under the case view.
    EXPECT_EQ(keys.height, static_cast<int>(96 * c.scale + 0.5));
    EXPECT_EQ(bottom(keys), in.height - in.statusHeight - m);
    EXPECT_LT(bottom(caseView), keys.y);
    EXPECT_EQ(at(layout, Place::waveform).shown, c.waveform);
    if (c.waveform) {
      EXPECT_LT(bottom(at(layout, Place::waveform)), caseView.y);
    }
    // The middle reaches the inspector, or the right margin without it.
    EXPECT_EQ(inspector.shown, c.inspector);
    EXPECT_EQ(right(keys), c.inspector ? inspector.x - m : in.width - m);
    EXPECT_EQ(right(inspector), in.width - m);
    // The left column: the register list gets 30% of what the two lists share.
    const PlaceRect& registers = at(layout, Place::registerList);
    const PlaceRect& strings = at(layout, Place::stringList);
    EXPECT_NEAR(registers.height, 0.3 * (registers.height + strings.height), 1);
    EXPECT_LT(bottom(at(layout, Place::addRegister)), at(layout, Place::stringsLabel).y + 1);
    EXPECT_LE(bottom(at(layout, Place::addString)), in.height - in.statusHeight);
    // The progress bar sits at the right edge of the toolbar row, clear of the device list.
    EXPECT_EQ(right(at(layout, Place::progress)), in.width - m);
    EXPECT_LT(right(at(layout, Place::openclList)), at(layout, Place::progress).x);
  }
}

TEST(MainLayout, TheLinkTakesTheDeviceListsPlaceWithoutOpenCL) {
  LayoutInputs in{1400, 860, 22, 1, false, true, true};
  MainLayout layout = mainLayout(in);
  EXPECT_FALSE(at(layout, Place::openclLabel).shown);
  EXPECT_FALSE(at(layout, Place::openclList).shown);
  EXPECT_TRUE(at(layout, Place::openclLink).shown);
  EXPECT_EQ(at(layout, Place::openclLink).x, at(layout, Place::openclLabel).x);
}

TEST(StatusParts, EndAtTheirShareOfTheWidth) {
  EXPECT_EQ(statusPartEdges(1000), (std::array<int, 4>{340, 580, 800, -1}));
}

}  // namespace
}  // namespace rellisk
