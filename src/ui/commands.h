#pragma once
// Every command of the main window (menu items, accelerators, toolbar and list buttons) in one
// table: its number, where and how it shows in the menu bar, its accelerator, when it is enabled and
// what it does. The Win32 side builds the menus and the accelerator table from it and sends every
// WM_COMMAND through dispatchCommand. Window thread.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "settings/preset_files.h"
#include "ui/control_ids.h"

namespace rellisk {

struct Program;

enum class Menu { none, file, edit, voicing, window, help };
// The menu bar's titles, in order, for Menu::file to Menu::help.
inline constexpr const char* kMenuTitles[] = {"&File", "&Edit", "&Voicing", "&Window", "&Help"};

// Virtual-key codes as Windows numbers them: letters are their upper-case ASCII codes.
inline constexpr uint16_t kKeyEscape = 0x1B;
struct Accelerator {
  uint16_t key = 0;  // 0: none
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};

struct Command {
  int id;
  int idCount;           // ids id .. id + idCount - 1; the handler gets the offset as its argument
  Menu menu;
  bool separatorBefore;  // in its menu
  const char* text;      // menu text with its accelerator after a tab; null for controls
  Accelerator accelerator;
  bool (*enabled)(const Program& program, int arg);
  // `arg` is the offset within the id range, or the control's value (a check box's state, the chosen
  // list entry).
  void (*run)(Program& program, int arg);
};

std::span<const Command> commandTable();
const Command* findCommand(int id);
// Runs the command's handler when it exists and is enabled; false otherwise.
bool dispatchCommand(Program& program, int id, int value = 0);
bool commandEnabled(const Program& program, int id, int value = 0);
// The text as the menu shows it now: Record reads "Stop Re&cording" while recording.
std::string menuText(const Program& program, const Command& command);

bool isRecording(const Program& program);
// "■ Stop Recording" while recording, else "● Record…".
std::string recordButtonText(const Program& program);
// A preset's entry in the Open Preset menu: its file name without extension.
std::string presetMenuName(const std::filesystem::path& preset);

// The command a key press gives, or null: the accelerators of the table, matched with their
// modifiers, wherever the focus is and whatever holds the mouse. Edit fields (class "Edit", letter
// case ignored) keep Ctrl+Z, Ctrl+Y and Escape for themselves, except that Escape is All Notes Off
// while the mouse or MIDI holds a key.
const Command* commandForKey(const Program& program, std::string_view windowClass, const Accelerator& press);

// The page the toolbar's link opens when there is no OpenCL device.
inline constexpr const char* kOpenCLRuntimeAddress =
    "https://www.intel.com/content/www/us/en/developer/articles/technical/"
    "intel-cpu-runtime-for-opencl-applications-with-sycl-support.html";

}  // namespace rellisk
