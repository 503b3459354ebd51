#include "ui/midi_routing_window.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "settings/settings.h"
#include "test_support/temp_folder.h"

namespace rellisk {
namespace {

const std::string kDash = "\u2013";
const std::string kDot = "\u00B7";

// The texts of the row's Master column and its 16 channels.
std::vector<std::string> keyboardTexts(const RoutingRow& row) {
  std::vector<std::string> texts;
  for (int column = kRoutingMaster; column < kRoutingColumns; ++column) texts.push_back(routingCellText(row, column));
  return texts;
}

std::vector<std::string> expected(const std::string& master, const std::string& channel, const std::string& drums) {
  std::vector<std::string> texts{master};
  for (int i = 0; i < kMidiChannels; ++i) texts.push_back(i == kDrumChannel ? drums : channel);
  return texts;
}

class MidiRoutingWindow : public ::testing::Test {
 protected:
  void SetUp() override { resetSettings(); }
  void TearDown() override { resetSettings(); }
  TempFolder appData;
  TestProgram p{std::nullopt};
};

TEST_F(MidiRoutingWindow, ListsConnectedAndRememberedInputsByName) {
  setMasterKeyboard(u"old synth", 2);  // configured, since unplugged
  setMasterKeyboard(u"Keystation", 3);  // configured and connected
  std::vector<RoutingRow> rows =
      routingRows({{u"Keystation", false}, {u"Zebra", true}, {u"Alpha", false}}, {u"old synth"}, currentSettings());
  ASSERT_EQ(rows.size(), 4u);
  std::vector<std::string> names;
  for (const RoutingRow& row : rows) names.push_back(routingCellText(row, kRoutingInput));
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Keystation", "old synth", "Zebra"}));
  EXPECT_TRUE(rows[1].connected);
  EXPECT_FALSE(rows[2].connected);  // drawn grey
  EXPECT_EQ(routingCellText(rows[2], kRoutingMaster), "2");
  EXPECT_EQ(routingCellText(rows[2], kRoutingRelease), "\u2713");  // learnt before it was unplugged
  EXPECT_EQ(routingCellText(rows[3], kRoutingRelease), "\u2713");
  EXPECT_EQ(routingCellText(rows[0], kRoutingRelease), kDash);

  // Without a running MIDI input only the remembered ones are listed.
  rows = routingRows(nullptr, currentSettings());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[0].connected);
}

TEST_F(MidiRoutingWindow, CellsShowTheRoutingAndTheirMenusChangeIt) {
  RoutingRow row{u"Keys", true, false};
  EXPECT_EQ(keyboardTexts(row), expected("1", "1" + kDot, kDash));  // never configured

  std::vector<RoutingMenuItem> menu = *routingCellMenu(row, kRoutingFirstChannel + kDrumChannel);
  std::vector<std::string> texts;
  for (const RoutingMenuItem& item : menu) texts.push_back(item.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Master (1)", "", "None", "Keyboard 1", "Keyboard 2", "Keyboard 3"}));
  EXPECT_TRUE(menu[2].checked);  // channel 10 plays none
  EXPECT_FALSE(menu[0].checked);

  // Channel 10 set to follow its master writes the whole channel table.
  chooseRouting(p.program, row, kRoutingFirstChannel + kDrumChannel, menu[0].value, appData.path());
  EXPECT_EQ(keyboardTexts(row), expected("1", "1" + kDot, "1" + kDot));
  EXPECT_TRUE(p.host.refreshed & kRefreshSettings);  // the window's rows, and any other window of the settings
  resetSettings();
  loadSettings(appData.path());
  ASSERT_EQ(currentSettings().routingCount, 1);
  EXPECT_TRUE(currentSettings().routing[0].hasChannels);
  EXPECT_EQ(keyboardForChannel(u"Keys", kDrumChannel), 1);

  // A master of none makes every following channel "–·".
  menu = *routingCellMenu(row, kRoutingMaster);
  ASSERT_EQ(menu.size(), 4u);
  EXPECT_TRUE(menu[1].checked);
  EXPECT_EQ(menu[0].text, "None");
  chooseRouting(p.program, row, kRoutingMaster, menu[0].value, appData.path());
  EXPECT_EQ(keyboardTexts(row), expected(kDash, kDash + kDot, kDash + kDot));
  chooseRouting(p.program, row, kRoutingFirstChannel + 2, 3, appData.path());
  EXPECT_EQ(routingCellText(row, kRoutingFirstChannel + 2), "3");
  EXPECT_TRUE((*routingCellMenu(row, kRoutingFirstChannel + 2))[5].checked);

  EXPECT_FALSE(routingCellMenu(row, kRoutingInput));
  EXPECT_FALSE(routingCellMenu(row, kRoutingRelease));
  EXPECT_TRUE(p.host.warnings.empty());
}

}  // namespace
}  // namespace rellisk
