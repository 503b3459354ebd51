// The modal frame and its dialogs: New Document, the text prompt, About and Retune Register. Each
// dialog is a window of its own class, owned by the main window, which stays disabled while it runs.

#include "ui/win32/dialogs.h"

#include <commctrl.h>
#include <shellapi.h>

#include "model/temperament.h"
#include "platform/utf16.h"
#include "settings/settings.h"
#include "ui/dialogs.h"
#include "ui/document_state.h"

namespace rellisk {

namespace {

LRESULT frameHandle(ModalDialog& d, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (d.handle) {
    LRESULT result = 0;
    if (d.handle(d, message, wParam, lParam, result)) return result;
  }
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) d.end(false);
      return 0;
    case WM_CLOSE:
      d.end(false);
      return 0;
    case WM_CTLCOLORSTATIC:
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

HWND ModalDialog::add(const wchar_t* cls, DWORD style, const std::string& text, int x, int y, int w, int h, int id,
                      HFONT font) {
  return addControl(*app, window, cls, style, text, x, y, w, h, id, font);
}

bool runModal(ModalDialog& d, const wchar_t* className, const std::string& title, int width, int height,
              const std::function<void(ModalDialog&)>& build) {
  App& app = *d.app;
  registerClass(app.instance, className, windowProc<ModalDialog, frameHandle>, 0,
                reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  HWND owner = app.main.load();
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_DLGFRAME;
  RECT frame{0, 0, scaled(app, width), scaled(app, height)};
  AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME);
  int w = frame.right - frame.left, h = frame.bottom - frame.top;
  RECT main{0, 0, 0, 0};
  if (owner) GetWindowRect(owner, &main);
  int x = main.left + (main.right - main.left - w) / 2;
  int y = main.top + (main.bottom - main.top - h) / 3;
  d.window = CreateWindowExW(WS_EX_DLGMODALFRAME, className, wide(title).c_str(), style, x, y, w, h, owner, nullptr,
                             app.instance, &d);
  if (!d.window) return false;
  build(d);
  if (owner) EnableWindow(owner, FALSE);
  ShowWindow(d.window, SW_SHOW);
  if (d.focus) SetFocus(d.focus);
  MSG msg;
  while (!d.done && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(d.window, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (owner) {
    EnableWindow(owner, TRUE);
    SetActiveWindow(owner);
  }
  releaseLinkFonts(d.window);
  DestroyWindow(d.window);
  d.window = nullptr;
  return d.result;
}

namespace {

constexpr int kChoose = IDOK;

HFONT pointFont(const App& app, int points, bool bold) {
  LOGFONTW font{};
  GetObjectW(app.font, sizeof font, &font);
  font.lfHeight = -static_cast<int>(points * 96.0 / 72.0 * app.scale + 0.5);
  font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  return CreateFontIndirectW(&font);
}

std::optional<std::filesystem::path> chooseNewDocument(App& app) {
  const std::vector<std::filesystem::path>& presets = app.program.presets;
  if (presets.empty()) {
    messageBox(&app, "There are no presets beside Rellisk to start from.", MB_ICONWARNING);
    return std::nullopt;
  }
  std::vector<std::string> descriptions;
  for (const auto& preset : presets) descriptions.push_back(presetDescription(preset));
  ModalDialog d;
  d.app = &app;
  int chosen = 0;
  auto show = [&](ModalDialog& dialog) {
    int item = static_cast<int>(SendDlgItemMessageW(dialog.window, kDlgList, LB_GETCURSEL, 0, 0));
    if (item >= 0) chosen = item;
    SetDlgItemTextW(dialog.window, kDlgDescription, wide(descriptions[chosen]).c_str());
  };
  d.handle = [&](ModalDialog& dialog, UINT message, WPARAM wParam, LPARAM, LRESULT&) {
    if (message != WM_COMMAND) return false;
    if (LOWORD(wParam) == kDlgList && HIWORD(wParam) == LBN_SELCHANGE) show(dialog);
    else if ((LOWORD(wParam) == kDlgList && HIWORD(wParam) == LBN_DBLCLK) || LOWORD(wParam) == kChoose) dialog.end(true);
    else return false;
    return true;
  };
  bool ok = runModal(d, L"RelliskPresets", "New Document", 460, 324, [&](ModalDialog& dialog) {
    dialog.add(WC_STATICW, SS_LEFT, "Choose an instrument for the new document", 12, 12, 436, 20, 0, app.bold);
    HWND list = dialog.add(WC_LISTBOXW, LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP, "", 12, 38, 436, 150, kDlgList);
    for (const auto& preset : presets)
      SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(preset.stem().wstring().c_str()));
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    dialog.add(WC_STATICW, SS_LEFT, "", 12, 196, 436, 64, kDlgDescription);
    dialog.add(WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP, "Cancel", 272, 286, 84, 26, IDCANCEL);
    dialog.add(WC_BUTTONW, BS_DEFPUSHBUTTON | WS_TABSTOP, "Choose", 364, 286, 84, 26, kChoose);
    dialog.focus = list;
    show(dialog);
  });
  if (!ok) return std::nullopt;
  return presets[chosen];
}

void showAbout(App& app) {
  ModalDialog d;
  d.app = &app;
  HFONT title = pointFont(app, 13, true), small = pointFont(app, 8, false), heading = pointFont(app, 12, true),
        label = pointFont(app, 9, true);
  HICON icon = static_cast<HICON>(LoadImageW(app.instance, MAKEINTRESOURCEW(1), IMAGE_ICON, scaled(app, 64),
                                             scaled(app, 64), 0));
  HWND grey1 = nullptr, grey2 = nullptr;
  const std::string address = "https://rellisk.example.org";
  d.handle = [&](ModalDialog&, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (message == WM_CTLCOLORSTATIC && (reinterpret_cast<HWND>(lParam) == grey1 || reinterpret_cast<HWND>(lParam) == grey2)) {
      SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_GRAYTEXT));
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
      return true;
    }
    if (message == WM_NOTIFY) {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (header->idFrom == kDlgLink && (header->code == NM_CLICK || header->code == NM_RETURN))
        ShellExecuteW(nullptr, L"open", wide(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
      return true;
    }
    return false;
  };
  runModal(d, L"RelliskAbout", "About Rellisk", 360, 312, [&](ModalDialog& dialog) {
    HWND picture = dialog.add(WC_STATICW, SS_ICON | SS_REALSIZECONTROL, "", 148, 18, 64, 64, 0);
    SendMessageW(picture, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    dialog.add(WC_STATICW, SS_CENTER, "Rellisk", 0, 92, 360, 22, 0, title);
    grey1 = dialog.add(WC_STATICW, SS_CENTER, "Version 1.1 (4)", 0, 116, 360, 16, 0, small);
    dialog.add(WC_STATICW, SS_LEFT, "Credits:", 28, 146, 332, 20, 0, heading);
    dialog.add(WC_STATICW, SS_LEFT, "Programming:", 28, 176, 332, 16, 0, label);
    dialog.add(WC_STATICW, SS_LEFT, "The Rellisk developers", 52, 198, 308, 16, 0);
    dialog.add(WC_STATICW, SS_LEFT, "Website:", 28, 226, 332, 16, 0, label);
    dialog.add(WC_LINK, WS_TABSTOP, "<a>" + address + "</a>", 52, 248, 300, 18, kDlgLink);
    grey2 = dialog.add(WC_STATICW, SS_CENTER, "© The Rellisk developers", 0, 284, 360, 16, 0, small);
  });
  for (HFONT font : {title, small, heading, label}) DeleteObject(font);
  if (icon) DestroyIcon(icon);
}

void retuneRegisterDialog(App& app) {
  Program& program = app.program;
  const Register* reg = selectedRegister(program);
  if (!reg) return;
  const int32_t sharps = currentSettings().sharps;
  ModalDialog d;
  d.app = &app;
  double a4 = 0;
  int temperament = 0;
  auto update = [&](ModalDialog& dialog) {
    std::string text = windowText(GetDlgItem(dialog.window, kDlgA4));
    int item = static_cast<int>(SendDlgItemMessageW(dialog.window, kDlgTemperaments, CB_GETCURSEL, 0, 0));
    temperament = item < 0 ? 0 : item;
    std::optional<double> typed = parseA4(text);
    a4 = typed.value_or(0);
    EnableWindow(GetDlgItem(dialog.window, IDOK), typed.has_value());
    SetDlgItemTextW(dialog.window, kDlgPreview, wide(retunePreview(*reg, text, temperament, sharps)).c_str());
  };
  d.handle = [&](ModalDialog& dialog, UINT message, WPARAM wParam, LPARAM, LRESULT&) {
    if (message != WM_COMMAND) return false;
    int id = LOWORD(wParam), code = HIWORD(wParam);
    if ((id == kDlgA4 && code == EN_CHANGE) || (id == kDlgTemperaments && code == CBN_SELCHANGE)) update(dialog);
    else if (id == IDOK) {
      if (IsWindowEnabled(GetDlgItem(dialog.window, IDOK))) dialog.end(true);
    } else return false;
    return true;
  };
  bool ok = runModal(d, L"RelliskRetune", "Retune Register", 400, 232, [&](ModalDialog& dialog) {
    dialog.add(WC_STATICW, SS_LEFT, "Retune " + std::string(reg->name.view()), 16, 14, 368, 20, 0, app.bold);
    dialog.add(WC_STATICW, SS_LEFT, "A4", 16, 48, 100, 20, 0);
    HWND edit = dialog.add(WC_EDITW, ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, a4Text(estimateA4(*reg)), 130,
                           45, 90, 22, kDlgA4);
    dialog.add(WC_STATICW, SS_LEFT, "Hz", 226, 48, 30, 20, 0);
    dialog.add(WC_STATICW, SS_LEFT, "Temperament", 16, 80, 110, 20, 0);
    HWND list = dialog.add(WC_COMBOBOXW, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, "", 130, 77, 254, 200,
                           kDlgTemperaments);
    for (int t = 0; t < kTemperamentCount; ++t)
      SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(wideToUtf8(temperamentName(t))).c_str()));
    SendMessageW(list, CB_SETCURSEL, 0, 0);
    fitDropDown(list);
    dialog.add(WC_STATICW, SS_LEFT, "", 16, 114, 368, 70, kDlgPreview);
    dialog.add(WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP, "Cancel", 208, 194, 84, 26, IDCANCEL);
    dialog.add(WC_BUTTONW, BS_DEFPUSHBUTTON | WS_TABSTOP, "Retune", 300, 194, 84, 26, IDOK);
    dialog.focus = edit;
    update(dialog);
  });
  if (ok) applyRetune(program, a4, temperament);
}

}  // namespace

bool askText(App& app, const std::string& title, const std::string& prompt, std::string& text, size_t capacity) {
  ModalDialog d;
  d.app = &app;
  std::optional<std::string> answer;
  d.handle = [&](ModalDialog& dialog, UINT message, WPARAM wParam, LPARAM, LRESULT&) {
    if (message != WM_COMMAND || LOWORD(wParam) != IDOK) return false;
    answer = promptAnswer(windowText(GetDlgItem(dialog.window, kDlgEdit)), capacity);
    dialog.end(answer.has_value());
    return true;
  };
  bool ok = runModal(d, L"RelliskText", title, 360, 124, [&](ModalDialog& dialog) {
    dialog.add(WC_STATICW, SS_LEFT, prompt, 14, 12, 332, 36, 0);
    HWND edit = dialog.add(WC_EDITW, ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, text, 14, 52, 332, 22, kDlgEdit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    dialog.add(WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP, "Cancel", 170, 86, 84, 26, IDCANCEL);
    dialog.add(WC_BUTTONW, BS_DEFPUSHBUTTON | WS_TABSTOP, "Save", 262, 86, 84, 26, IDOK);
    dialog.focus = edit;
  });
  if (ok) text = *answer;
  return ok;
}

void showDialog(App& app, Panel panel) {
  switch (panel) {
    case Panel::newDocument:
      if (std::optional<std::filesystem::path> preset = chooseNewDocument(app)) {
        for (size_t i = 0; i < app.program.presets.size(); ++i)
          if (app.program.presets[i] == *preset) openPreset(app.program, static_cast<int>(i));
      }
      break;
    case Panel::retuneRegister: retuneRegisterDialog(app); break;
    case Panel::about: showAbout(app); break;
    case Panel::levelRegister: runLevelForces(app, false); break;
    case Panel::levelAll: runLevelForces(app, true); break;
    default: break;  // the tool windows (tool_window.h)
  }
}

bool dialogShows(Panel panel) {
  switch (panel) {
    case Panel::newDocument:
    case Panel::retuneRegister:
    case Panel::about:
    case Panel::levelRegister:
    case Panel::levelAll: return true;
    default: return false;
  }
}

}  // namespace rellisk
