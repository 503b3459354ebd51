// The register and string lists: virtual report views whose rows, texts, marks and grey rows come
// from src/ui/selection.h, and whose clicks, edits and keys become the list edits.

#include "ui/win32/app.h"

#include <commctrl.h>

#include "play/synth.h"
#include "ui/commands.h"
#include "ui/list_edits.h"

namespace rellisk {

namespace {

// Serves two owner-data list views, which hold no text of their own: a row is formatted when the
// control asks for it, so the document stays the one source. refreshLists sets the row counts,
// rebuilds the cached string rows and texts and then restores the selection, while listNotify
// turns clicks, keys and edits into selection changes and commands. The caches stringRows and
// stringTexts share one index, the visible row, and are rebuilt together. Selecting from code
// raises the same notification as a user's click, so app.selecting is set around it and
// itemChanged ignores what arrives meanwhile.
void selectRow(App& app, HWND list, int row) {
  app.selecting = true;
  // Index -1 addresses all items, so the old selection and focus go first; a row of -1 then leaves
  // nothing selected.
  ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  if (row >= 0) {
    ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(list, row, FALSE);
  }
  app.selecting = false;
}

void rebuildStringTexts(App& app) {
  const Register* reg = selectedRegister(app.program);
  // Maps a visible row to an index in reg->strings, so a row number must go through it before it
  // touches the register.
  app.stringRows = reg ? stringRows(*reg) : std::vector<int>{};
  Synth* engine = app.program.engine;
  app.stringTexts = reg ? stringRowTexts(*reg, app.stringRows,
                                         [&](const Uuid& id) { return engine ? stringRenderState(*engine, id) : 0; })
                        : std::vector<StringRowText>{};
}

// For the register list the result points into app.registerText, which the next call overwrites,
// so it must be used at once. A row past the end gets the shared empty string.
const std::string* cell(App& app, int list, int row, int column) {
  static const std::string none;
  const Program& program = app.program;
  if (list == kRegisterList) {
    if (!program.state.document || row >= static_cast<int>(program.state.document->registers.size())) return &none;
    app.registerText = registerRowText(program.state.document->registers[row]);
    // Columns 1 to 3 are keyboards 0 to 2; the clamp keeps a larger column inside the array.
    return column == 0 ? &app.registerText.name : &app.registerText.keyboards[std::min(column - 1, 2)];
  }
  if (row >= static_cast<int>(app.stringTexts.size())) return &none;
  const StringRowText& text = app.stringTexts[row];
  const std::string* columns[] = {&text.key, &text.name, &text.mark, &text.frequency};
  return columns[std::min(column, 3)];
}

LRESULT customDraw(App& app, NMLVCUSTOMDRAW* draw) {
  // The control asks in stages: without this answer for the whole list it would not ask again for
  // each row, and no row could be greyed.
  if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
    size_t row = draw->nmcd.dwItemSpec;
    if (row < app.stringTexts.size() && app.stringTexts[row].grey) draw->clrText = GetSysColor(COLOR_GRAYTEXT);
  }
  return CDRF_DODEFAULT;
}

void itemChanged(App& app, int list, const NMLISTVIEW* change) {
  // Only a row going from unselected to selected counts; deselections, changes of focus alone and
  // the all-items report with index -1 are dropped.
  if (app.selecting || change->iItem < 0 || !(change->uNewState & LVIS_SELECTED) ||
      (change->uOldState & LVIS_SELECTED))
    return;
  if (list == kRegisterList) {
    // The lists are refreshed whatever pickRegister returns, because the string list shows the
    // strings of the selected register.
    refreshViews(app, pickRegister(app.program, change->iItem) | kRefreshLists);
    return;
  }
  const Register* reg = selectedRegister(app.program);
  if (!reg || change->iItem >= static_cast<int>(app.stringRows.size())) return;
  refreshViews(app, pickString(app.program, true, reg->strings[app.stringRows[change->iItem]].id));
}

// The keyboard column (0 to 2) under a point of the register list, or -1.
int keyboardColumnAt(App& app, POINT point, int* row) {
  LVHITTESTINFO hit{};
  hit.pt = point;
  // Column 0 is the name, so sub-item 2, say, gives keyboard 1. On -1 the row is left unwritten.
  if (ListView_SubItemHitTest(app.registers, &hit) < 0 || hit.iSubItem < 1 || hit.iSubItem > 3) return -1;
  *row = hit.iItem;
  return hit.iSubItem - 1;
}

// A click in a keyboard column toggles the register's membership of that keyboard.
void registerClicked(App& app, const NMITEMACTIVATE* click) {
  int row = -1;
  int keyboard = keyboardColumnAt(app, click->ptAction, &row);
  if (keyboard >= 0) toggleRegisterKeyboard(app.program, row, keyboard);
}

// Only the name column edits the name: a click on a keyboard column of the selected row toggles.
bool clickedKeyboardColumn(App& app) {
  POINT point;
  // The label-edit notification brings no click position, so the cursor's present position stands
  // in for it.
  GetCursorPos(&point);
  ScreenToClient(app.registers, &point);
  int row = -1;
  return keyboardColumnAt(app, point, &row) >= 0;
}

}  // namespace

void refreshLists(App& app) {
  const Program& program = app.program;
  int registers = program.state.document ? static_cast<int>(program.state.document->registers.size()) : 0;
  // The count is set before the selection, since a row must exist to be selected; LVSICF_NOSCROLL
  // keeps the scroll position.
  ListView_SetItemCountEx(app.registers, registers, LVSICF_NOSCROLL);
  selectRow(app, app.registers, program.selection.reg);
  rebuildStringTexts(app);
  ListView_SetItemCountEx(app.strings, static_cast<int>(app.stringRows.size()), LVSICF_NOSCROLL);
  int row = -1;
  if (const Register* reg = selectedRegister(program); reg && program.selection.hasString) {
    int index = findString(*reg, program.selection.stringId);
    // Turns the string's index in the register back into a visible row; a string that has no row
    // leaves -1, and so no selection.
    for (size_t i = 0; i < app.stringRows.size(); ++i)
      if (app.stringRows[i] == index) row = static_cast<int>(i);
  }
  selectRow(app, app.strings, row);
  // A changed text with an unchanged count does not repaint an owner-data list, hence the explicit
  // invalidation.
  InvalidateRect(app.registers, nullptr, FALSE);
  InvalidateRect(app.strings, nullptr, FALSE);
}

// Leaves the item count and the selection alone, so the repeated status refresh does not disturb
// the user's place in the list.
void refreshStringMarks(App& app) {
  if (!app.strings) return;
  rebuildStringTexts(app);
  InvalidateRect(app.strings, nullptr, FALSE);
}

LRESULT listNotify(App& app, NMHDR* header) {
  const int list = static_cast<int>(header->idFrom);
  if (list != kRegisterList && list != kStringList) return 0;
  switch (header->code) {
    case LVN_GETDISPINFOW: {
      LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(header)->item;
      if (item.mask & LVIF_TEXT) {
        app.cellText = wide(*cell(app, list, item.iItem, item.iSubItem));
        // Copies at most cchTextMax - 1 characters and ends them with a null, so a long text is
        // cut to the control's buffer.
        lstrcpynW(item.pszText, app.cellText.c_str(), item.cchTextMax);
      }
      return 0;
    }
    case NM_CUSTOMDRAW:
      return list == kStringList ? customDraw(app, reinterpret_cast<NMLVCUSTOMDRAW*>(header)) : CDRF_DODEFAULT;
    case LVN_ITEMCHANGED:
      itemChanged(app, list, reinterpret_cast<NMLISTVIEW*>(header));
      return 0;
    case LVN_BEGINLABELEDITW:
      // TRUE cancels the edit before its box opens.
      return clickedKeyboardColumn(app) ? TRUE : FALSE;
    case LVN_ENDLABELEDITW: {
      const LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(header)->item;
      // A null text means that the edit was cancelled.
      if (item.pszText) renameRegister(app.program, item.iItem, narrow(item.pszText));
      return FALSE;  // the virtual list shows the document's name, renamed or not
    }
    case NM_CLICK:
      if (list == kRegisterList) registerClicked(app, reinterpret_cast<NMITEMACTIVATE*>(header));
      return 0;
    case NM_DBLCLK: {
      int row = reinterpret_cast<NMITEMACTIVATE*>(header)->iItem;
      // A double click below the last row reports row -1, which must not index the texts.
      if (list == kStringList && row >= 0 && row < static_cast<int>(app.stringTexts.size()) &&
          app.stringTexts[row].grey)
        dispatchCommand(app.program, kCmdKeyChanges);
      return 0;
    }
    case LVN_KEYDOWN:
      if (reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey == VK_DELETE)
        dispatchCommand(app.program, list == kRegisterList ? kCtlDeleteRegister : kCtlDeleteString);
      return 0;
  }
  return 0;
}

}  // namespace rellisk
