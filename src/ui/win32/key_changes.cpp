// The Key Changes window "RelliskKeys": the key signature with its mode and the strings it prefers,
// and the history of key changes, over ui/key_changes.h. A choice here is a key change like one from
// MIDI; changeKey refreshes the tool windows itself.

#include "ui/win32/tool_window.h"

#include <commctrl.h>

#include "ui/key_changes.h"

namespace rellisk {

namespace {

// Shows the current key in a tool window and turns clicks there into key changes. The View at the
// end hands the window's functions to the rest of the program. WM_CREATE builds the controls and
// WM_SIZE fits them, while refreshKeys fills them from a fresh KeyChangesView each time. User
// choices go the other way, through onCommand to chooseKeyItem or chooseKeyMode, so the controls
// hold no state of their own that must be kept in step.
constexpr ToolFrame kFrame{L"RelliskKeys", "Key Changes", 420, 320, true};
constexpr ListColumn kHistoryColumns[] = {{"Time", 80, LVCFMT_LEFT}, {"Key", 170, LVCFMT_LEFT}, {"Source", 150, LVCFMT_LEFT}};

HWND keysWindow(const App& app) { return app.tools[static_cast<size_t>(Tool::keys)]; }

void createControls(App& app, HWND window) {
  addControl(app, window, WC_COMBOBOXW, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_GROUP, "", 10, 10, 220, 300,
             kKeysSignature);
  // WS_GROUP here and on the label after Minor bounds the radio group, so checking one button
  // clears only the other.
  addControl(app, window, WC_BUTTONW, BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, "Major", 242, 12, 70, 22, kKeysMajor);
  addControl(app, window, WC_BUTTONW, BS_AUTORADIOBUTTON, "Minor", 314, 12, 70, 22, kKeysMinor);
  addControl(app, window, WC_STATICW, SS_LEFT | SS_NOPREFIX | WS_GROUP, "", 10, 42, 400, 18, kKeysStrings);
  HWND history = addControl(app, window, WC_LISTVIEWW,
                            LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_BORDER | WS_TABSTOP,
                            "", 10, 66, 400, 244, kKeysHistory);
  addColumns(app, history, kHistoryColumns);
}

// The label and the history follow the width; the history reaches to 10 above the bottom.
void layOutKeys(App& app, HWND window, int width, int height) {
  const int margin = scaled(app, 10);
  SetWindowPos(GetDlgItem(window, kKeysStrings), nullptr, margin, scaled(app, 42), std::max(width - 2 * margin, 0),
               scaled(app, 18), SWP_NOZORDER | SWP_NOACTIVATE);
  // With scaled leaving sizes as they are, a 420 by 320 client area gives a list of 420 - 20 = 400
  // by 320 - 66 - 10 = 244, the size it was created with. A smaller window clamps at 0 instead of
  // going negative.
  const int top = scaled(app, 66);
  SetWindowPos(GetDlgItem(window, kKeysHistory), nullptr, margin, top, std::max(width - 2 * margin, 0),
               std::max(height - top - margin, 0), SWP_NOZORDER | SWP_NOACTIVATE);
}

void refreshKeys(App& app, RefreshKinds) {
  HWND window = keysWindow(app);
  KeyChangesView view = keyChangesView(app.keyChanges, currentKey());
  HWND keys = GetDlgItem(window, kKeysSignature);
  // Emptying the list also drops the selection, so CB_SETCURSEL has to follow the refill. It sends
  // no CBN_SELCHANGE, so a refresh does not come back through onCommand as a new choice.
  SendMessageW(keys, CB_RESETCONTENT, 0, 0);
  for (const std::string& key : view.keys) SendMessageW(keys, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(key).c_str()));
  SendMessageW(keys, CB_SETCURSEL, view.selected, 0);
  fitDropDown(keys);
  CheckRadioButton(window, kKeysMajor, kKeysMinor, view.isMinor ? kKeysMinor : kKeysMajor);
  SetDlgItemTextW(window, kKeysStrings, wide(view.strings).c_str());
  std::vector<std::vector<std::string>> rows;
  // The cells go in the order of kHistoryColumns.
  for (const KeyChangeRow& row : view.rows) rows.push_back({row.time, row.key, row.source});
  setListRows(GetDlgItem(window, kKeysHistory), rows);
}

void onCommand(App& app, HWND window, int id, int code) {
  // The combo box is unsorted, so the index passed on is the position in view.keys.
  if (id == kKeysSignature && code == CBN_SELCHANGE)
    chooseKeyItem(app.program, app.keyChanges, static_cast<int>(SendDlgItemMessageW(window, id, CB_GETCURSEL, 0, 0)));
  else if ((id == kKeysMajor || id == kKeysMinor) && code == BN_CLICKED)
    chooseKeyMode(app.program, app.keyChanges, id == kKeysMinor);
}

LRESULT keysHandle(App& app, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      createControls(app, window);
      return 0;
    case WM_SIZE:
      layOutKeys(app, window, LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_COMMAND:
      onCommand(app, window, LOWORD(wParam), HIWORD(wParam));
      return 0;
  }
  return toolFrameMessage(window, message, wParam, lParam);
}

HWND createKeys(App& app, HWND) { return createToolWindow(app, kFrame, windowProc<App, keysHandle>, &app); }

}  // namespace

const View kKeyChangesView = {
    createKeys,
    [](const App& app) { return shownWindow(keysWindow(app)); },
    kRefreshSettings,
    refreshKeys,
    [](App& app, MSG& msg) { return toolDialogKeys(keysWindow(app), msg); },
    nullptr,
};

}  // namespace rellisk
