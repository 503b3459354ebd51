#pragma once
// The Win32 side of the program: the one record that start-up fills, with the views registered on
// it (view.h), and the functions the files of this folder share. The logic lives in src/ui; these
// files only translate between it and the window system.
//
// Threads: window thread, except where noted (the notify functions, the MIDI record's poster and
// the preview mailbox's post).

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <array>
#include <atomic>
#include <span>
#include <string>
#include <vector>

#include "devices/audio_output.h"
#include "devices/midi_input.h"
#include "play/output_chain.h"
#include "play/preview_player.h"
#include "ui/key_changes.h"
#include "ui/keyboard.h"
#include "ui/mailbox.h"
#include "ui/program.h"
#include "ui/selection.h"
#include "ui/shell_messages.h"
#include "ui/status_text.h"
#include "ui/win32/view.h"

namespace rellisk {

inline constexpr wchar_t kMainClass[] = L"RelliskWindow";
inline constexpr wchar_t kPianoClass[] = L"RelliskPiano";
inline constexpr UINT_PTR kStatusTimer = 1;
inline constexpr UINT_PTR kPreviewTimer = 2;  // the play cursor, every 30 ms while the preview plays

// The tool windows, by their place in App::tools.
enum class Tool { equalizer, routing, keys, soundboards, count };

struct App;
// Posts application message n to the main window from any thread; false when it is not posted.
bool postAppMessage(App& app, AppMessage message, intptr_t first, void* second);
// A mailbox's wake-up: `message` to the main window, which then takes what waits.
template <AppMessage message>
bool wakeFor(void* app) {
  return postAppMessage(*static_cast<App*>(app), message, 0, nullptr);
}

struct App {
  HINSTANCE instance = nullptr;
  std::atomic<HWND> main{nullptr};  // read by the threads that post to it
  HWND inspector = nullptr, waveform = nullptr;
  HWND caseView = nullptr;
  HWND piano = nullptr, status = nullptr, progress = nullptr, registers = nullptr, strings = nullptr;
  HMENU menu = nullptr;
  HFONT font = nullptr, bold = nullptr;
  double scale = 1;
  bool openclListed = false;  // at least one OpenCL device: the device list shows, else the link

  Program program;
  OutputChain chain;
  RecordingTap tap;
  ShellMidi midi;
  PreviewPlayer* preview = nullptr;
  Mailbox<PreviewResult> previews{wakeFor<kAppPreviewResult>, this};  // from the preview worker
  Mailbox<MidiKeySignature> keySignatures{wakeFor<kAppKeySignature>, this};  // from the MIDI thread
  KeyChangeHistory keyChanges;  // kept while the Key Changes window is closed or was never opened
  AudioOutput* audio = nullptr;
  MidiInput* midiInput = nullptr;
  RenderProgressBar progressBar;
  std::vector<int> stringRows;  // the string list's rows as indices into the selected register
  std::vector<StringRowText> stringTexts;
  RegisterRowText registerText;  // the register row a list cell asked for
  std::wstring cellText;        // the text a list cell asked for, kept until the next request
  bool selecting = false;       // the lists' selection is being set from the program, not the user
  std::vector<KeyShape> keys;   // the on-screen keyboard's layout for its present size
  std::vector<const View*> views;  // in the order they are refreshed
  std::array<HWND, static_cast<size_t>(Tool::count)> tools{};  // made on first use, then only hidden
};

// Text at the window system's boundary.
std::wstring wide(const std::string& text);
std::string narrow(const wchar_t* text);
int scaled(const App& app, int units);
// A visible child control of `parent` at 96-dpi units, scaled, in `font` or the program's font.
HWND addControl(App& app, HWND parent, const wchar_t* cls, DWORD style, const std::string& text, int x, int y, int w,
                int h, int id, HFONT font = nullptr, DWORD exStyle = 0);
// A window's whole text, and its text set only when it differs (a control set to its own text again
// repaints, and an edit loses its caret place).
std::string windowText(HWND window);
void setText(HWND window, const std::string& text);
// A drop-down list opens wide enough for its longest entry, however narrow the box.
void fitDropDown(HWND combo);
// The files dropped on a window, in the shell's order, and where in its client area when `at` is
// given (dropped_files.cpp); lets go of the drop.
std::vector<std::filesystem::path> droppedFiles(HDROP drop, POINT* at = nullptr);
// Report lists (report_list.cpp): a column's title, width in 96-dpi units and alignment (LVCFMT_…).
struct ListColumn {
  const char* title;
  int width;
  int format;
};
// Adds the columns, with full-row selection and double buffering.
void addColumns(const App& app, HWND list, std::span<const ListColumn> columns);
// The rows of a list that keeps its own texts become `rows`, a text per column.
void setListRows(HWND list, const std::vector<std::vector<std::string>>& rows);
// Wine's link control deletes the font it was given when it is destroyed, and the fonts are the
// program's: the links under `parent` let go of theirs first.
void releaseLinkFonts(HWND parent);

// Start-up's pieces (main_window.cpp, piano.cpp, menus.cpp, host.cpp).
bool registerWindowClasses(HINSTANCE instance);
HMENU buildMenuBar(const App& app);
void fillHost(App& app);
// The file-open dialog for a reference image of the case view (host.cpp).
std::optional<std::filesystem::path> chooseImageFile(App& app);
// The Soundboards window's file dialogs, owned by it (host.cpp): the soundboard files to import, and
// the path to export to with `proposed` as its name.
std::vector<std::filesystem::path> chooseSoundboardFiles(HWND owner);
std::optional<std::filesystem::path> chooseSoundboardExportPath(HWND owner, const std::string& proposed);
// A message box with the title "Rellisk" (or `title`) and no owner until the main window exists.
void messageBox(const App* app, const std::string& text, UINT flags, const char* title = "Rellisk");

// The main window's parts.
void layOut(App& app);
void refreshStatus(App& app);
void refreshLists(App& app);
// The string list's render marks, which follow the render status.
void refreshStringMarks(App& app);
void updateMenu(App& app, HMENU menu);
LRESULT listNotify(App& app, NMHDR* header);
void repaintKeyboard(App& app);

// The inspector (inspector.cpp) and the waveform view (waveform.cpp) beyond their views' tables.
void refreshInspectorStatus(App& app);
void resetWaveform(App& app);
// The play cursor follows the preview; false once it no longer plays.
bool followWaveform(App& app);

// The modal dialogs (dialogs.cpp) and the levelling window (levelling.cpp), as the host shows them.
void showDialog(App& app, Panel panel);
bool dialogShows(Panel panel);
void runLevelForces(App& app, bool all);

}  // namespace rellisk
