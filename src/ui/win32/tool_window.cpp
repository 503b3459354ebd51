#include "ui/win32/tool_window.h"

namespace rellisk {

namespace {

// The tool windows by the panel that opens them; each view keeps its window in App::tools.
struct ToolEntry {
  Panel panel;
  Tool tool;
  const View* view;
};
constexpr ToolEntry kTools[] = {
    {Panel::equalizer, Tool::equalizer, &kEqualizerView},
    {Panel::midiRouting, Tool::routing, &kRoutingView},
    {Panel::keyChanges, Tool::keys, &kKeyChangesView},
    {Panel::soundboards, Tool::soundboards, &kSoundboardsView},
};

// The control that had the focus when the window was last left.
constexpr wchar_t kFocusProperty[] = L"RelliskToolFocus";

const ToolEntry* entryOf(Panel panel) {
  for (const ToolEntry& entry : kTools)
    if (entry.panel == panel) return &entry;
  return nullptr;
}

}  // namespace

HWND createToolWindow(App& app, const ToolFrame& frame, WNDPROC proc, void* state) {
  if (!registerClass(app.instance, frame.className, proc, 0, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)))
    return nullptr;
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN |
                      (frame.resizable ? WS_THICKFRAME | WS_MAXIMIZEBOX : 0);
  const DWORD exStyle = WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT;
  RECT rect{0, 0, scaled(app, frame.width), scaled(app, frame.height)};
  AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  return CreateWindowExW(exStyle, frame.className, wide(frame.title).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                         rect.right - rect.left, rect.bottom - rect.top, app.main.load(), nullptr, app.instance, state);
}

LRESULT toolFrameMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      ShowWindow(window, SW_HIDE);
      return 0;
    case WM_ACTIVATE:
      // As a dialog does: the control that had the focus gets it back, else the first tab stop.
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(window, focus)) SetPropW(window, kFocusProperty, focus);
      } else {
        HWND focus = static_cast<HWND>(GetPropW(window, kFocusProperty));
        if (!focus || !IsChild(window, focus) || !IsWindowEnabled(focus) || !IsWindowVisible(focus))
          focus = GetNextDlgTabItem(window, nullptr, FALSE);
        if (focus) SetFocus(focus);
      }
      return 0;
    case WM_NCDESTROY:
      RemovePropW(window, kFocusProperty);
      break;
    case WM_CTLCOLORSTATIC:
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND shownWindow(HWND window) { return window && IsWindowVisible(window) ? window : nullptr; }

bool toolDialogKeys(HWND window, MSG& msg) {
  // Only its own messages: another window's keys are not this one's to move between controls.
  return window && (msg.hwnd == window || IsChild(window, msg.hwnd)) && dialogKeys(window, msg);
}

bool isToolPanel(Panel panel) { return entryOf(panel) != nullptr; }

bool openToolWindow(App& app, Panel panel) {
  const ToolEntry* entry = entryOf(panel);
  if (!entry) return false;
  HWND& window = app.tools[static_cast<size_t>(entry->tool)];
  if (!window) window = entry->view->create(app, app.main.load());
  if (!window) return true;
  // Refreshed before it shows: once shown, the control it gives the focus back to may be one whose
  // text a refresh leaves alone.
  if (entry->view->refresh && entry->view->kinds) entry->view->refresh(app, entry->view->kinds);
  ShowWindow(window, SW_SHOWNORMAL);
  BringWindowToTop(window);
  SetForegroundWindow(window);
  return true;
}

}  // namespace rellisk
