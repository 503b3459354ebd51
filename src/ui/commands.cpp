#include "ui/commands.h"

#include <algorithm>

#include "devices/recorder.h"
#include "model/text.h"
#include "play/voices.h"
#include "settings/settings.h"
#include "synth/opencl_device.h"
#include "ui/document_state.h"
#include "ui/keyboard.h"
#include "ui/list_edits.h"
#include "ui/preview_control.h"
#include "ui/program.h"
#include "ui/selection.h"

namespace rellisk {

namespace {

// Enabled rules.
bool always(const Program&, int) { return true; }
bool hasDocument(const Program& p, int) { return p.state.document.has_value(); }
bool canRevert(const Program& p, int) { return p.state.document && !p.state.path.empty() && p.state.modified; }
bool canUndo(const Program& p, int) { return !p.state.history.undo.empty(); }
bool canRedo(const Program& p, int) { return !p.state.history.redo.empty(); }
bool hasRegister(const Program& p, int) { return selectedRegister(p) != nullptr; }
bool hasString(const Program& p, int) { return selectedString(p) != nullptr; }
bool hasPreset(const Program& p, int n) { return n >= 0 && n < static_cast<int>(p.presets.size()); }

void show(Program& p, Panel panel) {
  if (p.host.show) p.host.show(p.host.user, panel);
}

// A command that opens a window is enabled only where the host has that window.
bool hostShows(const Program& p, Panel panel) {
  return p.host.show && (!p.host.canShow || p.host.canShow(p.host.user, panel));
}
template <Panel panel>
bool shows(const Program& p, int) {
  return hostShows(p, panel);
}
bool canNew(const Program& p, int) { return hostShows(p, Panel::newDocument); }
bool canRetune(const Program& p, int arg) { return hasRegister(p, arg) && hostShows(p, Panel::retuneRegister); }
bool canLevelRegister(const Program& p, int arg) { return hasRegister(p, arg) && hostShows(p, Panel::levelRegister); }
bool canLevelAll(const Program& p, int arg) { return hasDocument(p, arg) && hostShows(p, Panel::levelAll); }

// Handlers.
void newDocument(Program& p, int) {
  if (confirmDiscard(p)) show(p, Panel::newDocument);
}

void open(Program& p, int) {
  if (!confirmDiscard(p) || !p.host.chooseOpenPath) return;
  if (std::optional<std::filesystem::path> path = p.host.chooseOpenPath(p.host.user)) openDocumentFile(p, *path);
}

void openPresetCommand(Program& p, int n) {
  if (confirmDiscard(p)) openPreset(p, n);
}

void save(Program& p, int) { saveDocument(p); }
void saveAs(Program& p, int) { saveDocumentAs(p); }

void revert(Program& p, int) {
  if (p.host.askOkCancel &&
      p.host.askOkCancel(p.host.user, "Revert to the saved document? Your changes since are lost."))
    openDocumentFile(p, std::filesystem::path(p.state.path));
}

void toggleRecording(Program& p, int) {
  if (!p.recording) return;
  std::string message;
  if (tappedRecorder(*p.recording)) {
    if (!stopRecording(*p.recording, &message)) warn(p, "Recording failed", message);
  } else if (p.host.chooseRecordingPath) {
    std::optional<std::filesystem::path> path = p.host.chooseRecordingPath(p.host.user);
    if (path && !startRecording(*p.recording, *path, &message)) warn(p, "Recording failed", message);
  }
  refresh(p, kRefreshToolbar);
}

void exitProgram(Program& p, int) {
  if (p.host.close) p.host.close(p.host.user);
}

void undoCommand(Program& p, int) { undo(p); }
void redoCommand(Program& p, int) { redo(p); }

void playStringCommand(Program& p, int) { playString(p); }

void retune(Program& p, int) { show(p, Panel::retuneRegister); }

void allNotesOffCommand(Program& p, int) {
  if (p.engine) allNotesOff(*p.engine);
  clearKeyCounts(p.keyCounts);
  keyboardLetGo(p.keyboard);
  refresh(p, kRefreshKeyboard);
}

template <Panel panel>
void showPanel(Program& p, int) {
  show(p, panel);
}

void followKeyboardBox(Program& p, int checked) { p.view.followKeyboard = checked != 0; }

void sympatheticResonanceBox(Program& p, int checked) {
  beginUndoStep(p, 0);
  p.state.document->sympatheticResonanceEnabled = checked != 0;
  documentChanged(p, kChangePlayback);
}

void waveformBox(Program& p, int checked) {
  p.view.waveform = checked != 0;
  refresh(p, kRefreshLayout);
}

void inspectorBox(Program& p, int checked) {
  p.view.inspector = checked != 0;
  refresh(p, kRefreshLayout);
}

void chooseDevice(Program& p, int index) {
  if (index == currentOpenCLDevice()) return;
  std::string message;
  if (selectOpenCLDevice(index, &message)) {
    setOpenclDevice(openCLDeviceLabel(index));
    saveSettings();
    refresh(p, kRefreshStatus);
  } else {
    warn(p, "OpenCL", message);
    refresh(p, kRefreshToolbar);  // the list shows the current device again
  }
}

void openLink(Program& p, int) {
  if (p.host.openAddress) p.host.openAddress(p.host.user, kOpenCLRuntimeAddress);
}

// The inspector's button beside the soundboard: the window opens on the document's soundboard, where
// the Window menu keeps the last selection.
void showDocumentSoundboard(Program& p, int) {
  selectDocumentSoundboard(p.soundboards, p);
  show(p, Panel::soundboards);
}

void addRegisterButton(Program& p, int) { addRegister(p); }
void deleteRegisterButton(Program& p, int) { deleteRegister(p); }
void addStringButton(Program& p, int) { addString(p); }
void deleteStringButton(Program& p, int) { deleteString(p); }

constexpr Accelerator ctrl(char key) { return {static_cast<uint16_t>(key), true, false, false}; }

constexpr Command kCommands[] = {
    {kCmdNew, 1, Menu::file, false, "&New…\tCtrl+N", ctrl('N'), canNew, newDocument},
    {kCmdOpen, 1, Menu::file, false, "&Open…\tCtrl+O", ctrl('O'), always, open},
    {kCmdOpenPreset, kMaxPresets, Menu::file, false, "Open &Preset", {}, hasPreset, openPresetCommand},
    {kCmdSave, 1, Menu::file, true, "&Save\tCtrl+S", ctrl('S'), hasDocument, save},
    {kCmdSaveAs, 1, Menu::file, false, "Save &As…\tCtrl+Shift+S", {'S', true, true, false}, hasDocument, saveAs},
    {kCmdRevert, 1, Menu::file, false, "&Revert to Saved", {}, canRevert, revert},
    {kCmdRecord, 1, Menu::file, true, "Re&cord…", {}, always, toggleRecording},
    {kCmdExit, 1, Menu::file, true, "E&xit", {}, always, exitProgram},
    {kCmdUndo, 1, Menu::edit, false, "&Undo\tCtrl+Z", ctrl('Z'), canUndo, undoCommand},
    {kCmdRedo, 1, Menu::edit, false, "&Redo\tCtrl+Y", ctrl('Y'), canRedo, redoCommand},
    {kCmdPlayString, 1, Menu::voicing, false, "&Play String\tCtrl+P", ctrl('P'), hasString, playStringCommand},
    {kCmdLevelRegister, 1, Menu::voicing, true, "&Level Forces in Register\tCtrl+Alt+L", {'L', true, false, true},
     canLevelRegister, showPanel<Panel::levelRegister>},
    {kCmdLevelAll, 1, Menu::voicing, false, "Level Forces in &All Registers\tCtrl+Alt+Shift+L",
     {'L', true, true, true}, canLevelAll, showPanel<Panel::levelAll>},
    {kCmdRetune, 1, Menu::voicing, true, "&Retune Register…", {}, canRetune, retune},
    {kCmdAllNotesOff, 1, Menu::voicing, true, "All &Notes Off\tEsc", {kKeyEscape, false, false, false}, always,
     allNotesOffCommand},
    {kCmdKeyChanges, 1, Menu::window, false, "&Key Changes", {}, shows<Panel::keyChanges>, showPanel<Panel::keyChanges>},
    {kCmdEqualizer, 1, Menu::window, false, "&Equalizer", {}, shows<Panel::equalizer>, showPanel<Panel::equalizer>},
    {kCmdSoundboards, 1, Menu::window, false, "&Soundboards", {}, shows<Panel::soundboards>, showPanel<Panel::soundboards>},
    {kCmdMidiRouting, 1, Menu::window, false, "&MIDI Routing", {}, shows<Panel::midiRouting>, showPanel<Panel::midiRouting>},
    {kCmdAbout, 1, Menu::help, false, "&About Rellisk", {}, shows<Panel::about>, showPanel<Panel::about>},
    {kCmdDocumentSoundboard, 1, Menu::none, false, nullptr, {}, shows<Panel::soundboards>, showDocumentSoundboard},
    {kCtlRecord, 1, Menu::none, false, nullptr, {}, always, toggleRecording},
    {kCtlFollowKeyboard, 1, Menu::none, false, nullptr, {}, always, followKeyboardBox},
    {kCtlSympatheticResonance, 1, Menu::none, false, nullptr, {}, hasDocument, sympatheticResonanceBox},
    {kCtlWaveform, 1, Menu::none, false, nullptr, {}, always, waveformBox},
    {kCtlInspector, 1, Menu::none, false, nullptr, {}, always, inspectorBox},
    {kCtlOpenCLDevice, 1, Menu::none, false, nullptr, {}, always, chooseDevice},
    {kCtlOpenCLLink, 1, Menu::none, false, nullptr, {}, always, openLink},
    {kCtlAddRegister, 1, Menu::none, false, nullptr, {}, hasDocument, addRegisterButton},
    {kCtlDeleteRegister, 1, Menu::none, false, nullptr, {}, hasRegister, deleteRegisterButton},
    {kCtlAddString, 1, Menu::none, false, nullptr, {}, hasRegister, addStringButton},
    {kCtlDeleteString, 1, Menu::none, false, nullptr, {}, hasString, deleteStringButton},
};

// A command of one id takes the control's value; a range passes the offset within it.
int argumentFor(const Command& command, int id, int value) {
  return command.idCount > 1 ? id - command.id : value;
}

}  // namespace

std::span<const Command> commandTable() { return kCommands; }

const Command* findCommand(int id) {
  auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                         [&](const Command& c) { return id >= c.id && id < c.id + c.idCount; });
  return it == std::end(kCommands) ? nullptr : it;
}

bool commandEnabled(const Program& program, int id, int value) {
  const Command* command = findCommand(id);
  return command && command->enabled(program, argumentFor(*command, id, value));
}

bool dispatchCommand(Program& program, int id, int value) {
  const Command* command = findCommand(id);
  if (!command) return false;
  int arg = argumentFor(*command, id, value);
  if (!command->enabled(program, arg)) return false;
  command->run(program, arg);
  return true;
}

bool isRecording(const Program& program) { return program.recording && tappedRecorder(*program.recording); }

std::string menuText(const Program& program, const Command& command) {
  if (command.id == kCmdRecord && isRecording(program)) return "Stop Re&cording";
  return command.text ? command.text : "";
}

std::string recordButtonText(const Program& program) {
  return isRecording(program) ? "■ Stop Recording" : "● Record…";
}

std::string presetMenuName(const std::filesystem::path& preset) {
  std::u8string stem = preset.stem().u8string();
  return std::string(stem.begin(), stem.end());
}

const Command* commandForKey(const Program& program, std::string_view windowClass, const Accelerator& press) {
  constexpr std::string_view kEdit = "edit";
  const bool inEdit = windowClass.size() == kEdit.size() &&
                      std::equal(windowClass.begin(), windowClass.end(), kEdit.begin(),
                                 [](char a, char b) { return lowerAscii(a) == b; });
  if (inEdit) {
    const bool ownKey = press.ctrl && !press.alt && (press.key == 'Z' || press.key == 'Y');
    const bool held = program.keyboard.mouseKey >= 0 ||
                      std::any_of(program.keyCounts.begin(), program.keyCounts.end(),
                                  [](const std::atomic<int32_t>& c) { return c.load(std::memory_order_relaxed) > 0; });
    if (ownKey || (press.key == kKeyEscape && !held)) return nullptr;
  }
  for (const Command& command : kCommands) {
    const Accelerator& key = command.accelerator;
    if (key.key && key.key == press.key && key.ctrl == press.ctrl && key.shift == press.shift && key.alt == press.alt)
      return &command;
  }
  return nullptr;
}

}  // namespace rellisk
