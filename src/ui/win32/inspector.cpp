// The inspector "RelliskInspector": a scrollable column of controls built from the row table, each
// edit applied through the table's functions and reported with its change kind.

#include "ui/win32/app.h"

#include <commctrl.h>

#include <algorithm>

#include "model/soundboard.h"
#include "play/synth.h"
#include "settings/settings.h"
#include "model/material.h"
#include "ui/commands.h"
#include "ui/document_state.h"
#include "ui/inspector_layout.h"
// <windows.h> still defines the 16-bit pointer words, one of which the row table uses as a name.
#undef near
#include "ui/inspector_boxes.h"
#include "ui/inspector_rows.h"
#include "ui/preview_control.h"

namespace rellisk {

namespace {

constexpr wchar_t kInspectorClass[] = L"RelliskInspector";
constexpr int kEditWidth = 90, kUnitWidth = 40;

struct RowControls {
  HWND label = nullptr, control = nullptr, unit = nullptr, extra = nullptr, extra2 = nullptr;
};

struct Inspector {
  App* app = nullptr;
  HWND window = nullptr;
  std::vector<RowControls> rows;
  bool filling = false;
  bool customDiameter = false;
  InspectorBoxes boxes;
  int scroll = 0;
  int content = 0;
  std::vector<int> placed;  // the tops, offset, size and scale of the last layout, to skip one that moves nothing
  DragKeys keys;
  int32_t dragKey = 0;     // the slider drag in hand, 0 for none
  double fineStart = 0;    // the tension when the fine slider's drag began
  bool outdatedShown = false;
};

Inspector* inspectorOf(HWND window) { return stateOf<Inspector>(window); }


InspectorTarget targetOf(Program& program) {
  Document& doc = *program.state.document;
  InspectorTarget target{doc, -1, -1};
  if (Register* reg = selectedRegister(program)) {
    target.registerIndex = program.selection.reg;
    if (program.selection.hasString) target.stringIndex = findString(*reg, program.selection.stringId);
  }
  return target;
}

HWND make(Inspector& in, const wchar_t* cls, DWORD style, const std::string& text, int id, bool bold = false) {
  HWND h = CreateWindowExW(0, cls, wide(text).c_str(), WS_CHILD | style, 0, 0, 0, 0, in.window,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), in.app->instance, nullptr);
  SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(bold ? in.app->bold : in.app->font), FALSE);
  return h;
}

LRESULT CALLBACK childProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);

void watch(HWND control) {
  if (control) SetWindowSubclass(control, childProc, 1, 0);
}

void createRows(Inspector& in) {
  auto table = inspectorRows();
  in.rows.resize(table.size());
  for (int i = 0; i < static_cast<int>(table.size()); ++i) {
    const InspectorRow& row = table[i];
    RowControls& c = in.rows[i];
    std::string label(row.label), unitText(row.unit);
    switch (row.kind) {
      case RowKind::header: c.label = make(in, WC_STATICW, SS_LEFT, label, inspectorId(i, kPartLabel), true); break;
      case RowKind::note: c.label = make(in, WC_STATICW, SS_LEFT, label, inspectorId(i, kPartLabel)); break;
      case RowKind::checkBox:
        c.control = make(in, WC_BUTTONW, BS_AUTOCHECKBOX | WS_TABSTOP, label, inspectorId(i, kPartControl));
        break;
      case RowKind::button:
        c.control = make(in, WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP, label, inspectorId(i, kPartControl));
        break;
      default:
        c.label = make(in, WC_STATICW, SS_LEFT | SS_CENTERIMAGE, label, inspectorId(i, kPartLabel));
    }
    switch (row.kind) {
      case RowKind::number:
        c.control = make(in, WC_EDITW, ES_RIGHT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, "", inspectorId(i, kPartControl));
        c.unit = make(in, WC_STATICW, SS_LEFT | SS_CENTERIMAGE, unitText, inspectorId(i, kPartUnit));
        break;
      case RowKind::text:
        c.control = make(in, WC_EDITW, ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, "", inspectorId(i, kPartControl));
        break;
      case RowKind::slider:
        c.control = make(in, TRACKBAR_CLASSW, TBS_HORZ | TBS_NOTICKS | WS_TABSTOP, "", inspectorId(i, kPartControl));
        SendMessageW(c.control, TBM_SETRANGE, FALSE, MAKELPARAM(0, kSliderSteps));
        c.unit = make(in, WC_STATICW, SS_RIGHT | SS_CENTERIMAGE, "", inspectorId(i, kPartUnit));
        break;
      case RowKind::list:
        c.control = make(in, WC_COMBOBOXW, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, "", inspectorId(i, kPartControl));
        break;
      case RowKind::value:
        c.unit = make(in, WC_STATICW, SS_RIGHT | SS_CENTERIMAGE, "", inspectorId(i, kPartUnit));
        break;
      default:
        break;
    }
    const int extra = inspectorId(i, kPartExtra);
    switch (row.extra) {
      case RowExtra::openWindow: c.extra = make(in, WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP, "…", extra); break;
      case RowExtra::locked: c.extra = make(in, WC_BUTTONW, BS_AUTOCHECKBOX | WS_TABSTOP, "Locked", extra); break;
      case RowExtra::customDiameter:
        c.extra = make(in, WC_EDITW, ES_RIGHT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, "", extra);
        break;
      case RowExtra::fineSlider:
        c.extra = make(in, TRACKBAR_CLASSW, TBS_HORZ | TBS_NOTICKS | WS_TABSTOP, "", extra);
        SendMessageW(c.extra, TBM_SETRANGE, FALSE, MAKELPARAM(0, kSliderSteps));
        SendMessageW(c.extra, TBM_SETPOS, TRUE, kFineSliderRest);
        break;
      case RowExtra::wireLoad: c.extra = make(in, WC_STATICW, SS_RIGHT | SS_CENTERIMAGE, "", extra); break;
      case RowExtra::levelForce:
        c.extra = make(in, WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP, "Level Force", extra);
        break;
      case RowExtra::play:
        c.extra = make(in, WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP, "Play", extra);
        c.extra2 = make(in, WC_STATICW, SS_LEFT, "Changed since generated", inspectorId(i, kPartExtra2));
        break;
      case RowExtra::none: break;
    }
    for (HWND h : {c.label, c.control, c.unit, c.extra, c.extra2}) watch(h);
    if (!row.tooltip.empty()) {
      // The one tooltip goes on the row's label and its edit box.
      HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0,
                                 in.window, nullptr, in.app->instance, nullptr);
      std::wstring text = wide(std::string(row.tooltip));
      for (HWND h : {c.label, c.control}) {
        TOOLINFOW info{};
        info.cbSize = sizeof info;
        info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        info.hwnd = in.window;
        info.uId = reinterpret_cast<UINT_PTR>(h);
        info.lpszText = text.data();
        SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
      }
      SetWindowLongPtrW(c.label, GWL_STYLE, GetWindowLongPtrW(c.label, GWL_STYLE) | SS_NOTIFY);
    }
  }
}

bool hasDocument(const Inspector& in) { return in.app->program.state.document.has_value(); }

bool shownRow(const Inspector& in, int i) {
  const Program& p = in.app->program;
  bool reg = selectedRegister(p) != nullptr, string = selectedString(p) != nullptr;
  return hasDocument(in) && groupShown(inspectorRows()[i].group, reg, string);
}

// An edit box with the focus keeps what the user typed for the string it shows.
void fillBox(Inspector& in, HWND edit, BoxId id, const InspectorTarget& target) {
  if (std::optional<std::string> text = refreshBox(in.boxes, id, target, in.customDiameter, GetFocus() == edit, windowText(edit)))
    setText(edit, *text);
}

void fillList(HWND list, const ListView& view) {
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  for (const std::string& item : view.items)
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(item).c_str()));
  SendMessageW(list, CB_SETCURSEL, view.selected, 0);
  fitDropDown(list);
}

std::vector<SoundboardChoice> library() {
  std::vector<SoundboardChoice> choices;
  for (int i = 0; i < soundboardCount(); ++i)
    if (const Soundboard* board = soundboardAt(i)) choices.push_back({board->id.view(), board->name.view()});
  return choices;
}

std::vector<std::string> equalizerPresets() {
  std::vector<std::string> names;
  Settings settings = currentSettings();
  for (int i = 0; i < settings.presetCount && i < kMaxEqualizerPresets; ++i)
    names.emplace_back(settings.presets[i].name.view());
  return names;
}

void fillRow(Inspector& in, int i, InspectorTarget& target) {
  const InspectorRow& row = inspectorRows()[i];
  RowControls& c = in.rows[i];
  std::optional<double> number = rowNumber(i, target);
  switch (row.kind) {
    case RowKind::number:
    case RowKind::text:
      fillBox(in, c.control, {i}, target);
      break;
    case RowKind::slider:
      if (number) {
        SendMessageW(c.control, TBM_SETPOS, TRUE, sliderPosition(i, *number));
        setText(c.unit, sliderText(i, *number));
      }
      break;
    case RowKind::checkBox:
      SendMessageW(c.control, BM_SETCHECK, number && *number != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    case RowKind::list:
      if (i == kRowSoundboard) fillList(c.control, soundboardList(library(), target.document.soundboard.view()));
      else if (i == kRowEqualizer) fillList(c.control, equalizerList(equalizerPresets(), target.document.equalizerPreset.view()));
      else if (i == kRowMaterial) fillList(c.control, materialList(target.string()->material));
      else if (i == kRowDiameter) {
        ListView view = diameterList(target.string()->diameter, in.customDiameter);
        fillList(c.control, view);
        fillBox(in, c.extra, {i, true}, target);
        EnableWindow(c.extra, view.selected == static_cast<int>(diameterGauges().size()));
      }
      break;
    default:
      break;
  }
  switch (row.extra) {
    case RowExtra::openWindow:  // only where the program has that window
      EnableWindow(c.extra, commandEnabled(in.app->program, row.command));
      break;
    case RowExtra::locked:
      SendMessageW(c.extra, BM_SETCHECK, target.string()->isLocked ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    case RowExtra::fineSlider: EnableWindow(c.extra, target.string()->tension > 0); break;
    case RowExtra::wireLoad: {
      const InstrumentString& s = *target.string();
      setText(c.extra, maxTensionText(s.material, s.diameter));
      InvalidateRect(c.extra, nullptr, TRUE);
      break;
    }
    default: break;
  }
  bool enabled = rowEnabled(i, target);
  for (HWND h : {c.label, c.control, c.unit}) if (h) EnableWindow(h, enabled);
}

// Moved and shown or hidden without drawing; the layout repaints the panel once at the end.
void place(HWND h, int x, int y, int width, int height, bool shown) {
  if (!h) return;
  SetWindowPos(h, nullptr, x, y, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW | (shown ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

}  // namespace

void layoutInspector(App& app);
void refreshInspectorStatus(App& app);

namespace {

void layoutRows(Inspector& in) {
  const App& app = *in.app;
  const Program& program = app.program;
  RECT client;
  GetClientRect(in.window, &client);
  InspectorColumn column = inspectorColumn(hasDocument(in), selectedRegister(program) != nullptr,
                                           selectedString(program) != nullptr, in.outdatedShown, app.scale);
  in.content = column.content;
  // Clamped before anything is placed, so that no row is ever laid out past either end.
  in.scroll = clampScroll(in.scroll, in.content, client.bottom);
  std::vector<int> placed = column.tops;
  placed.insert(placed.end(), {column.noteTop, in.scroll, static_cast<int>(client.right), static_cast<int>(client.bottom),
                               scaled(app, 1000)});
  if (placed == in.placed) return;
  in.placed = std::move(placed);
  auto s = [&](int units) { return scaled(app, units); };
  const int width = client.right, m = s(kInspectorMargin), pitch = s(kInspectorPitch);
  const int right = width - m, edit = s(kEditWidth), unit = s(kUnitWidth), space = s(4);
  const int textH = s(18), boxH = s(22);
  auto table = inspectorRows();
  for (int i = 0; i < static_cast<int>(table.size()); ++i) {
    const InspectorRow& row = table[i];
    RowControls& c = in.rows[i];
    bool shown = column.tops[i] >= 0;
    int top = column.tops[i] - in.scroll;
    int textY = top + (pitch - textH) / 2, boxY = top + (pitch - boxH) / 2;
    int labelW = std::max(0, right - m - edit - space - unit);
    switch (row.kind) {
      case RowKind::header:
      case RowKind::note:
        place(c.label, m, textY, right - m, textH, shown);
        break;
      case RowKind::number:
        place(c.label, m, textY, labelW, textH, shown);
        place(c.control, right - unit - space - edit, boxY, edit, boxH, shown);
        place(c.unit, right - unit, textY, unit, textH, shown);
        if (row.extra == RowExtra::locked)
          place(c.extra, right - unit - space - edit - s(70), boxY, s(66), boxH, shown);
        if (row.extra == RowExtra::fineSlider) {
          place(c.extra, m + s(60), boxY, right - unit - space - edit - m - s(64), boxH, shown);
          place(c.label, m, textY, s(58), textH, shown);
        }
        break;
      case RowKind::text:
        place(c.label, m, textY, s(80), textH, shown);
        place(c.control, m + s(84), boxY, right - m - s(84), boxH, shown);
        break;
      case RowKind::slider:
        place(c.label, m, textY, s(100), textH, shown);
        place(c.control, m + s(100), boxY, std::max(0, right - m - s(100) - s(70)), boxH, shown);
        place(c.unit, right - s(70), textY, s(70), textH, shown);
        break;
      case RowKind::list: {
        int extraW = c.extra ? (row.extra == RowExtra::customDiameter ? s(60) : s(26)) : 0;
        int listX = m + s(90);
        place(c.label, m, textY, s(88), textH, shown);
        place(c.control, listX, boxY, right - listX - (extraW ? extraW + space : 0), s(200), shown);
        place(c.extra, right - extraW, boxY, extraW, boxH, shown);
        break;
      }
      case RowKind::value:
        place(c.label, m, textY, s(100), textH, shown);
        place(c.unit, m + s(100), textY, right - m - s(100) - (c.extra ? s(94) : 0), textH, shown);
        place(c.extra, right - s(90), boxY, s(90), boxH, shown);
        break;
      case RowKind::checkBox:
        place(c.control, m, boxY, right - m, boxH, shown);
        break;
      case RowKind::button:
        place(c.control, m, boxY, s(130), boxH, shown);
        if (row.extra == RowExtra::wireLoad) place(c.extra, m + s(134), textY, right - m - s(134), textH, shown);
        if (row.extra == RowExtra::play) {  // Play beside the button, its note on a line of its own
          place(c.extra, m + s(134), boxY, s(80), boxH, shown);
          place(c.extra2, m, column.noteTop - in.scroll + (pitch - textH) / 2, right - m, textH, column.noteTop >= 0);
        }
        break;
    }
  }
  SCROLLINFO info{sizeof info};
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  info.nMax = in.content - 1;
  info.nPage = static_cast<UINT>(client.bottom);
  info.nPos = in.scroll;
  SetScrollInfo(in.window, SB_VERT, &info, TRUE);
  // The controls were moved without drawing: the panel and every control paint afresh in one go.
  RedrawWindow(in.window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void scrollTo(Inspector& in, int position) {
  if (position == in.scroll) return;
  in.scroll = position;
  layoutRows(in);
  UpdateWindow(in.window);
}

int visibleHeight(const Inspector& in) {
  RECT client;
  GetClientRect(in.window, &client);
  return client.bottom;
}

void onVScroll(Inspector& in, int code) {
  int visible = visibleHeight(in);
  double scale = in.app->scale;
  switch (code) {
    case SB_LINEUP: return scrollTo(in, scrollBy(in.scroll, ScrollMove::lineUp, in.content, visible, scale));
    case SB_LINEDOWN: return scrollTo(in, scrollBy(in.scroll, ScrollMove::lineDown, in.content, visible, scale));
    case SB_PAGEUP: return scrollTo(in, scrollBy(in.scroll, ScrollMove::pageUp, in.content, visible, scale));
    case SB_PAGEDOWN: return scrollTo(in, scrollBy(in.scroll, ScrollMove::pageDown, in.content, visible, scale));
    case SB_TOP: return scrollTo(in, scrollBy(in.scroll, ScrollMove::top, in.content, visible, scale));
    case SB_BOTTOM: return scrollTo(in, scrollBy(in.scroll, ScrollMove::bottom, in.content, visible, scale));
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO info{sizeof info};
      info.fMask = SIF_TRACKPOS;
      GetScrollInfo(in.window, SB_VERT, &info);
      return scrollTo(in, clampScroll(info.nTrackPos, in.content, visible));
    }
    default: return;
  }
}

void onWheel(Inspector& in, int delta) {
  scrollTo(in, scrollByWheel(in.scroll, delta, in.content, visibleHeight(in), in.app->scale));
}

// After an edit: the change is reported so the shell redoes what its kind asks, the inspector among it.
void report(Inspector& in, unsigned kind) {
  if (kind) documentChanged(in.app->program, kind);
}

BeginUndoStep undoStepper(Program& program) {
  return [&program](int32_t key) { beginUndoStep(program, key); };
}

void commitEdit(Inspector& in, int row, InspectorPart part) {
  Program& program = in.app->program;
  if (!program.state.document || !shownRow(in, row)) return;
  InspectorTarget target = targetOf(program);
  const RowControls& c = in.rows[row];
  bool custom = part == kPartExtra;
  unsigned kind = commitBox(in.boxes, {row, custom}, target, windowText(custom ? c.extra : c.control), undoStepper(program));
  if (kind) report(in, kind);
  else refreshViews(*in.app, kRefreshInspector);  // a refused entry shows the stored value again
}

void onListChoice(Inspector& in, int row) {
  Program& program = in.app->program;
  InspectorTarget target = targetOf(program);
  int item = static_cast<int>(SendMessageW(in.rows[row].control, CB_GETCURSEL, 0, 0));
  if (item < 0) return;
  auto begin = undoStepper(program);
  unsigned kind = 0;
  if (row == kRowSoundboard) {
    std::vector<SoundboardChoice> boards = library();
    if (item < static_cast<int>(boards.size())) kind = applyText(row, target, boards[item].id, begin);
  } else if (row == kRowEqualizer) {
    kind = applyText(row, target, equalizerChoice(equalizerPresets(), target.document.equalizerPreset.view(), item), begin);
  } else if (row == kRowMaterial) {
    kind = applyNumber(row, target, item, 0, begin);
  } else if (row == kRowDiameter) {
    auto gauges = diameterGauges();
    in.customDiameter = item >= static_cast<int>(gauges.size());
    if (!in.customDiameter) kind = applyNumber(row, target, gauges[item], 0, begin);
    if (!kind) refreshViews(*in.app, kRefreshInspector);
  }
  report(in, kind);
}

void onButton(Inspector& in, int row, InspectorPart part) {
  App& app = *in.app;
  Program& program = app.program;
  InspectorTarget target = targetOf(program);
  auto begin = undoStepper(program);
  const InspectorRow& r = inspectorRows()[row];
  if (part == kPartControl && r.kind == RowKind::checkBox) {
    bool checked = SendMessageW(in.rows[row].control, BM_GETCHECK, 0, 0) == BST_CHECKED;
    report(in, applyNumber(row, target, checked ? 1 : 0, 0, begin));
  } else if (part == kPartControl && r.kind == RowKind::button) {
    if (r.extra == RowExtra::wireLoad) report(in, pressCalculateTension(target, begin));
    else generatePreview(program);
  } else if (part == kPartExtra) {
    switch (r.extra) {
      case RowExtra::locked:
        report(in, applyLocked(target, SendMessageW(in.rows[row].extra, BM_GETCHECK, 0, 0) == BST_CHECKED, begin));
        break;
      case RowExtra::openWindow: dispatchCommand(program, r.command); break;
      case RowExtra::levelForce: levelPreview(program); break;
      case RowExtra::play: dispatchCommand(program, kCmdPlayString); break;
      default: break;
    }
  }
  refreshInspectorStatus(app);
}

void onSlider(Inspector& in, HWND slider, int code) {
  Program& program = in.app->program;
  if (!program.state.document) return;
  int id = GetDlgCtrlID(slider);
  int row = (id - kInspectorIdBase) / kInspectorIdsPerRow;
  bool fine = (id - kInspectorIdBase) % kInspectorIdsPerRow == kPartExtra;
  if (code == TB_ENDTRACK || code == SB_ENDSCROLL) {
    in.dragKey = 0;
    if (fine) SendMessageW(slider, TBM_SETPOS, TRUE, kFineSliderRest);
    return;
  }
  InspectorTarget target = targetOf(program);
  if (!in.dragKey) {
    in.dragKey = in.keys.beginDrag(row);
    if (fine) in.fineStart = target.string() ? target.string()->tension : 0;
  }
  int position = static_cast<int>(SendMessageW(slider, TBM_GETPOS, 0, 0));
  double value = fine ? fineTension(in.fineStart, position) : sliderValue(row, position);
  report(in, applyNumber(row, target, value, in.dragKey, undoStepper(program)));
}

// Enter commits an edit box, Escape throws its text away; neither beeps. The wheel scrolls the panel.
LRESULT CALLBACK childProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  HWND panel = GetParent(control);
  Inspector* in = inspectorOf(panel);
  if (message == WM_MOUSEWHEEL && in) {
    onWheel(*in, GET_WHEEL_DELTA_WPARAM(wParam));
    return 0;
  }
  // The main window's dialog handling would take Enter and Escape for its own buttons: the box asks
  // for them.
  if (message == WM_GETDLGCODE) {
    const MSG* key = reinterpret_cast<const MSG*>(lParam);
    LRESULT code = DefSubclassProc(control, message, wParam, lParam);
    if (key && key->message == WM_KEYDOWN && (key->wParam == VK_RETURN || key->wParam == VK_ESCAPE))
      code |= DLGC_WANTMESSAGE;
    return code;
  }
  if (message == WM_CHAR && (wParam == VK_RETURN || wParam == VK_ESCAPE)) return 0;
  if (message == WM_KEYDOWN && in && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
    int id = GetDlgCtrlID(control);
    int row = (id - kInspectorIdBase) / kInspectorIdsPerRow;
    auto part = static_cast<InspectorPart>((id - kInspectorIdBase) % kInspectorIdsPerRow);
    if (wParam == VK_RETURN) {
      commitEdit(*in, row, part);
    } else {
      SetWindowTextW(control, wide(escapeBox(in->boxes, {row, part == kPartExtra})).c_str());
      refreshViews(*in->app, kRefreshInspector);
    }
    return 0;
  }
  if (message == WM_NCDESTROY) RemoveWindowSubclass(control, childProc, 1);
  return DefSubclassProc(control, message, wParam, lParam);
}

void onCommand(Inspector& in, int id, int code) {
  if (in.filling || id < kInspectorIdBase) return;
  int row = (id - kInspectorIdBase) / kInspectorIdsPerRow;
  auto part = static_cast<InspectorPart>((id - kInspectorIdBase) % kInspectorIdsPerRow);
  if (row >= static_cast<int>(in.rows.size())) return;
  HWND control = GetDlgItem(in.window, id);
  wchar_t cls[32] = L"";
  GetClassNameW(control, cls, 32);
  if (_wcsicmp(cls, L"Edit") == 0) {
    if (code == EN_KILLFOCUS) commitEdit(in, row, part);
  } else if (_wcsicmp(cls, L"ComboBox") == 0) {
    if (code == CBN_SELCHANGE) onListChoice(in, row);
  } else if (code == BN_CLICKED) {
    onButton(in, row, part);
  }
}

COLORREF loadColour(const Program& program) {
  const InstrumentString* s = selectedString(program);
  if (!s) return GetSysColor(COLOR_GRAYTEXT);
  switch (tensionLoad(s->tension, s->force, maxTension(s->material, s->diameter))) {
    case TensionLoad::over: return RGB(220, 30, 30);
    case TensionLoad::plucking: return RGB(230, 120, 0);
    case TensionLoad::near: return RGB(184, 140, 0);
    default: return GetSysColor(COLOR_GRAYTEXT);
  }
}

LRESULT inspectorHandle(Inspector& in, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      createRows(in);
      return 0;
    case WM_SIZE:
      layoutRows(in);
      return 0;
    case WM_VSCROLL:
      onVScroll(in, LOWORD(wParam));
      return 0;
    case WM_MOUSEWHEEL:
      onWheel(in, GET_WHEEL_DELTA_WPARAM(wParam));
      return 0;
    case WM_COMMAND:
      onCommand(in, LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_HSCROLL:
      if (!in.filling && lParam) onSlider(in, reinterpret_cast<HWND>(lParam), LOWORD(wParam));
      return 0;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      HWND control = reinterpret_cast<HWND>(lParam);
      int id = GetDlgCtrlID(control) - kInspectorIdBase;
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      const std::span<const InspectorRow> table = inspectorRows();
      int row = id / kInspectorIdsPerRow;
      if (id >= 0 && row < static_cast<int>(table.size()) && id % kInspectorIdsPerRow == kPartExtra &&
          table[row].extra == RowExtra::wireLoad)
        SetTextColor(dc, loadColour(in.app->program));
      else if (in.rows.size() && control == in.rows.back().extra2) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

namespace {

HWND createInspector(App& app, HWND parent) {
  registerClass(app.instance, kInspectorClass, windowProc<Inspector, inspectorHandle, true>, 0,
                reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  return CreateWindowExW(0, kInspectorClass, L"", WS_CHILD | WS_VSCROLL | WS_CLIPCHILDREN | WS_TABSTOP, 0, 0, 0, 0,
                         parent, nullptr, app.instance, &app);
}

void refreshInspector(App& app) {
  Inspector* in = app.inspector ? inspectorOf(app.inspector) : nullptr;
  if (!in) return;
  Program& program = app.program;
  in->filling = true;
  if (program.state.document) {
    InspectorTarget target = targetOf(program);
    if (!target.string()) in->customDiameter = false;
    for (int i = 0; i < static_cast<int>(in->rows.size()); ++i)
      if (shownRow(*in, i)) fillRow(*in, i, target);
  }
  in->filling = false;
  refreshInspectorStatus(app);
  layoutRows(*in);
}

}  // namespace

const View kInspectorView = {
    createInspector, [](const App& app) { return app.inspector; }, kRefreshInspector,
    [](App& app, RefreshKinds) { refreshInspector(app); }, nullptr, nullptr,
};

void refreshInspectorStatus(App& app) {
  Inspector* in = app.inspector ? inspectorOf(app.inspector) : nullptr;
  if (!in || in->rows.empty() || !app.program.state.document) return;
  Program& program = app.program;
  in->filling = true;
  if (program.engine) setText(in->rows[kRowStringCache].unit, memoryText(renderStatus(*program.engine).memory));
  bool playable = false, playing = false;
  if (app.preview) {
    std::optional<PreviewSamples> samples = previewSamples(*app.preview);
    playable = samples && samples->count > 0;
    playing = previewIsPlaying(*app.preview);
  }
  RowControls& loudness = in->rows[kRowLoudness];
  setText(loudness.unit, loudnessText(app.preview ? previewLoudness(*app.preview) : std::nullopt));
  bool requestable = previewRequestable(program);
  EnableWindow(loudness.extra, requestable);
  RowControls& generate = in->rows.back();
  EnableWindow(generate.control, requestable);
  EnableWindow(generate.extra, playable);
  setText(generate.extra, playing ? "Stop" : "Play");
  bool outdated = previewOutdated(program);
  in->filling = false;
  if (outdated != in->outdatedShown) {
    in->outdatedShown = outdated;
    layoutRows(*in);
  }
}

}  // namespace rellisk
