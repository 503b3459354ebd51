#pragma once
// Every number the windows share with the rest of the program and with the checks that drive them:
// the commands, the controls of each window, and the application messages other threads post. The
// Wine checks read them from here (through their native oracle) rather than repeating numbers.

#include <span>

namespace rellisk {

enum CommandId : int {
  kCmdNew = 1000,
  kCmdOpen = 1001,
  kCmdSave = 1002,
  kCmdSaveAs = 1003,
  kCmdRevert = 1004,
  kCmdRecord = 1005,
  kCmdExit = 1006,
  kCmdUndo = 1007,
  kCmdRedo = 1008,
  kCmdLevelRegister = 1009,
  kCmdLevelAll = 1010,
  kCmdRetune = 1011,
  kCmdPlayString = 1012,
  kCmdAllNotesOff = 1013,
  kCmdEqualizer = 1014,
  kCmdKeyChanges = 1015,
  kCmdSoundboards = 1016,
  kCmdMidiRouting = 1017,
  kCmdAbout = 1019,
  kCmdDocumentSoundboard = 1020,  // the Soundboards window on the document's soundboard (the inspector's "…")
  kCmdOpenPreset = 2000,  // 2000 + n for preset n
  // Controls of the main window that run commands: they send their own identifiers.
  kCtlAddRegister = 102,
  kCtlDeleteRegister = 103,
  kCtlAddString = 104,
  kCtlDeleteString = 105,
  kCtlRecord = 110,
  kCtlFollowKeyboard = 111,
  kCtlSympatheticResonance = 112,
  kCtlWaveform = 113,
  kCtlInspector = 114,
  kCtlOpenCLDevice = 115,
  kCtlOpenCLLink = 116,
};

// The main window's other children.
enum MainControl : int {
  kRegisterList = 100,
  kStringList = 101,
  kKeyboardControl = 107,
  kStatusControl = 109,
  kRegistersLabel = 117,
  kStringsLabel = 118,
  kProgressControl = 119,
  kOpenCLLabel = 120,
  kCaseViewControl = 121,  // the case view pane; its buttons carry their command numbers
};

// The inspector numbers its controls in a block per row: kInspectorIdBase + row × kInspectorIdsPerRow
// + the part.
inline constexpr int kInspectorIdBase = 3000;
inline constexpr int kInspectorIdsPerRow = 8;
enum InspectorPart : int { kPartLabel, kPartControl, kPartUnit, kPartExtra, kPartExtra2 };
inline constexpr int inspectorId(int row, InspectorPart part) {
  return kInspectorIdBase + row * kInspectorIdsPerRow + part;
}

// The modal dialogs' controls (their confirming button is the system's IDOK).
enum DialogControl : int {
  kDlgList = 200,         // the presets
  kDlgDescription = 201,  // the chosen preset's description
  kDlgEdit = 202,         // a prompt's answer
  kDlgA4 = 203,           // Retune's pitch of A4
  kDlgTemperaments = 204,
  kDlgPreview = 205,      // what Retune would do
  kDlgLink = 206,         // About's address
};

// The Level Forces window's controls.
enum LevellingControl : int { kLevelBar = 300, kLevelCurrent = 301, kLevelCount = 302 };

// The Equalizer window's controls; band i's value label, slider and band label are their first + i.
enum EqualizerControl : int {
  kEqualizerList = 400,
  kEqualizerSave = 401,
  kEqualizerDelete = 402,
  kEqualizerOn = 403,
  kEqualizerFlat = 404,
  kEqualizerValueLabel = 410,
  kEqualizerSlider = 420,
  kEqualizerBandLabel = 430,
};

// The MIDI Routing window's controls.
enum RoutingControl : int { kRoutingList = 500, kRoutingHelp = 501 };

// The Key Changes window's controls.
enum KeysControl : int { kKeysSignature = 600, kKeysMajor = 601, kKeysMinor = 602, kKeysStrings = 603, kKeysHistory = 604 };

// The Soundboards window's controls.
enum SoundboardsControl : int {
  kBoardsList = 620,
  kBoardsImport = 621,
  kBoardsDelete = 622,
  kBoardsDuplicate = 623,
  kBoardsExport = 624,
  kBoardsNameLabel = 625,
  kBoardsName = 626,
  kBoardsIdentifier = 627,
  kBoardsLevels = 628,
  kBoardsResonances = 629,
};

// Application messages, offset by WM_APP. Those up to kAppMidiKey go to the main window from other
// threads; the rest to the window named.
enum AppMessage : int {
  kAppRenderStatus = 1,   // none
  kAppKeySignature = 2,   // none: the MIDI key signatures wait in the main window's mailbox
  kAppMidiInputs = 3,     // none
  kAppKeysHeld = 4,       // none
  kAppPreviewResult = 5,  // none: the results wait in the main window's mailbox
  kAppMidiKey = 6,        // first: the key
  kAppLevellingProgress = 100,  // Level Forces: its reports wait in its mailbox
  kAppLevellingDone = 101,      // Level Forces: the run ended
};

struct NamedId {
  const char* name;
  int value;
};

// Every number above by a name the checks use.
std::span<const NamedId> namedIds();

}  // namespace rellisk
