#pragma once
// The program's state as the window thread holds it: the document with its path, saved copy and
// undo history, the selection of register and string, the view flags, and the objects the commands
// reach (engine, equalizer stage, recording tap), all passed in by their owner. What only a window can
// do (ask a question, pick a file, repaint, open another window) goes through the host's table of
// functions, which the Win32 side fills and the tests fake.
//
// Threads: window thread only, except the shared key counts (the MIDI thread writes them).

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/document.h"
#include "ui/document_change.h"
#include "ui/keyboard.h"
#include "ui/soundboards_window.h"
#include "ui/undo.h"

namespace rellisk {

struct Synth;
struct EqualizerStage;
struct RecordingTap;
struct PreviewPlayer;

enum class Answer { yes, no, cancel };

// Windows that other parts of the program provide; the host opens them.
enum class Panel {
  newDocument, retuneRegister, keyChanges, equalizer, soundboards, midiRouting, about,
  levelRegister, levelAll,  // the "Level Forces" progress window over the selected or every register
};

// Each function may be null: a question then gets the answer that loses nothing (cancel), a file
// choice none, and the rest do nothing.
struct WindowHost {
  void* user = nullptr;
  Answer (*askYesNoCancel)(void* user, const std::string& question) = nullptr;
  bool (*askOkCancel)(void* user, const std::string& question) = nullptr;
  void (*warn)(void* user, const std::string& title, const std::string& text) = nullptr;
  std::optional<std::filesystem::path> (*chooseOpenPath)(void* user) = nullptr;
  // `proposed` is the document's path or "Untitled.voicing".
  std::optional<std::filesystem::path> (*chooseSavePath)(void* user, const std::filesystem::path& proposed) = nullptr;
  std::optional<std::filesystem::path> (*chooseRecordingPath)(void* user) = nullptr;
  void (*refresh)(void* user, RefreshKinds what) = nullptr;
  void (*show)(void* user, Panel panel) = nullptr;
  // Whether `show` has that window; null: it has every one.
  bool (*canShow)(void* user, Panel panel) = nullptr;
  void (*openAddress)(void* user, const std::string& address) = nullptr;
  void (*close)(void* user) = nullptr;
};

struct DocumentState {
  std::optional<Document> document;  // none: no document is open
  std::filesystem::path path;        // empty for a document never saved
  std::optional<Document> savedCopy;
  bool modified = false;
  UndoHistory history;
};

struct Selection {
  int reg = -1;  // register index, -1 for none
  bool hasString = false;
  Uuid stringId;
};

struct ViewFlags {
  bool followKeyboard = false;
  bool waveform = true;
  bool inspector = true;
};

struct Program {
  DocumentState state;
  Selection selection;
  ViewFlags view;
  KeyboardState keyboard;
  KeyCounts keyCounts;
  std::vector<std::filesystem::path> presets;  // sorted, at most 64
  bool openclFailed = false;                   // OpenCL did not start: nothing renders
  Synth* engine = nullptr;                     // none: nothing plays or renders
  EqualizerStage* equalizer = nullptr;
  RecordingTap* recording = nullptr;
  PreviewPlayer* preview = nullptr;            // none: no string preview
  bool playWhenGenerated = false;              // "Generate" plays its render once it arrives
  SoundboardsWindow soundboards;               // the Soundboards window's selection, kept while it is closed
  WindowHost host;
};

// Passes `what` to the host's refresh and returns it.
RefreshKinds refresh(Program& program, RefreshKinds what);
void warn(Program& program, const std::string& title, const std::string& text);

// The selected register and string, or null.
Register* selectedRegister(Program& program);
const Register* selectedRegister(const Program& program);
const InstrumentString* selectedString(const Program& program);

}  // namespace rellisk
