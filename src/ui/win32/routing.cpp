// The MIDI Routing tool window "RelliskRouting": a report list of the MIDI inputs, connected and
// remembered, whose Master and channel cells open the portable menu of keyboards on a click, with the
// help text below it. Unplugged inputs are drawn in grey.

#include "ui/win32/tool_window.h"

#include <commctrl.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ui/control_ids.h"
#include "ui/midi_routing_window.h"

namespace rellisk {

namespace {

constexpr wchar_t kRoutingClass[] = L"RelliskRouting";
constexpr ToolFrame kFrame{kRoutingClass, "MIDI Routing", 840, 320, true};
constexpr int kMargin = 10, kHelpHeight = 54;  // in 96-dpi units
// Input, Release, Master, then the 16 channels (kRoutingInput, … kRoutingFirstChannel + 15).
constexpr ListColumn kColumns[] = {
    {"Input", 180, LVCFMT_LEFT}, {"Release", 56, LVCFMT_CENTER}, {"Master", 56, LVCFMT_CENTER},
    {"1", 30, LVCFMT_CENTER},    {"2", 30, LVCFMT_CENTER},       {"3", 30, LVCFMT_CENTER},
    {"4", 30, LVCFMT_CENTER},    {"5", 30, LVCFMT_CENTER},       {"6", 30, LVCFMT_CENTER},
    {"7", 30, LVCFMT_CENTER},    {"8", 30, LVCFMT_CENTER},       {"9", 30, LVCFMT_CENTER},
    {"10", 30, LVCFMT_CENTER},   {"11", 30, LVCFMT_CENTER},      {"12", 30, LVCFMT_CENTER},
    {"13", 30, LVCFMT_CENTER},   {"14", 30, LVCFMT_CENTER},      {"15", 30, LVCFMT_CENTER},
    {"16", 30, LVCFMT_CENTER}};
static_assert(std::size(kColumns) == kRoutingColumns);
constexpr char kHelp[] =
    "Click a cell to choose a keyboard. Channels play their input's master keyboard, 1 unless set, except "
    "channel 10, General MIDI percussion, which plays none unless set; a dot marks a channel following its "
    "master. An input is marked as sending release velocity once its note-offs show several.";

struct Routing {
  App* app = nullptr;
  HWND window = nullptr;
  HWND list = nullptr, help = nullptr;
  std::vector<RoutingRow> rows;
  std::wstring cellText;  // the text a cell asked for, kept until the next request
};

HWND windowOf(const App& app) { return app.tools[static_cast<size_t>(Tool::routing)]; }

void createControls(Routing& r) {
  App& app = *r.app;
  r.list = addControl(app, r.window, WC_LISTVIEWW, LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL | WS_TABSTOP, "", 0, 0,
                      0, 0, kRoutingList, nullptr, WS_EX_CLIENTEDGE);
  addColumns(app, r.list, kColumns);
  ListView_SetExtendedListViewStyle(r.list, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
  r.help = addControl(app, r.window, WC_STATICW, SS_LEFT, kHelp, 0, 0, 0, 0, kRoutingHelp);
}

// The list fills the client area less the margin and the help text, which lies across the bottom.
void layOut(const Routing& r, int width, int height) {
  const int margin = scaled(*r.app, kMargin), help = scaled(*r.app, kHelpHeight);
  const int inner = std::max(0, width - 2 * margin);
  MoveWindow(r.list, margin, margin, inner, std::max(0, height - 2 * margin - help), TRUE);
  MoveWindow(r.help, margin, std::max(margin, height - margin - help), inner, help, TRUE);
}

void fill(Routing& r) {
  r.rows = routingRows(r.app->midiInput, currentSettings());
  ListView_SetItemCountEx(r.list, static_cast<int>(r.rows.size()), LVSICF_NOSCROLL);
  InvalidateRect(r.list, nullptr, FALSE);
}

LRESULT customDraw(const Routing& r, NMLVCUSTOMDRAW* draw) {
  if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
    size_t row = draw->nmcd.dwItemSpec;
    if (row < r.rows.size() && !r.rows[row].connected) draw->clrText = GetSysColor(COLOR_GRAYTEXT);
  }
  return CDRF_DODEFAULT;
}

// A click on a Master or channel cell: the cell's menu at the pointer, and the choice made.
void cellClicked(Routing& r, POINT point) {
  LVHITTESTINFO hit{};
  hit.pt = point;
  if (ListView_SubItemHitTest(r.list, &hit) < 0 || hit.iItem < 0 || hit.iItem >= static_cast<int>(r.rows.size()))
    return;
  const RoutingRow row = r.rows[static_cast<size_t>(hit.iItem)];  // a refresh may replace the rows
  std::optional<std::vector<RoutingMenuItem>> items = routingCellMenu(row, hit.iSubItem);
  if (!items) return;
  HMENU menu = CreatePopupMenu();
  for (size_t i = 0; i < items->size(); ++i) {
    const RoutingMenuItem& item = (*items)[i];
    if (item.text.empty())
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    else
      AppendMenuW(menu, MF_STRING | (item.checked ? MF_CHECKED : MF_UNCHECKED), i + 1, wide(item.text).c_str());
  }
  ClientToScreen(r.list, &point);
  const int chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, point.x,
                                    point.y, 0, r.window, nullptr);
  DestroyMenu(menu);
  if (chosen > 0) chooseRouting(r.app->program, row, hit.iSubItem, (*items)[static_cast<size_t>(chosen - 1)].value);
}

LRESULT listNotify(Routing& r, NMHDR* header) {
  if (header->idFrom != kRoutingList) return 0;
  switch (header->code) {
    case LVN_GETDISPINFOW: {
      LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(header)->item;
      if ((item.mask & LVIF_TEXT) && item.iItem >= 0 && item.iItem < static_cast<int>(r.rows.size())) {
        r.cellText = wide(routingCellText(r.rows[static_cast<size_t>(item.iItem)], item.iSubItem));
        lstrcpynW(item.pszText, r.cellText.c_str(), item.cchTextMax);
      }
      return 0;
    }
    case NM_CUSTOMDRAW:
      return customDraw(r, reinterpret_cast<NMLVCUSTOMDRAW*>(header));
    case NM_CLICK:
      cellClicked(r, reinterpret_cast<NMITEMACTIVATE*>(header)->ptAction);
      return 0;
  }
  return 0;
}

LRESULT routingHandle(Routing& r, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      createControls(r);
      return 0;
    case WM_SIZE:
      layOut(r, LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_NOTIFY:
      return listNotify(r, reinterpret_cast<NMHDR*>(lParam));
  }
  return toolFrameMessage(window, message, wParam, lParam);
}

HWND createRouting(App& app, HWND) {
  return createToolWindow(app, kFrame, windowProc<Routing, routingHandle, true>, &app);
}

// Not while the mouse is captured: the rows stay put under a click or a column drag in hand.
void refreshRouting(App& app, RefreshKinds) {
  Routing* r = stateOf<Routing>(windowOf(app));
  if (r && !GetCapture()) fill(*r);
}

}  // namespace

// The rows follow the settings' routing and the inputs plugged in; the document plays no part.
const View kRoutingView = {
    createRouting, [](const App& app) { return shownWindow(windowOf(app)); }, kRefreshSettings | kRefreshMidiInputs,
    refreshRouting, [](App& app, MSG& msg) { return toolDialogKeys(windowOf(app), msg); }, nullptr,
};

}  // namespace rellisk
