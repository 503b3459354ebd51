#pragma once
// The frame the tool windows share: a window of its own class owned by the main window, with a small
// caption and a close box (and, when resizable, a sizing border and a maximize box), at the system's
// default position with the given client size. Closing it only hides it; opening it again shows the
// same window, refreshes it and brings it to the front. While it shows, its view is refreshed and its
// messages get the dialog treatment of the keyboard (Tab between its controls).
//
// Window thread.

#include "ui/win32/app.h"

namespace rellisk {

struct ToolFrame {
  const wchar_t* className;
  const char* title;
  int width, height;  // the client size, in 96-dpi units
  bool resizable;
};

// Registers the frame's class with `proc` and makes its window, hidden; `state` is the creation
// parameter (the windowProc of view.h takes it). Null when it cannot be made.
HWND createToolWindow(App& app, const ToolFrame& frame, WNDPROC proc, void* state);

// What a tool window's procedure leaves to the frame: closing hides, static texts take the dialog
// colour. Everything else goes to DefWindowProc.
LRESULT toolFrameMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// For a tool view's `window`: its window while it shows, else null.
HWND shownWindow(HWND window);

// For a tool view's `preTranslate`: the keyboard between its controls.
bool toolDialogKeys(HWND window, MSG& msg);


// Opens the tool window that shows `panel`: made on first use, shown, refreshed and brought to the
// front. False when `panel` is not a tool window's.
bool openToolWindow(App& app, Panel panel);
bool isToolPanel(Panel panel);

}  // namespace rellisk
