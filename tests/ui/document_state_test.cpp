#include "ui/document_state.h"

#include <gtest/gtest.h>

#include <fstream>

#include "model/temperament.h"
#include "model/voicing.h"
#include "test_support/temp_folder.h"
#include "ui/fixture.h"
#include "ui/list_edits.h"
#include "ui/selection.h"

namespace rellisk {
namespace {

TEST(InstallDocument, SelectsTheFirstListedStringAndMarksAPresetModified) {
  for (bool withPath : {false, true}) {
    TestProgram t(std::nullopt);
    t.program.state.history.undo.push_back(Document{});
    t.program.keyboard.mouseKey = 3;
    std::optional<std::filesystem::path> path;
    if (withPath) path = "/music/Flemish.voicing";
    unsigned what = installDocument(t.program, twoRegisters(), path);
    EXPECT_EQ(what, kRefreshAll);
    EXPECT_EQ(t.program.state.modified, !withPath);
    EXPECT_EQ(t.program.state.savedCopy.has_value(), withPath);
    EXPECT_EQ(t.program.state.path, path.value_or(""));
    EXPECT_TRUE(t.program.state.history.undo.empty());
    EXPECT_EQ(t.program.selection.reg, 0);
    ASSERT_NE(selectedString(t.program), nullptr);
    EXPECT_EQ(selectedString(t.program)->name, "C4");  // the lowest key, though second in the register
    EXPECT_EQ(t.program.keyboard.firstKey, 60);
    EXPECT_EQ(t.program.keyboard.lastKey, 74);
  }
}

TEST(InstallDocument, AnEmptyDocumentSelectsNothing) {
  TestProgram t(Document{});
  EXPECT_EQ(t.program.selection.reg, -1);
  EXPECT_FALSE(t.program.selection.hasString);
  EXPECT_EQ(t.program.keyboard.firstKey, 36);
  EXPECT_EQ(t.program.keyboard.lastKey, 84);
}

TEST(DocumentChanged, EachKindRefreshesAndRendersWhatItMust) {
  constexpr unsigned render = kRenderRequested, lists = kRefreshLists | kRefreshButtons,
                     playback = kPlaybackPushed, inspector = kRefreshInspector;
  struct Case {
    unsigned kind;
    double duration;
    unsigned present, absent;
  };
  const Case cases[] = {
      {0, 3, kRefreshCaseView, render | lists | playback | inspector},
      {kChangePlayback, 3, playback | inspector | kRefreshCaseView, render | lists},
      {kChangeSound, 3, render | lists | playback | inspector, 0},
      {kChangeStructure, 3, render | lists | inspector, playback},
      {kChangeFields, 3, inspector | kRefreshCaseView, render | lists | playback},
      {kChangeStructure | kChangeFields, 3, render | lists | inspector, playback},
      {kChangeSound, 0, lists | playback, render},
  };
  for (const Case& c : cases) {
    TestProgram t;
    t.program.state.document->duration = c.duration;
    unsigned what = documentChanged(t.program, c.kind);
    EXPECT_EQ(what & c.present, c.present) << "kind " << c.kind;
    EXPECT_EQ(what & c.absent, 0u) << "kind " << c.kind;
    EXPECT_EQ(t.host.refreshed, what);
  }
}

TEST(DocumentChanged, TheTitleFollowsTheModifiedFlagAgainstTheSavedCopy) {
  TestProgram t(twoRegisters(), "/music/Flemish.voicing");
  ASSERT_FALSE(t.program.state.modified);
  ASSERT_TRUE(renameRegister(t.program, 0, "Lute"));
  EXPECT_TRUE(t.program.state.modified);
  EXPECT_TRUE(t.host.refreshed & kRefreshTitle);
  t.host.refreshed = 0;
  ASSERT_TRUE(renameRegister(t.program, 0, "Back"));
  EXPECT_FALSE(t.host.refreshed & kRefreshTitle);  // still modified: no new title
  ASSERT_TRUE(renameRegister(t.program, 0, "8' I"));
  EXPECT_FALSE(t.program.state.modified);
  EXPECT_TRUE(t.host.refreshed & kRefreshTitle);
}

TEST(UndoRedo, SwapTheDocumentAndReportEveryKindOfChange) {
  TestProgram t;
  beginUndoStep(t.program, 0);
  t.program.state.document->masterVolume = -3;
  documentChanged(t.program, kChangePlayback);
  t.host.refreshed = 0;
  ASSERT_TRUE(undo(t.program));
  EXPECT_EQ(t.doc().masterVolume, -10);
  EXPECT_EQ(t.host.refreshed & (kRenderRequested | kPlaybackPushed | kRefreshLists | kRefreshInspector),
            kRenderRequested | kPlaybackPushed | kRefreshLists | kRefreshInspector);
  EXPECT_FALSE(undo(t.program));
  ASSERT_TRUE(redo(t.program));
  EXPECT_EQ(t.doc().masterVolume, -3);
  EXPECT_FALSE(redo(t.program));
}

TEST(ConfirmDiscard, AsksOnlyForAModifiedDocumentAndProceedsAsAnswered) {
  TempFolder folder;
  struct Case {
    bool modified;
    Answer answer;
    bool saveTo;  // the Save As dialog gives a path (else it is cancelled)
    bool proceeds;
    bool saved;
  };
  const Case cases[] = {
      {false, Answer::cancel, false, true, false},  {true, Answer::cancel, true, false, false},
      {true, Answer::no, true, true, false},        {true, Answer::yes, true, true, true},
      {true, Answer::yes, false, false, false},
  };
  for (const Case& c : cases) {
    TestProgram t;
    t.program.state.modified = c.modified;
    t.host.answer = c.answer;
    std::filesystem::path target = folder.path() / "Saved.voicing";
    std::filesystem::remove(target);
    if (c.saveTo) t.host.savePath = target;
    EXPECT_EQ(confirmDiscard(t.program), c.proceeds);
    ASSERT_EQ(t.host.questions.size(), c.modified ? 1u : 0u);
    if (c.modified) {
      EXPECT_EQ(t.host.questions[0], "Save the changes to “Untitled”?");
    }
    EXPECT_EQ(std::filesystem::exists(target), c.saved);
  }
  TestProgram none(std::nullopt);
  EXPECT_TRUE(confirmDiscard(none.program));
}

TEST(ConfirmDiscard, NamesASavedDocumentByItsFileName) {
  TestProgram t(twoRegisters(), "/music/Flemish double.voicing");
  t.program.state.modified = true;
  EXPECT_EQ(discardQuestion(t.program), "Save the changes to “Flemish double.voicing”?");
}

TEST(SaveAndOpen, SavingMakesTheFileTheDocumentsPathAndOpeningItGivesTheInstrumentBack) {
  TempFolder folder;
  TestProgram t;
  t.host.savePath = folder.path() / "Mine.voicing";
  ASSERT_TRUE(saveDocument(t.program));  // untitled: asks like Save As
  ASSERT_EQ(t.host.proposed.size(), 1u);
  EXPECT_EQ(t.host.proposed[0], "Untitled.voicing");
  EXPECT_EQ(t.program.state.path, *t.host.savePath);
  EXPECT_FALSE(t.program.state.modified);
  EXPECT_TRUE(t.host.refreshed & kRefreshTitle);

  TestProgram reader(std::nullopt);
  ASSERT_TRUE(openDocumentFile(reader.program, *t.host.savePath));
  // The reader adds the case curves the file lacks; the instrument is the one saved.
  ASSERT_EQ(reader.doc().registers.size(), 2u);
  EXPECT_EQ(reader.doc().registers[1].name, "4'");
  EXPECT_EQ(reader.doc().registers[0].strings.size(), 3u);
  EXPECT_FALSE(reader.program.state.modified);
  EXPECT_EQ(reader.program.state.path, *t.host.savePath);
}

TEST(SaveAndOpen, FailuresWarnAndLeaveTheDocumentAsItWas) {
  TempFolder folder;
  TestProgram t;
  std::filesystem::path missing = folder.path() / "no such folder" / "x.voicing";
  EXPECT_FALSE(saveDocumentTo(t.program, missing));
  ASSERT_EQ(t.host.warnings.size(), 1u);
  EXPECT_EQ(t.host.warnings[0].rfind("Saving failed: ", 0), 0u) << t.host.warnings[0];
  EXPECT_TRUE(t.program.state.path.empty());
  EXPECT_TRUE(t.program.state.modified);

  std::filesystem::path broken = folder.path() / "broken.voicing";
  { std::ofstream(broken) << "{\"registers\": 4"; }
  Document before = *copyDocument(t.doc());
  EXPECT_FALSE(openDocumentFile(t.program, broken));
  ASSERT_EQ(t.host.warnings.size(), 2u);
  std::u8string name = broken.u8string();
  EXPECT_EQ(t.host.warnings[1].rfind("Rellisk: The document “" + std::string(name.begin(), name.end()) +
                                         "” could not be opened.\n\n",
                                     0),
            0u)
      << t.host.warnings[1];
  EXPECT_TRUE(documentsEqual(t.doc(), before));
  EXPECT_TRUE(t.program.state.modified);
}

TEST(Retune, IsOneUndoStepAndMovesTheKeyboardRange) {
  TestProgram t;
  ASSERT_TRUE(applyRetune(t.program, 466.16, kEqualTemperament));  // a semitone up: keys 61 to 75
  EXPECT_EQ(t.program.state.history.undo.size(), 1u);
  EXPECT_NEAR(t.doc().registers[0].strings[1].frequency, 466.16 * std::pow(2.0, -9 / 12.0), 1e-6);
  EXPECT_TRUE(t.host.refreshed & kRenderRequested);
  EXPECT_EQ(t.program.keyboard.firstKey, 60);  // 61 is black: the strip starts a key lower
  ASSERT_TRUE(undo(t.program));
  EXPECT_NEAR(t.doc().registers[0].strings[1].frequency, 415 * std::pow(2.0, -9 / 12.0), 1e-9);
}

}  // namespace
}  // namespace rellisk
