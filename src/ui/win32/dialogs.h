#pragma once
// The modal frame the dialogs and the levelling window share: a window of the dialog's own class,
// centred on the main window and a third of the way down, with the main window disabled while it
// runs. Window thread.

#include <functional>
#include <string>

#include "ui/win32/app.h"

namespace rellisk {

struct ModalDialog {
  App* app = nullptr;
  HWND window = nullptr;
  HWND focus = nullptr;  // the control that has the focus at start
  bool done = false;
  bool result = false;
  // The dialog's own messages; true when handled, with the window procedure's result.
  std::function<bool(ModalDialog&, UINT, WPARAM, LPARAM, LRESULT&)> handle;

  void end(bool ok) {
    result = ok;
    done = true;
  }
  // A control at 96-dpi units, scaled.
  HWND add(const wchar_t* cls, DWORD style, const std::string& text, int x, int y, int w, int h, int id,
           HFONT font = nullptr);
};

// Creates the dialog with `build`, runs it until it ends, and returns its result; closing the window
// or Escape ends it with false.
bool runModal(ModalDialog& dialog, const wchar_t* className, const std::string& title, int width, int height,
              const std::function<void(ModalDialog&)>& build);

bool askText(App& app, const std::string& title, const std::string& prompt, std::string& text, size_t capacity);

}  // namespace rellisk
