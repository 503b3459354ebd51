#include "ui/key_changes.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "settings/settings.h"
#include "test_support/temp_folder.h"

namespace rellisk {
namespace {

// A register with both spellings of G#/Ab on key 68, and D4 which has one.
Document twoSpellings() {
  Document doc;
  doc.registers.push_back(
      namedRegister("8'", 1, {keyString(62, "D4", 11), keyString(68, "G#4", 12), keyString(68, "Ab4", 13)}));
  return doc;
}

std::string sounding(const Document& doc) {
  std::string names;
  for (const InstrumentString& s : doc.registers[0].strings)
    if (s.isActive) names += std::string(names.empty() ? "" : " ") + std::string(s.name.view());
  return names;
}

class KeyChanges : public ::testing::Test {
 protected:
  void SetUp() override { resetSettings(); }
  void TearDown() override { resetSettings(); }
  unsigned change(KeySignature key, std::optional<std::u16string_view> source = std::nullopt) {
    return changeKey(p.program, history, key, source, {9, 5, 7}, appData.path());
  }
  TempFolder appData;
  KeyChangeHistory history;
  TestProgram p{twoSpellings()};
};

TEST_F(KeyChanges, AChangeIsSavedRecordedAndAppliedAsOneUndoStep) {
  ASSERT_EQ(sounding(p.doc()), "D4 G#4");
  size_t steps = p.program.state.history.undo.size();
  unsigned what = change({-3, false}, u"Keystation");
  EXPECT_EQ(sounding(p.doc()), "D4 Ab4");
  EXPECT_EQ(p.program.state.history.undo.size(), steps + 1);
  EXPECT_TRUE(what & kRefreshLists);  // reported as a change of which strings sound
  EXPECT_EQ(p.host.refreshed & (kRefreshLists | kRefreshSettings), kRefreshLists | kRefreshSettings);
  EXPECT_TRUE(p.program.state.modified);

  KeyChangesView view = keyChangesView(history, {currentSettings().sharps, currentSettings().isMinor});
  ASSERT_EQ(view.rows.size(), 1u);
  EXPECT_EQ(view.rows[0].time, "09:05:07");
  EXPECT_EQ(view.rows[0].key, "E\u266D major, 3\u266D");
  EXPECT_EQ(view.rows[0].source, "Keystation");
  EXPECT_EQ(view.selected, 10);
  resetSettings();
  loadSettings(appData.path());
  EXPECT_EQ(currentSettings().sharps, -3);

  // The same key again is recorded but changes nothing in the document.
  change({-3, false});
  EXPECT_EQ(p.program.state.history.undo.size(), steps + 1);
  EXPECT_EQ(keyChangesView(history, {-3, false}).rows[0].source, "Set here");

  ASSERT_TRUE(undo(p.program));
  EXPECT_EQ(sounding(p.doc()), "D4 G#4");
}

TEST_F(KeyChanges, SwitchingModeKeepsTheSharpsAndTheSpellings) {
  chooseKeyItem(p.program, history, 5, appData.path());  // 2 sharps
  KeyChangesView major = keyChangesView(history, {currentSettings().sharps, currentSettings().isMinor});
  EXPECT_EQ(major.keys[5], "D major, 2\u266F");
  std::string strings = sounding(p.doc());
  size_t steps = p.program.state.history.undo.size();

  EXPECT_EQ(chooseKeyMode(p.program, history, true, appData.path()), kRefreshSettings);  // the document is as it was
  KeyChangesView minor = keyChangesView(history, {currentSettings().sharps, currentSettings().isMinor});
  EXPECT_TRUE(minor.isMinor);
  EXPECT_EQ(minor.selected, 5);
  EXPECT_EQ(minor.rows[0].key, "B minor, 2\u266F");
  EXPECT_EQ(minor.keys[0], "A\u266F minor, 7\u266F");
  EXPECT_EQ(minor.strings, major.strings);
  EXPECT_EQ(minor.strings.rfind("Strings: ", 0), 0u);
  EXPECT_EQ(sounding(p.doc()), strings);
  EXPECT_EQ(p.program.state.history.undo.size(), steps);

  // The mode already current records nothing.
  chooseKeyMode(p.program, history, true, appData.path());
  EXPECT_EQ(history.entries.size(), 2u);
}

TEST_F(KeyChanges, TheHistoryKeepsTheNewestHundred) {
  for (int i = 0; i < 101; ++i) change({i % 15 - 7, false}, u"Keystation");
  ASSERT_EQ(history.entries.size(), kMaxKeyChanges);
  EXPECT_EQ(history.entries.front().key.sharps, 100 % 15 - 7);  // newest first
  EXPECT_EQ(history.entries.back().key.sharps, 1 % 15 - 7);     // the first change is gone
  EXPECT_EQ(keyChangesView(history, {}).rows.size(), kMaxKeyChanges);
}

TEST(KeyChangesWithoutDocument, OnlyTheSettingsAndHistoryChange) {
  resetSettings();
  TempFolder appData;
  TestProgram p{std::nullopt};
  KeyChangeHistory history;
  EXPECT_EQ(changeKey(p.program, history, {4, true}, std::nullopt, {}, appData.path()), kRefreshSettings);
  EXPECT_EQ(p.host.refreshed, kRefreshSettings);  // the tool windows show the new key
  EXPECT_EQ(currentSettings().sharps, 4);
  EXPECT_EQ(history.entries.size(), 1u);
  resetSettings();
}

}  // namespace
}  // namespace rellisk
