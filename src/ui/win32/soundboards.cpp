// The Soundboards window "RelliskSoundboards": the library in the groups "Built In" and "Imported",
// the selected soundboard's name, identifier, levels and resonances, and the buttons and drops that
// change the library, over ui/soundboards_window.h. The selection lives in the program, where the
// inspector's button sets it. Each change of the library is refreshed through the views.

#include "ui/win32/tool_window.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>

#include "model/soundboard.h"

namespace rellisk {

namespace {

constexpr ToolFrame kFrame{L"RelliskSoundboards", "Soundboards", 720, 440, true};
// The ids tie each item to its group: addGroups registers them and fillItems puts one on every
// item.
constexpr int kBuiltInGroup = 1, kImportedGroup = 2;

constexpr DWORD kList = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_BORDER | WS_TABSTOP;
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kLabel = SS_LEFT | SS_NOPREFIX;

// In the order of the keyboard's Tab.
struct Control {
  int id;
  SoundboardsPlace place;
  const wchar_t* className;
  DWORD style;
  const char* text;
};
constexpr Control kControls[] = {
    {kBoardsList, SoundboardsPlace::list, WC_LISTVIEWW, kList, ""},
    {kBoardsImport, SoundboardsPlace::import, WC_BUTTONW, kButton, "Import…"},
    {kBoardsDelete, SoundboardsPlace::remove, WC_BUTTONW, kButton, "Delete"},
    {kBoardsDuplicate, SoundboardsPlace::duplicate, WC_BUTTONW, kButton, "Duplicate"},
    {kBoardsExport, SoundboardsPlace::exportFile, WC_BUTTONW, kButton, "Export…"},
    {kBoardsNameLabel, SoundboardsPlace::nameLabel, WC_STATICW, kLabel, "Name"},
    {kBoardsName, SoundboardsPlace::name, WC_EDITW, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, ""},
    {kBoardsIdentifier, SoundboardsPlace::identifier, WC_STATICW, kLabel, ""},
    {kBoardsLevels, SoundboardsPlace::levels, WC_LISTVIEWW, kList, ""},
    {kBoardsResonances, SoundboardsPlace::resonances, WC_LISTVIEWW, kList, ""},
};

constexpr ListColumn kBoardColumns[] = {{"Soundboard", 190, LVCFMT_LEFT}};
constexpr ListColumn kLevelColumns[] = {{"Hz", 70, LVCFMT_RIGHT}, {"Left dB", 70, LVCFMT_RIGHT}, {"Right dB", 70, LVCFMT_RIGHT}};
constexpr ListColumn kResonanceColumns[] = {
    {"Hz", 70, LVCFMT_RIGHT}, {"Decay dB/s", 80, LVCFMT_RIGHT}, {"Gain dB", 70, LVCFMT_RIGHT}};

// The window's own state beside the program's selection.
struct Boards {
  App* app = nullptr;
  HWND window = nullptr;
  bool filling = false;  // the list's selection is being set from the library, not the user
  std::vector<SoundboardItem> listed;  // what the list holds
};

HWND boardsWindow(const App& app) { return app.tools[static_cast<size_t>(Tool::soundboards)]; }

// Must run before items are added, since they name their group by id. Inserting at -1 appends,
// which puts Built In above Imported.
void addGroups(HWND list) {
  SendMessageW(list, LVM_ENABLEGROUPVIEW, TRUE, 0);
  for (auto [id, title] : {std::pair{kBuiltInGroup, L"Built In"}, std::pair{kImportedGroup, L"Imported"}}) {
    std::wstring header = title;
    LVGROUP group{};
    group.cbSize = sizeof group;
    group.mask = LVGF_HEADER | LVGF_GROUPID;
    group.pszHeader = header.data();
    group.iGroupId = id;
    SendMessageW(list, LVM_INSERTGROUP, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&group));
  }
}

// The controls start with no size; layOutBoards gives them their places on WM_SIZE. They are made
// in the table's order, which sets the order Tab visits them.
void createControls(App& app, HWND window) {
  for (const Control& c : kControls) addControl(app, window, c.className, c.style, c.text, 0, 0, 0, 0, c.id);
  HWND boards = GetDlgItem(window, kBoardsList);
  addColumns(app, boards, kBoardColumns);
  addGroups(boards);
  addColumns(app, GetDlgItem(window, kBoardsLevels), kLevelColumns);
  addColumns(app, GetDlgItem(window, kBoardsResonances), kResonanceColumns);
  DragAcceptFiles(window, TRUE);
}

void layOutBoards(App& app, HWND window, int width, int height) {
  // The layout works in 96-dpi units, so the client size is divided by the scale and rounded: at
  // scale 1.5, 1000 pixels become 667 units. The resulting rectangles are scaled back to pixels
  // below.
  SoundboardsLayout layout = soundboardsLayout(static_cast<int>(width / app.scale + 0.5),
                                               static_cast<int>(height / app.scale + 0.5));
  for (const Control& c : kControls) {
    const ToolRect& r = layout[static_cast<size_t>(c.place)];
    // SWP_NOZORDER matters beyond drawing: Tab follows the z-order of the controls, so moving them
    // must not change it.
    SetWindowPos(GetDlgItem(window, c.id), nullptr, scaled(app, r.x), scaled(app, r.y), scaled(app, r.width),
                 scaled(app, r.height), SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// An item's index is its index in view.items, whichever group shows it. view.selected and the row
// given to onSelected rely on that.
void fillItems(HWND list, const SoundboardsView& view) {
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  for (size_t i = 0; i < view.items.size(); ++i) {
    std::wstring name = wide(view.items[i].name);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_GROUPID;
    item.iItem = static_cast<int>(i);
    item.pszText = name.data();
    item.iGroupId = view.items[i].builtIn ? kBuiltInGroup : kImportedGroup;
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
}

// Compares just what the list shows, the name and the group. Lists of different lengths are
// unequal, as std::equal has both ends.
bool sameItems(const std::vector<SoundboardItem>& a, const std::vector<SoundboardItem>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const SoundboardItem& x, const SoundboardItem& y) {
    return x.name == y.name && x.builtIn == y.builtIn;
  });
}

// Filled again only when the library changed, so that a new selection, which may come while the
// list tells of the user's click, leaves its items alone.
void fillBoardList(Boards& boards, HWND list, const SoundboardsView& view) {
  // Changing an item's state sends LVN_ITEMCHANGED before the call returns. Without the flag,
  // boardsHandle would take that for a click and run onSelected in the middle of the fill.
  boards.filling = true;
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  if (!sameItems(boards.listed, view.items)) fillItems(list, view);
  boards.listed = view.items;
  // Index -1 means all items, so the old selection is cleared first, and with a negative
  // view.selected none remains.
  ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  if (view.selected >= 0) {
    ListView_SetItemState(list, view.selected, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(list, view.selected, FALSE);
  }
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
  boards.filling = false;
}

// Serves both lower lists: left and right are simply the second and third columns, which for the
// resonances stand under Decay and Gain.
std::vector<std::vector<std::string>> rowsOf(const std::vector<SoundboardRow>& rows) {
  std::vector<std::vector<std::string>> texts;
  for (const SoundboardRow& row : rows) texts.push_back({row.hz, row.left, row.right});
  return texts;
}

// Rebuilds everything shown from the program's state, so it can run after any change. Setting the
// name's text makes the edit control send notifications too, but onCommand acts on EN_KILLFOCUS
// alone.
void fill(Boards& boards) {
  HWND window = boards.window;
  SoundboardsView view = soundboardsView(boards.app->program.soundboards);
  fillBoardList(boards, GetDlgItem(window, kBoardsList), view);
  EnableWindow(GetDlgItem(window, kBoardsDelete), view.canEdit);
  EnableWindow(GetDlgItem(window, kBoardsDuplicate), view.canDuplicate);
  EnableWindow(GetDlgItem(window, kBoardsExport), view.canExport);
  SetDlgItemTextW(window, kBoardsName, wide(view.name).c_str());
  EnableWindow(GetDlgItem(window, kBoardsName), view.canEdit);
  SetDlgItemTextW(window, kBoardsIdentifier, wide(view.identifier).c_str());
  setListRows(GetDlgItem(window, kBoardsLevels), rowsOf(view.levels));
  setListRows(GetDlgItem(window, kBoardsResonances), rowsOf(view.resonances));
  // A button gone grey with the focus on it hands the focus to the list.
  HWND focus = GetFocus();
  // A disabled control gets no keys, so the keyboard would seem dead. The IsChild test keeps the
  // focus from being pulled out of another window.
  if (focus && IsChild(window, focus) && !IsWindowEnabled(focus)) SetFocus(GetDlgItem(window, kBoardsList));
}

// The name as typed is taken before anything else happens to the selection.
void takeName(Boards& boards) {
  takeSoundboardName(boards.app->program, boards.app->program.soundboards, windowText(GetDlgItem(boards.window, kBoardsName)));
}

// The typed name belongs to the soundboard still selected, so it is taken before the selection
// moves. The view is read after that, as taking the name may change it, and a row out of range or
// already selected ends here.
void onSelected(Boards& boards, int row) {
  Program& program = boards.app->program;
  takeName(boards);
  SoundboardsView view = soundboardsView(program.soundboards);
  if (row < 0 || row >= static_cast<int>(view.items.size()) || row == view.selected) return;
  // The selection is kept as an id, not a row.
  program.soundboards.selected = soundboardAt(row)->id;
  fill(boards);
}

// No question means there is nothing to delete. Any answer but OK leaves the library as it is.
void askDelete(Boards& boards) {
  Program& program = boards.app->program;
  std::optional<std::string> question = deleteSoundboardQuestion(program.soundboards);
  if (!question) return;
  if (MessageBoxW(boards.window, wide(*question).c_str(), wide(std::string(kDeleteSoundboardTitle)).c_str(),
                  MB_OKCANCEL | MB_ICONWARNING) == IDOK)
    deleteSelectedSoundboard(program, program.soundboards);
}

void exportBoard(Boards& boards) {
  Program& program = boards.app->program;
  SoundboardsView view = soundboardsView(program.soundboards);
  if (!view.canExport) return;
  if (std::optional<std::filesystem::path> path = chooseSoundboardExportPath(boards.window, exportFileName(view.name)))
    exportSelectedSoundboard(program, program.soundboards, *path);
}

// The code is checked only for the name, whose edit control reports much more than the loss of
// focus.
void onCommand(Boards& boards, int id, int code) {
  Program& program = boards.app->program;
  switch (id) {
    case kBoardsImport: {
      std::vector<std::filesystem::path> files = chooseSoundboardFiles(boards.window);
      if (!files.empty()) importSoundboardFiles(program, program.soundboards, files);
      break;
    }
    case kBoardsDelete: askDelete(boards); break;
    case kBoardsDuplicate: duplicateSelectedSoundboard(program, program.soundboards); break;
    case kBoardsExport: exportBoard(boards); break;
    case kBoardsName:
      // The library's refresh passed the window by while the name had the focus.
      if (code == EN_KILLFOCUS) {
        // Clicking a button moves the focus first, so a name being typed is taken here before that
        // button's command runs.
        takeName(boards);
        fill(boards);
      }
      break;
  }
}

void onDrop(Boards& boards, HDROP drop) {
  Program& program = boards.app->program;
  importDroppedFiles(program, program.soundboards, droppedFiles(drop));
}

LRESULT boardsHandle(Boards& boards, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      createControls(*boards.app, window);
      return 0;
    case WM_SIZE:
      layOutBoards(*boards.app, window, LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_COMMAND:
      onCommand(boards, LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_NOTIFY: {
      const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
      // Moving from row 2 to row 5 reports both the deselection of 2 and the selection of 5. Only
      // a change from unselected to selected passes, so onSelected runs for 5 alone; changes of
      // focus are dropped too.
      if (change->hdr.idFrom == kBoardsList && change->hdr.code == LVN_ITEMCHANGED && !boards.filling &&
          (change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED))
        onSelected(boards, change->iItem);
      return 0;
    }
    case WM_DROPFILES:
      onDrop(boards, reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_CLOSE:
      // Closing only hides the window, in toolFrameMessage below, so the name is taken while the
      // edit control still holds it.
      takeName(boards);
      break;
  }
  return toolFrameMessage(window, message, wParam, lParam);
}

// The creation parameter must be the App: with Made true, windowProc builds the Boards from it and
// frees it on WM_NCDESTROY.
HWND createBoards(App& app, HWND) {
  return createToolWindow(app, kFrame, windowProc<Boards, boardsHandle, true>, &app);
}

void refreshBoards(App& app, RefreshKinds) {
  HWND window = boardsWindow(app);
  // What the user is typing stays; the name is taken, and the window filled, once the focus leaves.
  if (GetFocus() == GetDlgItem(window, kBoardsName)) return;
  if (Boards* boards = stateOf<Boards>(window)) fill(*boards);
}

}  // namespace

// The window function answers null while the window is hidden, so refreshViews skips it then;
// openToolWindow refreshes it before showing it again. No destroy is needed, as an owned window
// goes with its owner.
const View kSoundboardsView = {
    createBoards,
    [](const App& app) { return shownWindow(boardsWindow(app)); },
    kRefreshSoundboards,
    refreshBoards,
    [](App& app, MSG& msg) { return toolDialogKeys(boardsWindow(app), msg); },
    nullptr,
};

}  // namespace rellisk
