#pragma once
// A window of the program as the rest of it sees it: a small table of functions registered with the
// program. A change fans out to the views that have a window and show any of its kinds, in the
// order they were registered; every message passes the views' preTranslate before it is dispatched.
// Window thread.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "ui/document_change.h"

namespace rellisk {

struct App;

struct View {
  // Makes the view's window under `parent` (null for a top-level window); null when it cannot.
  HWND (*create)(App& app, HWND parent) = nullptr;
  // Its window; null while it has none, and then it is neither refreshed nor asked.
  HWND (*window)(const App& app) = nullptr;
  RefreshKinds kinds = 0;  // the kinds of change it shows
  // Redoes its part for `what`: only kinds it shows, never none.
  void (*refresh)(App& app, RefreshKinds what) = nullptr;
  // A message for any window before it is dispatched; true when the view took it. Null: none.
  bool (*preTranslate)(App& app, MSG& msg) = nullptr;
  // Destroys its window; null: the window goes with its parent.
  void (*destroy)(App& app) = nullptr;
};

// Tab, the arrows, Enter and Escape between the controls of `window`, for a view's preTranslate.
bool dialogKeys(HWND window, MSG& msg);

// `view` lives as long as the program.
void registerView(App& app, const View& view);
void refreshViews(App& app, RefreshKinds what);
bool preTranslate(App& app, MSG& msg);
// In the reverse order of registration.
void destroyViews(App& app);

// Registers one of the program's window classes unless it already is; false when it cannot be.
bool registerClass(HINSTANCE instance, const wchar_t* name, WNDPROC proc, UINT style = 0, HBRUSH background = nullptr,
                   const wchar_t* cursor = IDC_ARROW);

// The state a window of the program works on, or null before WM_NCCREATE and after WM_NCDESTROY.
template <class State>
State* stateOf(HWND window) {
  return reinterpret_cast<State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// The one window procedure of the program's window classes: `Handle` gets every message from
// WM_NCCREATE to WM_NCDESTROY with the window's state, kept in its user data; the rest go to
// DefWindowProc. The state is the creation parameter, or with `Made` one built for the window from
// the App passed as the creation parameter (its `app` and `window` set) and freed with the window.
template <class State, LRESULT (*Handle)(State&, HWND, UINT, WPARAM, LPARAM), bool Made = false>
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    void* parameter = reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams;
    State* state = nullptr;
    if constexpr (Made) {
      state = new State;
      state->app = static_cast<App*>(parameter);
      state->window = window;
    } else {
      state = static_cast<State*>(parameter);
    }
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
  }
  State* state = stateOf<State>(window);
  if (!state) return DefWindowProcW(window, message, wParam, lParam);
  LRESULT result = Handle(*state, window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if constexpr (Made) delete state;
  }
  return result;
}

// The views of this folder.
extern const View kMainView;       // the main window: title, lists, buttons, toolbar, layout, keyboard
extern const View kInspectorView;
extern const View kWaveformView;
extern const View kStatusView;     // the status bar and the render progress
extern const View kCaseView;       // the case plan and its editor, the middle pane
extern const View kEqualizerView;  // tool windows: made on first use, refreshed while they show
extern const View kRoutingView;
extern const View kKeyChangesView;
extern const View kSoundboardsView;

}  // namespace rellisk
