#include "ui/commands.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "devices/recorder.h"
#include "model/voicing.h"
#include "play/output_chain.h"
#include "test_support/temp_folder.h"
#include "ui/fixture.h"

namespace rellisk {
namespace {

TEST(CommandTable, IdsAndMenuTextsAreUniqueAndTheMenusReadInOrder) {
  std::set<int> ids;
  std::set<std::string> texts;
  std::map<Menu, std::vector<std::string>> menus;
  for (const Command& c : commandTable()) {
    for (int id = c.id; id < c.id + c.idCount; ++id) EXPECT_TRUE(ids.insert(id).second) << id;
    EXPECT_EQ(findCommand(c.id), &c);
    EXPECT_EQ(c.text != nullptr, c.menu != Menu::none) << c.id;
    if (!c.text) continue;
    EXPECT_TRUE(texts.insert(c.text).second) << c.text;
    menus[c.menu].push_back((c.separatorBefore ? "-" : "") + std::to_string(c.id) + " " + c.text);
  }
  const std::map<Menu, std::vector<std::string>> expected = {
      {Menu::file,
       {"1000 &New…\tCtrl+N", "1001 &Open…\tCtrl+O", "2000 Open &Preset", "-1002 &Save\tCtrl+S",
        "1003 Save &As…\tCtrl+Shift+S", "1004 &Revert to Saved", "-1005 Re&cord…", "-1006 E&xit"}},
      {Menu::edit, {"1007 &Undo\tCtrl+Z", "1008 &Redo\tCtrl+Y"}},
      {Menu::voicing,
       {"1012 &Play String\tCtrl+P", "-1009 &Level Forces in Register\tCtrl+Alt+L",
        "1010 Level Forces in &All Registers\tCtrl+Alt+Shift+L", "-1011 &Retune Register…",
        "-1013 All &Notes Off\tEsc"}},
      {Menu::window, {"1015 &Key Changes", "1014 &Equalizer", "1016 &Soundboards", "1017 &MIDI Routing"}},
      {Menu::help, {"1019 &About Rellisk"}},
  };
  EXPECT_EQ(menus, expected);
  EXPECT_EQ(findCommand(2063)->id, kCmdOpenPreset);
  EXPECT_EQ(findCommand(2064), nullptr);
}

TEST(CommandTable, AcceleratorsAreTheTenOfTheMenuTexts) {
  struct Key {
    int id;
    Accelerator keys;
  };
  const Key expected[] = {
      {kCmdNew, {'N', true, false, false}},          {kCmdOpen, {'O', true, false, false}},
      {kCmdSave, {'S', true, false, false}},         {kCmdSaveAs, {'S', true, true, false}},
      {kCmdUndo, {'Z', true, false, false}},         {kCmdRedo, {'Y', true, false, false}},
      {kCmdPlayString, {'P', true, false, false}},   {kCmdLevelRegister, {'L', true, false, true}},
      {kCmdLevelAll, {'L', true, true, true}},       {kCmdAllNotesOff, {kKeyEscape, false, false, false}},
  };
  size_t withKeys = 0;
  for (const Command& c : commandTable()) withKeys += c.accelerator.key != 0;
  EXPECT_EQ(withKeys, std::size(expected));
  for (const Key& k : expected) {
    const Accelerator& a = findCommand(k.id)->accelerator;
    EXPECT_EQ(std::tie(a.key, a.ctrl, a.shift, a.alt), std::tie(k.keys.key, k.keys.ctrl, k.keys.shift, k.keys.alt))
        << k.id;
  }
}

TEST(CommandTable, EnabledRulesFollowTheProgramState) {
  enum State { noDocument, untitled, savedUnmodified, savedModified, registerOnly, withHistory };
  auto make = [](State state) {
    auto t = std::make_unique<TestProgram>(state == noDocument ? std::nullopt : std::optional(twoRegisters()),
                                           state == savedUnmodified || state == savedModified
                                               ? std::optional<std::filesystem::path>("/x/a.voicing")
                                               : std::nullopt);
    if (state == savedModified) t->program.state.modified = true;
    if (state == registerOnly) t->program.selection.hasString = false;
    if (state == withHistory) {
      t->program.state.history.undo.emplace_back();
      t->program.state.history.redo.emplace_back();
    }
    t->program.presets = {"/p/One.voicing"};
    return t;
  };
  struct Case {
    int id;
    std::vector<State> enabledIn;
  };
  const std::vector<State> all = {noDocument, untitled, savedUnmodified, savedModified, registerOnly, withHistory};
  const std::vector<State> documents = {untitled, savedUnmodified, savedModified, registerOnly, withHistory};
  const std::vector<State> strings = {untitled, savedUnmodified, savedModified, withHistory};
  const Case cases[] = {
      {kCmdNew, all},
      {kCmdSave, documents},
      {kCmdSaveAs, documents},
      {kCmdRevert, {savedModified}},
      {kCmdUndo, {withHistory}},
      {kCmdRedo, {withHistory}},
      {kCmdLevelRegister, documents},
      {kCmdRetune, documents},
      {kCmdLevelAll, documents},
      {kCmdPlayString, strings},
      {kCtlDeleteString, strings},
      {kCtlAddString, documents},
      {kCtlAddRegister, documents},
      {kCmdOpenPreset, all},
      {kCmdOpenPreset + 1, {}},
      {kCmdAllNotesOff, all},
  };
  for (State state : all) {
    auto t = make(state);
    for (const Case& c : cases) {
      bool expected = std::find(c.enabledIn.begin(), c.enabledIn.end(), state) != c.enabledIn.end();
      EXPECT_EQ(commandEnabled(t->program, c.id), expected) << "command " << c.id << " in state " << state;
    }
  }
}

TEST(Dispatch, ReachesEachCommandsOwnHandler) {
  struct Case {
    int id;
    int value;
    std::vector<Panel> shown;
    int closed;
    size_t addresses;
  };
  const Case cases[] = {
      {kCmdKeyChanges, 0, {Panel::keyChanges}, 0, 0},   {kCmdEqualizer, 0, {Panel::equalizer}, 0, 0},
      {kCmdSoundboards, 0, {Panel::soundboards}, 0, 0}, {kCmdMidiRouting, 0, {Panel::midiRouting}, 0, 0},
      {kCmdDocumentSoundboard, 0, {Panel::soundboards}, 0, 0},
      {kCmdAbout, 0, {Panel::about}, 0, 0},             {kCmdRetune, 0, {Panel::retuneRegister}, 0, 0},
      {kCmdNew, 0, {Panel::newDocument}, 0, 0},         {kCmdExit, 0, {}, 1, 0},
      {kCtlOpenCLLink, 0, {}, 0, 1},
  };
  for (const Case& c : cases) {
    TestProgram t(twoRegisters(), "/x/a.voicing");
    EXPECT_TRUE(dispatchCommand(t.program, c.id, c.value)) << c.id;
    EXPECT_EQ(t.host.shown, c.shown) << c.id;
    EXPECT_EQ(t.host.closed, c.closed) << c.id;
    EXPECT_EQ(t.host.addresses.size(), c.addresses) << c.id;
  }
  TestProgram t;
  EXPECT_FALSE(dispatchCommand(t.program, 1018));
  EXPECT_FALSE(dispatchCommand(t.program, kCmdUndo));  // disabled: nothing to undo

  EXPECT_TRUE(dispatchCommand(t.program, kCtlWaveform, 0));
  EXPECT_TRUE(dispatchCommand(t.program, kCtlFollowKeyboard, 1));
  EXPECT_FALSE(t.program.view.waveform);
  EXPECT_TRUE(t.program.view.followKeyboard);
  EXPECT_TRUE(t.host.refreshed & kRefreshLayout);

  t.program.keyCounts[60] = 2;
  EXPECT_TRUE(dispatchCommand(t.program, kCmdAllNotesOff));
  EXPECT_EQ(t.program.keyCounts[60], 0);

  EXPECT_TRUE(dispatchCommand(t.program, kCtlSympatheticResonance, 0));
  EXPECT_FALSE(t.doc().sympatheticResonanceEnabled);
  EXPECT_TRUE(t.host.refreshed & kPlaybackPushed);
  EXPECT_TRUE(dispatchCommand(t.program, kCmdUndo));
  EXPECT_TRUE(t.doc().sympatheticResonanceEnabled);
}

TEST(Dispatch, CommandsThatDropTheDocumentAskFirst) {
  TempFolder folder;
  Document preset = twoRegisters();
  preset.registers[0].name = "From preset";
  std::string message;
  ASSERT_TRUE(writeVoicing(preset, folder.path() / "Second.voicing", &message)) << message;

  for (Answer answer : {Answer::cancel, Answer::no}) {
    TestProgram t;  // untitled, so modified
    t.program.presets = {folder.path() / "First.voicing", folder.path() / "Second.voicing"};
    t.host.answer = answer;
    t.host.openPath = folder.path() / "Second.voicing";
    for (int id : std::initializer_list<int>{kCmdNew, kCmdOpen, kCmdOpenPreset + 1}) {
      t.host.questions.clear();
      dispatchCommand(t.program, id);
      EXPECT_EQ(t.host.questions.size(), 1u) << id;
      bool opened = t.doc().registers[0].name == "From preset";
      EXPECT_EQ(opened, answer == Answer::no && id != kCmdNew) << id;
      t.program.state.document->registers[0].name = "8' I";
      t.program.state.modified = true;
    }
    EXPECT_EQ(t.host.shown.size(), answer == Answer::no ? 1u : 0u);
  }
}

TEST(Dispatch, RecordStartsAndStopsARecordingAndTheTextsFollow) {
  TempFolder folder;
  RecordingTap tap;
  TestProgram t;
  t.program.recording = &tap;
  const Command& menuItem = *findCommand(kCmdRecord);
  EXPECT_EQ(recordButtonText(t.program), "● Record…");

  EXPECT_TRUE(dispatchCommand(t.program, kCtlRecord));  // the dialog is cancelled
  EXPECT_FALSE(isRecording(t.program));
  EXPECT_EQ(recordButtonText(t.program), "● Record…");

  t.host.recordingPath = folder.path() / "Take.wav";
  EXPECT_TRUE(dispatchCommand(t.program, kCmdRecord));
  EXPECT_EQ(recordButtonText(t.program), "■ Stop Recording");
  EXPECT_EQ(menuText(t.program, menuItem), "Stop Re&cording");
  EXPECT_TRUE(dispatchCommand(t.program, kCtlRecord));
  EXPECT_FALSE(isRecording(t.program));
  EXPECT_EQ(menuText(t.program, menuItem), "Re&cord…");
  EXPECT_EQ(std::filesystem::file_size(*t.host.recordingPath), 44u);
  EXPECT_TRUE(t.host.warnings.empty());

  t.host.recordingPath = folder.path() / "missing" / "Take.wav";
  EXPECT_TRUE(dispatchCommand(t.program, kCmdRecord));
  ASSERT_EQ(t.host.warnings.size(), 1u);
  EXPECT_EQ(t.host.warnings[0], "Recording failed: The file could not be opened for writing.");
  EXPECT_FALSE(isRecording(t.program));
}

TEST(Accelerators, KeysGiveTheirCommandsWithExactModifiersAndEditFieldsKeepTheirOwn) {
  struct Case {
    const char* windowClass;
    Accelerator press;
    bool mouseHolds;
    int command;  // 0: none
  };
  const Case cases[] = {
      {"SysListView32", {kKeyEscape, false, false, false}, false, kCmdAllNotesOff},
      {"RelliskPiano", {kKeyEscape, false, false, false}, true, kCmdAllNotesOff},
      {"SysListView32", {'P', true, false, false}, true, kCmdPlayString},  // the mouse holds a key
      {"SysListView32", {'P', false, false, false}, false, 0},
      {"SysListView32", {'S', true, false, false}, false, kCmdSave},
      {"SysListView32", {'S', true, true, false}, false, kCmdSaveAs},
      {"SysListView32", {'L', true, false, true}, false, kCmdLevelRegister},
      {"SysListView32", {'L', true, true, true}, false, kCmdLevelAll},
      {"SysListView32", {'L', true, false, false}, false, 0},
      {"SysListView32", {'Z', true, false, false}, false, kCmdUndo},
      {"Edit", {'Z', true, false, false}, false, 0},
      {"EDIT", {'Y', true, false, false}, false, 0},
      {"edit", {'S', true, false, false}, false, kCmdSave},
      {"Edit", {kKeyEscape, false, false, false}, false, 0},  // the box throws its text away
      {"Edit", {kKeyEscape, false, false, false}, true, kCmdAllNotesOff},
      {"RichEdit", {'Z', true, false, false}, false, kCmdUndo},
  };
  for (const Case& c : cases) {
    TestProgram t;
    if (c.mouseHolds) keyboardPress(t.program, keyboardLayout(60, 72, 800, 96, 1), 50, 50);
    const Command* command = commandForKey(t.program, c.windowClass, c.press);
    EXPECT_EQ(command ? command->id : 0, c.command) << c.windowClass << " " << c.press.key;
  }
  TestProgram t;
  t.program.keyCounts[60] = 1;  // held from MIDI
  EXPECT_EQ(commandForKey(t.program, "Edit", {kKeyEscape, false, false, false}), findCommand(kCmdAllNotesOff));
}

TEST(Dispatch, CommandsThatOpenAWindowAreEnabledOnlyWhereTheHostHasIt) {
  const int windows[] = {kCmdKeyChanges, kCmdEqualizer, kCmdSoundboards, kCmdMidiRouting, kCmdDocumentSoundboard,
                         kCmdAbout,      kCmdNew,       kCmdRetune,      kCmdLevelRegister, kCmdLevelAll};
  TestProgram t;
  for (int id : windows) EXPECT_TRUE(commandEnabled(t.program, id)) << id;
  // A host without the tool windows: their menu items are greyed and do nothing.
  t.program.host.canShow = [](void*, Panel panel) {
    return panel != Panel::keyChanges && panel != Panel::equalizer && panel != Panel::soundboards &&
           panel != Panel::midiRouting;
  };
  for (int id : windows) {
    bool tool = id == kCmdKeyChanges || id == kCmdEqualizer || id == kCmdSoundboards || id == kCmdMidiRouting ||
                id == kCmdDocumentSoundboard;
    EXPECT_EQ(commandEnabled(t.program, id), !tool) << id;
    if (tool) {
      EXPECT_FALSE(dispatchCommand(t.program, id)) << id;
    }
  }
  EXPECT_TRUE(t.host.shown.empty());
  t.program.host.show = nullptr;  // no windows at all
  for (int id : windows) EXPECT_FALSE(commandEnabled(t.program, id)) << id;
}

TEST(Dispatch, TheInspectorsSoundboardButtonOpensOnTheDocumentsSoundboard) {
  TestProgram t;
  t.program.state.document->soundboard = "rellisk.b";
  t.program.soundboards.selected = "rellisk.a";
  EXPECT_TRUE(dispatchCommand(t.program, kCmdSoundboards));
  EXPECT_EQ(t.program.soundboards.selected, "rellisk.a");  // the Window menu keeps the last selection
  EXPECT_TRUE(dispatchCommand(t.program, kCmdDocumentSoundboard));
  EXPECT_EQ(t.program.soundboards.selected, "rellisk.b");
  EXPECT_EQ(t.host.shown, (std::vector<Panel>{Panel::soundboards, Panel::soundboards}));
}

TEST(PresetMenu, ShowsFileNamesWithoutExtension) {
  EXPECT_EQ(presetMenuName("/opt/Rellisk/presets/Flemish single.voicing"), "Flemish single");
}

}  // namespace
}  // namespace rellisk
