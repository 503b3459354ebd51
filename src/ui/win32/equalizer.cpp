// The Equalizer tool window "RelliskEqualizer": the preset list with Save… and Delete, ten vertical
// sliders with their value and band labels, On and Flat. Every refresh fills the controls from the
// portable view of the settings; every user action calls one portable action.

#include "ui/win32/tool_window.h"

#include <commctrl.h>

#include <array>
#include <string>
#include <vector>

#include "ui/control_ids.h"
#include "ui/equalizer_window.h"
#include "ui/win32/dialogs.h"

namespace rellisk {

namespace {

constexpr wchar_t kEqualizerClass[] = L"RelliskEqualizer";
constexpr ToolFrame kFrame{kEqualizerClass, "Equalizer", 380, 260, false};
constexpr int kBandStep = 36;  // from one band's column to the next, in 96-dpi units

struct Equalizer {
  App* app = nullptr;
  HWND window = nullptr;
  HWND list = nullptr, save = nullptr, remove = nullptr, on = nullptr, flat = nullptr;
  std::array<HWND, kEqualizerBands> values{}, sliders{}, bands{};
  std::vector<std::string> items;  // what the list holds, so that a refresh refills it only when it changes
  int dragging = -1;               // the band whose slider the user moves, -1 for none
};

HWND windowOf(const App& app) { return app.tools[static_cast<size_t>(Tool::equalizer)]; }

void createControls(Equalizer& e) {
  App& app = *e.app;
  HWND w = e.window;
  e.list = addControl(app, w, WC_COMBOBOXW, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, "", 10, 10, 170, 300,
                      kEqualizerList);
  e.save = addControl(app, w, WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP, "Save…", 200, 10, 70, 24, kEqualizerSave);
  e.remove = addControl(app, w, WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP, "Delete", 276, 10, 70, 24, kEqualizerDelete);
  for (int band = 0; band < kEqualizerBands; ++band) {
    const int x = 10 + kBandStep * band;
    e.values[band] = addControl(app, w, WC_STATICW, SS_CENTER, "", x, 44, 34, 16, kEqualizerValueLabel + band);
    e.sliders[band] = addControl(app, w, TRACKBAR_CLASSW, TBS_VERT | TBS_BOTH | TBS_NOTICKS | WS_TABSTOP, "", x, 62,
                                 34, 150, kEqualizerSlider + band);
    SendMessageW(e.sliders[band], TBM_SETRANGE, FALSE, MAKELPARAM(0, kEqualizerSliderMax));
    SendMessageW(e.sliders[band], TBM_SETPAGESIZE, 0, 10);  // a page is 1 dB
    e.bands[band] = addControl(app, w, WC_STATICW, SS_CENTER, bandLabel(band), x, 214, 34, 16,
                               kEqualizerBandLabel + band);
  }
  e.on = addControl(app, w, WC_BUTTONW, BS_AUTOCHECKBOX | WS_TABSTOP, "On", 10, 240, 60, 22, kEqualizerOn);
  e.flat = addControl(app, w, WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP, "Flat", 298, 238, 70, 24, kEqualizerFlat);
}

void fill(Equalizer& e) {
  const EqualizerView view = equalizerView(currentSettings());
  if (view.items != e.items) {
    e.items = view.items;
    SendMessageW(e.list, CB_RESETCONTENT, 0, 0);
    for (const std::string& item : e.items)
      SendMessageW(e.list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(item).c_str()));
    fitDropDown(e.list);
  }
  SendMessageW(e.list, CB_SETCURSEL, static_cast<WPARAM>(view.selected), 0);
  EnableWindow(e.remove, view.canDelete);
  for (int band = 0; band < kEqualizerBands; ++band) {
    setText(e.values[band], view.values[band]);
    if (band != e.dragging) SendMessageW(e.sliders[band], TBM_SETPOS, TRUE, view.positions[band]);
    for (HWND control : {e.values[band], e.sliders[band], e.bands[band]}) EnableWindow(control, view.bandsEnabled);
  }
  EnableWindow(e.flat, view.bandsEnabled);
  SendMessageW(e.on, BM_SETCHECK, view.on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void onSlider(Equalizer& e, HWND slider, int code) {
  int band = GetDlgCtrlID(slider) - kEqualizerSlider;
  if (band < 0 || band >= kEqualizerBands) return;
  Program& program = e.app->program;
  if (code == TB_ENDTRACK) {  // the mouse let go, or the key that moved it came up
    e.dragging = -1;
    endEqualizerSlider(program);
    return;
  }
  e.dragging = band;
  moveEqualizerSlider(program, band, static_cast<int>(SendMessageW(slider, TBM_GETPOS, 0, 0)));
  fill(e);  // the value label, and "Custom" in the list
}

void onCommand(Equalizer& e, int id, int code) {
  Program& program = e.app->program;
  switch (id) {
    case kEqualizerList: {
      if (code != CBN_SELCHANGE) return;
      const int item = static_cast<int>(SendMessageW(e.list, CB_GETCURSEL, 0, 0));
      chooseEqualizerItem(program, item);
      if (item == 0) fill(e);  // "Custom" changes nothing: the list shows the current preset again
      return;
    }
    case kEqualizerSave: {
      std::string name = savePresetInitialText(currentSettings());
      if (askText(*e.app, std::string(kSavePresetTitle), std::string(kSavePresetPrompt), name, kPresetNameCapacity))
        saveEqualizerPreset(program, name);
      return;
    }
    case kEqualizerDelete:
      deleteEqualizerPreset(program);
      return;
    case kEqualizerOn:
      switchEqualizer(program, SendMessageW(e.on, BM_GETCHECK, 0, 0) == BST_CHECKED);
      return;
    case kEqualizerFlat:
      flattenEqualizer(program);
      return;
  }
}

LRESULT equalizerHandle(Equalizer& e, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      createControls(e);
      return 0;
    case WM_VSCROLL:
      if (lParam) onSlider(e, reinterpret_cast<HWND>(lParam), LOWORD(wParam));
      return 0;
    case WM_COMMAND:
      onCommand(e, LOWORD(wParam), HIWORD(wParam));
      return 0;
  }
  return toolFrameMessage(window, message, wParam, lParam);
}

HWND createEqualizer(App& app, HWND) {
  return createToolWindow(app, kFrame, windowProc<Equalizer, equalizerHandle, true>, &app);
}

void refreshEqualizer(App& app, RefreshKinds) {
  if (Equalizer* e = stateOf<Equalizer>(windowOf(app))) fill(*e);
}

}  // namespace

// The document does not change what the window shows; the settings do, and a newly opened document
// comes with them.
const View kEqualizerView = {
    createEqualizer, [](const App& app) { return shownWindow(windowOf(app)); }, kRefreshSettings, refreshEqualizer,
    [](App& app, MSG& msg) { return toolDialogKeys(windowOf(app), msg); }, nullptr,
};

}  // namespace rellisk
