#include "ui/equalizer_window.h"

#include <gtest/gtest.h>

#include <fstream>

#include "fixture.h"
#include "play/equalizer.h"
#include "settings/settings.h"
#include "test_support/temp_folder.h"

namespace rellisk {
namespace {

TEST(EqualizerSlider, PositionsAndGainsMeetEveryTenthOfADecibel) {
  struct Case {
    int position;
    const char* shown;
  } cases[] = {{0, "12.0"}, {240, "-12.0"}, {125, "-0.5"}, {120, "0.0"}, {1, "11.9"}, {239, "-11.9"}};
  for (const Case& c : cases) EXPECT_EQ(gainText(sliderGain(c.position)), c.shown) << c.position;
  for (int position = 0; position <= kEqualizerSliderMax; ++position)
    EXPECT_EQ(sliderPosition(sliderGain(position)), position);
  // Gains outside the scale stop at its ends.
  EXPECT_EQ(sliderPosition(20), 0);
  EXPECT_EQ(sliderPosition(-20), kEqualizerSliderMax);

  std::vector<std::string> labels;
  for (int band = 0; band < kEqualizerBands; ++band) labels.push_back(bandLabel(band));
  EXPECT_EQ(labels, (std::vector<std::string>{"31", "63", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"}));
}

class EqualizerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSettings();
    p.program.equalizer = stage;
  }
  void TearDown() override {
    destroyEqualizerStage(stage);
    resetSettings();
  }
  std::filesystem::path file() const { return appData.path() / "Rellisk" / "Settings.json"; }
  std::optional<EqualizerPreset> savedPreset(const char* name) {
    resetSettings();
    loadSettings(appData.path());
    return findPreset(name);
  }

  TempFolder appData;
  EqualizerStage* stage = createEqualizerStage();
  TestProgram p{std::nullopt};
};

TEST_F(EqualizerWindow, ListsCustomThenPresetsAndFollowsTheChoice) {
  EqualizerView view = equalizerView(currentSettings());
  EXPECT_EQ(view.items, std::vector<std::string>{"Custom"});
  EXPECT_EQ(view.selected, 0);
  EXPECT_FALSE(view.canDelete);

  moveEqualizerSlider(p.program, 2, 100);  // +2 dB at 125 Hz
  saveEqualizerPreset(p.program, "Warm", appData.path());
  moveEqualizerSlider(p.program, 2, 120);
  saveEqualizerPreset(p.program, "Bright", appData.path());
  view = equalizerView(currentSettings());
  EXPECT_EQ(view.items, (std::vector<std::string>{"Custom", "Bright", "Warm"}));
  EXPECT_EQ(view.selected, 1);
  EXPECT_TRUE(view.canDelete);
  // The inspector and the windows that show the settings follow.
  EXPECT_EQ(p.host.refreshed & (kRefreshInspector | kRefreshSettings), kRefreshInspector | kRefreshSettings);

  chooseEqualizerItem(p.program, 2, appData.path());
  view = equalizerView(currentSettings());
  EXPECT_EQ(view.selected, 2);
  EXPECT_EQ(view.values[2], "2.0");
  EXPECT_EQ(view.positions[2], 100);
  EXPECT_TRUE(stage->design.active);  // the output chain has the preset's gains

  // Dragging a slider of the chosen preset turns the choice to "Custom"; the preset keeps its gains
  // until it is saved again under its name.
  moveEqualizerSlider(p.program, 2, 110);
  EXPECT_EQ(equalizerView(currentSettings()).selected, 0);
  EXPECT_EQ(findPreset("Warm")->gains[2], 2.0f);
  saveEqualizerPreset(p.program, "Warm", appData.path());
  EXPECT_EQ(findPreset("Warm")->gains[2], 1.0f);
  EXPECT_EQ(currentSettings().presetCount, 2);

  chooseEqualizerItem(p.program, 0, appData.path());  // "Custom" changes nothing
  EXPECT_EQ(currentSettings().preset, "Warm");

  deleteEqualizerPreset(p.program, appData.path());
  view = equalizerView(currentSettings());
  EXPECT_EQ(view.items, (std::vector<std::string>{"Custom", "Bright"}));
  EXPECT_EQ(view.selected, 0);
  EXPECT_FALSE(savedPreset("Warm"));
  EXPECT_TRUE(savedPreset("Bright"));
}

TEST_F(EqualizerWindow, FlatAndOffLeaveThePresetsAlone) {
  moveEqualizerSlider(p.program, 0, 60);
  saveEqualizerPreset(p.program, "Boom", appData.path());
  int version = stage->version;

  flattenEqualizer(p.program, appData.path());
  EqualizerView view = equalizerView(currentSettings());
  EXPECT_EQ(view.selected, 0);
  EXPECT_EQ(view.values[0], "0.0");
  EXPECT_EQ(findPreset("Boom")->gains[0], 6.0f);
  EXPECT_GT(stage->version, version);
  EXPECT_FALSE(stage->design.active);  // flat: not run at all

  chooseEqualizerItem(p.program, 1, appData.path());
  switchEqualizer(p.program, false, appData.path());
  view = equalizerView(currentSettings());
  EXPECT_FALSE(view.on);
  EXPECT_FALSE(view.bandsEnabled);
  EXPECT_EQ(view.selected, 1);
  EXPECT_TRUE(view.canDelete);
  EXPECT_FALSE(stage->design.active);
  resetSettings();
  loadSettings(appData.path());
  EXPECT_FALSE(currentSettings().isEnabled);
}

TEST_F(EqualizerWindow, ASliderIsHeardAtOnceAndSavedWhenReleased) {
  moveEqualizerSlider(p.program, 9, 0);
  EXPECT_TRUE(stage->design.active);
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(p.host.refreshed, 0u);  // nothing refreshed under the hand that drags
  endEqualizerSlider(p.program, appData.path());
  EXPECT_EQ(p.host.refreshed & (kRefreshInspector | kRefreshSettings), kRefreshInspector | kRefreshSettings);
  resetSettings();
  loadSettings(appData.path());
  EXPECT_EQ(currentSettings().gains[9], 12.0f);
}

TEST_F(EqualizerWindow, AFailedSaveIsToldAndKeepsTheChange) {
  std::ofstream(appData.path() / "Rellisk") << "not a folder";
  saveEqualizerPreset(p.program, "Warm", appData.path());
  ASSERT_EQ(p.host.warnings.size(), 1u);
  EXPECT_EQ(p.host.warnings[0].rfind("Rellisk: The settings could not be saved. ", 0), 0u) << p.host.warnings[0];
  EXPECT_TRUE(findPreset("Warm"));
}

}  // namespace
}  // namespace rellisk
