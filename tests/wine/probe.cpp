// The Wine checks' eyes and hands inside the Windows session: finds Rellisk's main window by its
// class, reads what a user would read (title, status bar, check boxes, dialogs) and acts as a user
// would (commands, button clicks, typing a file name), one request per run. Results are "name value"
// lines in UTF-8 on standard output; exit code 1 when what was asked for did not come in time, 2 for
// bad arguments.
//
//   rellisk-probe window MS             wait for the main window: its title and screen rectangle
//   rellisk-probe title TEXT MS         wait for the main window's title to be TEXT
//   rellisk-probe status PART PREFIX MS wait for status part PART (from 0) to begin with PREFIX
//   rellisk-probe piano                 the keyboard strip: client size, DPI, screen origin
//   rellisk-probe command ID            post WM_COMMAND ID to the main window, as its menu does
//   rellisk-probe menu                  every menu item as the menu shows it once opened
//   rellisk-probe check TEXT [yes|no MS]  a check box's state, waiting for the one given
//   rellisk-probe click TEXT            click a button of the main window, then its check state
//   rellisk-probe file-dialog PATH MS   answer the program's file dialog with PATH
//   rellisk-probe message-box TEXT BUTTON MS  wait for a message box saying TEXT, press BUTTON
//   rellisk-probe close                 ask the main window to close, as its close box does
//   rellisk-probe list ID               every row of the list view with control ID: "row N [*]\tCOL..."
//                                       (* on the selected row), tabs between the columns
//   rellisk-probe select ID ROW         select a row of that list view, as a click does
//   rellisk-probe text ID               the text of the main window's control ID
//   rellisk-probe type ID TEXT          put TEXT into the edit ID and leave it, which commits it
//   rellisk-probe rect CLASS            the screen rectangle of the main window's child of CLASS
//   rellisk-probe control-rect ID       the screen rectangle of the main window's control ID
//   rellisk-probe item-rect ID ROW      the screen rectangle of a row of the list view ID
//   rellisk-probe cell-rect ID ROW COLUMN  the screen rectangle of a cell of the list view ID
//   rellisk-probe focus                 the control ID that has the keyboard focus (0 for none)
//   rellisk-probe resize WIDTH HEIGHT   give the main window that outer size, as dragging its edge does
//   rellisk-probe repaint CLASS         have the main window's child of CLASS paint itself again
//   rellisk-probe client-rect CLASS     the screen rectangle of the client area of that child
//   rellisk-probe drop CLASS X Y PATH   drop the file PATH on that child at client point X Y, as the
//                                       shell does: WM_DROPFILES with a DROPFILES block made in the
//                                       program's process
//   rellisk-probe drop-downs            per drop-down list of the main window with entries:
//                                       "drop-down ID OPENED WIDEST", the width it opens to and its
//                                       longest entry's in the interface font
//   rellisk-probe file-dialog-buttons MS  wait for the program's file dialog: "button TEXT" per
//                                       button it shows, then cancel it
//   rellisk-probe dialog-close CLASS    close the program's window of CLASS as its close box does,
//                                       then wait up to 10 s for it to go
//   rellisk-probe dialog CLASS MS       wait for the program's window of CLASS (its modal dialogs)
//   rellisk-probe dialog-text CLASS ID TEXT   set a dialog control's text
//   rellisk-probe dialog-pick CLASS ID N      choose entry N of a dialog's list or combo box
//   rellisk-probe dialog-press CLASS ID       press a dialog's button, then wait up to 10 s for it to go
//
// The tool windows, each a top-level window of its own CLASS owned by the main window:
//   rellisk-probe tool CLASS MS         wait for it to show: its title, client size, screen rectangle
//                                       and window handle
//   rellisk-probe tool-contents CLASS   every control of it: "control ID CLASS", then its state as
//                                       tool-state prints it, and a list view's rows
//   rellisk-probe tool-state CLASS ID   a control's text, whether it is enabled, and as its kind has
//                                       them: checked, a slider's position, a drop-down list's
//                                       selection and entries
//   rellisk-probe tool-press CLASS ID   press a button, as a click does
//   rellisk-probe tool-slide CLASS ID POS  drag a slider to POS: the thumb's moves, then its release
//   rellisk-probe tool-list CLASS ID    a list view's rows, as `list` prints them
//   rellisk-probe tool-columns CLASS ID "column WIDTH left|center|right TEXT" per column of a list view
//   rellisk-probe tool-cell-rect CLASS ID ROW COLUMN  the screen rectangle of a list view's cell
//   rellisk-probe tool-stops CLASS      "stop ID" per control Tab stops at, in the order Tab visits them
//   rellisk-probe tool-focus CLASS      the control ID with the keyboard focus, and whether it is inside
//   rellisk-probe key VK                a key pressed on the control with the keyboard focus
//   rellisk-probe popup MS              wait for a pop-up menu of the program: its screen rectangle
//   rellisk-probe tool-select CLASS ID ROW  select a row of a list view, as a click does
//   rellisk-probe tool-groups CLASS ID  "groups N" (0 without group view), then "item ROW HEADER" per
//                                       row of a list view: the header of the group it shows in
//   rellisk-probe tool-drop CLASS PATH  drop the file PATH on the window, as `drop` does
//
// Status bars and menus live in the program's process: texts of controls that are not plain
// window texts are read through a buffer allocated there.

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include "probe_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using probe::printable;
using probe::utf8;

const wchar_t kMainClass[] = L"RelliskWindow";

void line(const char* name, const std::string& value) {
  std::printf("%s %s\n", name, value.c_str());
  std::fflush(stdout);
}

std::wstring windowText(HWND window) {
  wchar_t buffer[1024] = {};
  GetWindowTextW(window, buffer, 1024);
  return buffer;
}

std::wstring className(HWND window) {
  wchar_t buffer[256] = {};
  GetClassNameW(window, buffer, 256);
  return buffer;
}

HWND mainWindow() {
  HWND window = FindWindowW(kMainClass, nullptr);
  return window && IsWindowVisible(window) ? window : nullptr;
}

// Polls every 50 ms until `found` gives a window or `ms` have passed.
template <typename Find>
HWND waitFor(DWORD ms, Find found) {
  DWORD start = GetTickCount();
  for (;;) {
    if (HWND window = found()) return window;
    if (GetTickCount() - start >= ms) return nullptr;
    Sleep(50);
  }
}

std::vector<HWND> children(HWND parent) {
  std::vector<HWND> all;
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

HWND childOf(HWND parent, const wchar_t* cls, const std::wstring* text) {
  for (HWND child : children(parent))
    if (_wcsicmp(className(child).c_str(), cls) == 0 && (!text || windowText(child) == *text)) return child;
  return nullptr;
}

// Visible top-level windows of CLASS in the main window's process, other than the main window.
std::vector<HWND> windowsOf(HWND main, const wchar_t* cls) {
  struct Search {
    DWORD process;
    const wchar_t* cls;
    std::vector<HWND> found;
  } search{0, cls, {}};
  GetWindowThreadProcessId(main, &search.process);
  EnumWindows(
      [](HWND window, LPARAM data) {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == s->process && IsWindowVisible(window) && className(window) == s->cls)
          s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<HWND> dialogsOf(HWND main) { return windowsOf(main, L"#32770"); }

// Memory in the program's process for the replies of control messages that carry pointers.
struct RemoteBuffer {
  HANDLE process = nullptr;
  void* address = nullptr;
  static constexpr size_t kSize = 4096;
  explicit RemoteBuffer(HWND window) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, id);
    if (process) address = VirtualAllocEx(process, nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  }
  ~RemoteBuffer() {
    if (address) VirtualFreeEx(process, address, 0, MEM_RELEASE);
    if (process) CloseHandle(process);
  }
  RemoteBuffer(const RemoteBuffer&) = delete;
  RemoteBuffer& operator=(const RemoteBuffer&) = delete;
  bool read(void* out, size_t size, size_t offset = 0) const {
    SIZE_T got = 0;
    return address && ReadProcessMemory(process, static_cast<char*>(address) + offset, out, size, &got) &&
           got == size;
  }
  bool write(const void* in, size_t size) const {
    SIZE_T put = 0;
    return address && WriteProcessMemory(process, address, in, size, &put) && put == size;
  }
  LPARAM at(size_t offset) const { return reinterpret_cast<LPARAM>(static_cast<char*>(address) + offset); }
};

std::vector<std::wstring> statusParts(HWND main) {
  std::vector<std::wstring> parts;
  HWND bar = childOf(main, STATUSCLASSNAMEW, nullptr);
  if (!bar) return parts;
  RemoteBuffer remote(bar);
  if (!remote.address) return parts;
  int count = static_cast<int>(SendMessageW(bar, SB_GETPARTS, 0, 0));
  for (int i = 0; i < count && i < 256; ++i) {
    int length = LOWORD(SendMessageW(bar, SB_GETTEXTLENGTHW, static_cast<WPARAM>(i), 0));
    std::wstring text(static_cast<size_t>(std::min(length, 2000)), L'\0');
    if (length > 0 && length < 2000) {
      SendMessageW(bar, SB_GETTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(remote.address));
      remote.read(text.data(), text.size() * sizeof(wchar_t));
    }
    parts.push_back(text);
  }
  return parts;
}

HWND childById(HWND parent, int id) {
  for (HWND child : children(parent))
    if (GetDlgCtrlID(child) == id) return child;
  return nullptr;
}

// Texts of a list view's rows, read through an LVITEM and a text buffer in the program's process.
int listRows(HWND list) {
  RemoteBuffer remote(list);
  if (!remote.address) return 1;
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  int columns = header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 1;
  int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  constexpr size_t kText = 1024, kChars = (RemoteBuffer::kSize - kText) / sizeof(wchar_t);
  for (int row = 0; row < rows; ++row) {
    bool selected = SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) & LVIS_SELECTED;
    std::string out = "row " + std::to_string(row) + (selected ? " *" : "");
    for (int column = 0; column < std::max(columns, 1); ++column) {
      LVITEMW item{};
      item.iSubItem = column;
      item.pszText = reinterpret_cast<wchar_t*>(remote.at(kText));
      item.cchTextMax = static_cast<int>(kChars);
      std::wstring text(kChars, L'\0');
      if (!remote.write(&item, sizeof item)) return 1;
      SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), remote.at(0));
      remote.read(text.data(), text.size() * sizeof(wchar_t), kText);
      text.resize(wcslen(text.c_str()));
      out += "\t" + utf8(text);
    }
    line("row", out.substr(4));
  }
  return 0;
}

void printRect(const RECT& r) {
  line("rect", std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
                   std::to_string(r.bottom));
}

// A list view row's bounds, asked for through a RECT in the program's process, on the screen.
int listItemRect(HWND list, int row) {
  RemoteBuffer remote(list);
  RECT r{LVIR_BOUNDS, 0, 0, 0};
  if (!remote.write(&r, sizeof r) || !SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), remote.at(0)) ||
      !remote.read(&r, sizeof r))
    return 1;
  MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&r), 2);
  printRect(r);
  return 0;
}

int selectListRow(HWND list, int row) {
  RemoteBuffer remote(list);
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  if (!remote.write(&item, sizeof item)) return 1;
  return SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), remote.at(0)) ? 0 : 1;
}

// WM_GETTEXT and WM_SETTEXT are carried between processes by the system, unlike GetWindowText.
std::wstring controlText(HWND control) {
  wchar_t buffer[1024] = {};
  SendMessageW(control, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

// The program's modal dialogs are top-level windows of their own classes.
HWND processWindow(HWND main, const std::wstring& cls) {
  std::vector<HWND> found = windowsOf(main, cls.c_str());
  return found.empty() ? nullptr : found.front();
}

// A request on a dialog's control: its text, a list entry chosen with the notification a user's
// choice sends, or a button pressed.
int dialogRequest(HWND main, const std::wstring& request, const std::wstring& cls, int id, const wchar_t* value) {
  HWND dialog = processWindow(main, cls);
  HWND control = dialog ? GetDlgItem(dialog, id) : nullptr;
  if (!control) {
    line("error", "no such dialog or control");
    return 1;
  }
  if (request == L"dialog-text") return SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value)) ? 0 : 1;
  if (request == L"dialog-pick") {
    bool combo = _wcsicmp(className(control).c_str(), WC_COMBOBOXW) == 0;
    SendMessageW(control, combo ? CB_SETCURSEL : LB_SETCURSEL, static_cast<WPARAM>(_wtoi(value)), 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, combo ? CBN_SELCHANGE : LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(control));
    return 0;
  }
  PostMessageW(control, BM_CLICK, 0, 0);
  return waitFor(10000, [&]() -> HWND { return IsWindow(dialog) && IsWindowVisible(dialog) ? nullptr : main; }) ? 0 : 1;
}

// The menu bar through the hook beside the probe, which runs inside the program's thread.
int listMenu(HWND main) {
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, probe::kMenuMappingSize,
                                      probe::kMenuMapping);
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring library(self);
  library = library.substr(0, library.find_last_of(L"\\/") + 1) + L"rellisk-probe-menu.dll";
  HMODULE module = LoadLibraryW(library.c_str());
  auto* hook = module ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module, "menuHook"))) : nullptr;
  HHOOK installed = hook ? SetWindowsHookExW(WH_CALLWNDPROC, hook, module, GetWindowThreadProcessId(main, nullptr))
                         : nullptr;
  DWORD_PTR ignored = 0;
  if (installed)
    SendMessageTimeoutW(main, RegisterWindowMessageW(probe::kListMenuMessage), 0, 0, SMTO_ABORTIFHUNG, 10000, &ignored);
  std::string listing;
  if (void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, probe::kMenuMappingSize) : nullptr) {
    listing = static_cast<const char*>(view);
    UnmapViewOfFile(view);
  }
  if (installed) UnhookWindowsHookEx(installed);
  if (mapping) CloseHandle(mapping);
  std::fputs(listing.c_str(), stdout);
  if (listing.empty()) line("error", installed ? "the menu hook wrote nothing" : "the menu hook could not be set");
  return listing.empty() ? 1 : 0;
}

// Buttons that confirm a file dialog, in the order they are tried.
bool isConfirmButton(HWND button) {
  std::wstring text = windowText(button);
  return text == L"&Save" || text == L"Save" || text == L"&Open" || text == L"Open" || text == L"OK";
}

int fileDialog(HWND main, const wchar_t* path, DWORD ms) {
  HWND edit = nullptr, dialog = waitFor(ms, [&]() -> HWND {
    for (HWND d : dialogsOf(main))
      if ((edit = childOf(d, L"Edit", nullptr))) return d;
    return nullptr;
  });
  if (!dialog) return 1;
  line("dialog", utf8(windowText(dialog)));
  SetWindowTextW(edit, path);
  HWND confirm = nullptr;
  for (HWND child : children(dialog))
    if (className(child) == L"Button" && IsWindowVisible(child) && isConfirmButton(child)) confirm = child;
  if (!confirm) confirm = GetDlgItem(dialog, IDOK);
  if (!confirm) return 1;
  SendMessageW(confirm, BM_CLICK, 0, 0);
  return waitFor(ms, [&]() -> HWND { return IsWindow(dialog) && IsWindowVisible(dialog) ? nullptr : main; }) ? 0 : 1;
}

int messageBox(HWND main, const std::wstring& wanted, const std::wstring& press, DWORD ms) {
  HWND text = nullptr, box = waitFor(ms, [&]() -> HWND {
    for (HWND d : dialogsOf(main))
      for (HWND child : children(d))
        if (className(child) == L"Static" && windowText(child).find(wanted) != std::wstring::npos) {
          text = child;
          return d;
        }
    return nullptr;
  });
  if (!box) {
    for (HWND d : dialogsOf(main)) line("other-dialog", utf8(windowText(d)));
    return 1;
  }
  line("text", printable(windowText(text)));
  line("title", utf8(windowText(box)));
  HWND target = childOf(box, L"Button", &press);
  if (!target) return 1;
  line("pressed", utf8(press));
  SendMessageW(target, BM_CLICK, 0, 0);
  return 0;
}

// The drop-down lists' opened widths against their entries, measured here in the interface font
// the program's controls use (the system's message font).
int dropDowns(HWND main) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  for (HWND combo : children(main)) {
    if (_wcsicmp(className(combo).c_str(), WC_COMBOBOXW) != 0) continue;
    int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0)), widest = 0;
    for (int i = 0; i < count; ++i) {
      wchar_t text[1024] = {};
      if (SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) >= 1024) continue;
      SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      SIZE size{};
      GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &size);
      widest = std::max(widest, static_cast<int>(size.cx));
    }
    if (count > 0)
      line("drop-down", std::to_string(GetDlgCtrlID(combo)) + " " +
                            std::to_string(SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0)) + " " + std::to_string(widest));
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(font);
  return 0;
}

int fileDialogButtons(HWND main, DWORD ms) {
  HWND dialog = waitFor(ms, [&]() -> HWND {
    for (HWND d : dialogsOf(main))
      if (childOf(d, L"Edit", nullptr)) return d;
    return nullptr;
  });
  if (!dialog) return 1;
  line("dialog", utf8(windowText(dialog)));
  for (HWND child : children(dialog))
    if (className(child) == L"Button" && IsWindowVisible(child)) line("button", utf8(windowText(child)));
  PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  return waitFor(ms, [&]() -> HWND { return IsWindow(dialog) && IsWindowVisible(dialog) ? nullptr : main; }) ? 0 : 1;
}

// The block lives in the program's process, as the system's own drops do, so that DragQueryFile
// reads it there; the message is sent, so the block outlives its use. It is a fixed allocation, its
// handle its address.
int dropFile(HWND target, int x, int y, const std::wstring& path) {
  RemoteBuffer remote(target);
  std::vector<char> block(sizeof(DROPFILES) + (path.size() + 2) * sizeof(wchar_t), 0);
  if (!remote.address || block.size() > RemoteBuffer::kSize) return 1;
  DROPFILES header{};
  header.pFiles = sizeof(DROPFILES);
  header.pt = {x, y};
  header.fNC = FALSE;
  header.fWide = TRUE;
  std::copy_n(reinterpret_cast<const char*>(&header), sizeof header, block.data());
  std::copy_n(reinterpret_cast<const char*>(path.c_str()), path.size() * sizeof(wchar_t), block.data() + sizeof header);
  if (!remote.write(block.data(), block.size())) return 1;
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutW(target, WM_DROPFILES, static_cast<WPARAM>(remote.at(0)), 0, SMTO_ABORTIFHUNG, 10000,
                             &ignored)
             ? 0
             : 1;
}

// ---- The tool windows ----

void printClientSize(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  line("client", std::to_string(r.right) + " " + std::to_string(r.bottom));
}

int toolState(HWND control) {
  line("text", utf8(controlText(control)));
  line("enabled", IsWindowEnabled(control) ? "yes" : "no");
  const std::wstring cls = className(control);
  if (_wcsicmp(cls.c_str(), WC_BUTTONW) == 0)
    line("checked", SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? "yes" : "no");
  if (_wcsicmp(cls.c_str(), TRACKBAR_CLASSW) == 0)
    line("position", std::to_string(SendMessageW(control, TBM_GETPOS, 0, 0)));
  if (_wcsicmp(cls.c_str(), WC_COMBOBOXW) == 0) {
    line("selected", std::to_string(SendMessageW(control, CB_GETCURSEL, 0, 0)));
    const int count = static_cast<int>(SendMessageW(control, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      wchar_t text[1024] = {};
      if (SendMessageW(control, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) >= 1024) continue;
      SendMessageW(control, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      line("item", utf8(text));
    }
  }
  return 0;
}

// What a drag of the thumb tells the slider's window: a move to halfway, one to the end, then the
// thumb's release and the end of the tracking.
int slide(HWND slider, int position) {
  const UINT message = (GetWindowLongW(slider, GWL_STYLE) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  HWND parent = GetParent(slider);
  const int from = static_cast<int>(SendMessageW(slider, TBM_GETPOS, 0, 0));
  const LPARAM source = reinterpret_cast<LPARAM>(slider);
  for (int step : {(from + position) / 2, position}) {
    SendMessageW(slider, TBM_SETPOS, TRUE, step);
    SendMessageW(parent, message, MAKEWPARAM(TB_THUMBTRACK, step), source);
  }
  SendMessageW(parent, message, MAKEWPARAM(TB_THUMBPOSITION, position), source);
  SendMessageW(parent, message, MAKEWPARAM(TB_ENDTRACK, 0), source);
  return 0;
}

int listColumns(HWND list) {
  RemoteBuffer remote(list);
  constexpr size_t kText = 1024, kChars = (RemoteBuffer::kSize - kText) / sizeof(wchar_t);
  for (int column = 0;; ++column) {
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    c.pszText = reinterpret_cast<wchar_t*>(remote.at(kText));
    c.cchTextMax = static_cast<int>(kChars);
    if (!remote.write(&c, sizeof c)) return 1;
    if (!SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(column), remote.at(0))) return column > 0 ? 0 : 1;
    std::wstring text(kChars, L'\0');
    if (!remote.read(&c, sizeof c) || !remote.read(text.data(), text.size() * sizeof(wchar_t), kText)) return 1;
    text.resize(wcslen(text.c_str()));
    const int align = c.fmt & LVCFMT_JUSTIFYMASK;
    const char* format = align == LVCFMT_CENTER ? "center" : align == LVCFMT_RIGHT ? "right" : "left";
    line("column", std::to_string(c.cx) + " " + format + " " + utf8(text));
  }
}

// A cell's bounds: the first column's is its label's, since its bounds are the whole row's.
int listCellRect(HWND list, int row, int column) {
  RemoteBuffer remote(list);
  RECT r{column == 0 ? LVIR_LABEL : LVIR_BOUNDS, column, 0, 0};  // the flags, then the column
  if (!remote.write(&r, sizeof r) ||
      !SendMessageW(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), remote.at(0)) || !remote.read(&r, sizeof r))
    return 1;
  MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&r), 2);
  printRect(r);
  return 0;
}

// The controls Tab stops at: visible, enabled children with WS_TABSTOP, in the children's order.
int tabStops(HWND window) {
  for (HWND child : children(window)) {
    LONG style = GetWindowLongW(child, GWL_STYLE);
    if (GetParent(child) == window && (style & WS_TABSTOP) && IsWindowVisible(child) && IsWindowEnabled(child))
      line("stop", std::to_string(GetDlgCtrlID(child)));
  }
  return 0;
}

HWND focusOf(HWND main) {
  GUITHREADINFO info{sizeof info};
  GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &info);
  return info.hwndFocus;
}

// The key goes through the program's message loop, as a typed one does.
int pressKey(HWND main, UINT key) {
  HWND focus = focusOf(main);
  if (!focus) return 1;
  const UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
  PostMessageW(focus, WM_KEYDOWN, key, 1 | (scan << 16));
  PostMessageW(focus, WM_KEYUP, key, 1 | (scan << 16) | 0xC0000000u);
  return 0;
}

// Each row's group, asked for through an LVITEM, then the group's header through an LVGROUP, both in
// the program's process.
int listGroups(HWND list) {
  RemoteBuffer remote(list);
  constexpr size_t kText = 1024, kChars = (RemoteBuffer::kSize - kText) / sizeof(wchar_t);
  const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  // Without group view (Wine's list views have none) every row's header is "none".
  line("groups", std::to_string(SendMessageW(list, LVM_ISGROUPVIEWENABLED, 0, 0) ? SendMessageW(list, LVM_GETGROUPCOUNT, 0, 0) : 0));
  for (int row = 0; row < rows; ++row) {
    LVITEMW item{};
    item.mask = LVIF_GROUPID;
    item.iItem = row;
    if (!remote.write(&item, sizeof item) || !SendMessageW(list, LVM_GETITEMW, 0, remote.at(0)) ||
        !remote.read(&item, sizeof item))
      return 1;
    LVGROUP group{};
    group.cbSize = sizeof group;
    group.mask = LVGF_HEADER;
    group.pszHeader = reinterpret_cast<wchar_t*>(remote.at(kText));
    group.cchHeader = static_cast<int>(kChars);
    std::wstring header(kChars, L'\0');
    if (!remote.write(&group, sizeof group) ||
        SendMessageW(list, LVM_GETGROUPINFO, static_cast<WPARAM>(item.iGroupId), remote.at(0)) < 0 ||
        !remote.read(header.data(), header.size() * sizeof(wchar_t), kText))
      header.clear();
    header.resize(wcslen(header.c_str()));
    line("item", std::to_string(row) + " " + (header.empty() ? "none" : utf8(header)));
  }
  return 0;
}

// -1: not a tool window's request.
int toolRequest(HWND main, const std::wstring& request, int argc, wchar_t** argv) {
  if (request == L"key" && argc == 3) return pressKey(main, static_cast<UINT>(_wtoi(argv[2])));
  if (request == L"popup" && argc == 3) {
    HWND menu = waitFor(static_cast<DWORD>(_wtol(argv[2])), [&] { return processWindow(main, L"#32768"); });
    if (!menu) return 1;
    RECT r{};
    GetWindowRect(menu, &r);
    printRect(r);
    return 0;
  }
  if (request.rfind(L"tool", 0) != 0 || argc < 3) return -1;
  if (request == L"tool" && argc == 4) {
    HWND window = waitFor(static_cast<DWORD>(_wtol(argv[3])), [&] { return processWindow(main, argv[2]); });
    if (!window) return 1;
    line("title", utf8(windowText(window)));
    printClientSize(window);
    RECT r{};
    GetWindowRect(window, &r);
    printRect(r);
    line("handle", std::to_string(reinterpret_cast<uintptr_t>(window)));
    return 0;
  }
  HWND window = processWindow(main, argv[2]);
  if (!window) {
    line("error", "no such tool window");
    return 1;
  }
  if (request == L"tool-stops" && argc == 3) return tabStops(window);
  if (request == L"tool-contents" && argc == 3) {
    for (HWND child : children(window)) {
      if (GetParent(child) != window) continue;
      line("control", std::to_string(GetDlgCtrlID(child)) + " " + utf8(className(child)));
      toolState(child);
      if (_wcsicmp(className(child).c_str(), WC_LISTVIEWW) == 0 && listRows(child) != 0) return 1;
    }
    return 0;
  }
  if (request == L"tool-drop" && argc == 4) return dropFile(window, 10, 10, argv[3]);
  if (request == L"tool-focus" && argc == 3) {
    HWND focus = focusOf(main);
    line("id", std::to_string(focus ? GetDlgCtrlID(focus) : 0));
    line("inside", focus && IsChild(window, focus) ? "yes" : "no");
    return 0;
  }
  HWND control = argc >= 4 ? GetDlgItem(window, _wtoi(argv[3])) : nullptr;
  if (!control) {
    line("error", "no such control");
    return 1;
  }
  if (request == L"tool-state" && argc == 4) return toolState(control);
  if (request == L"tool-press" && argc == 4) return PostMessageW(control, BM_CLICK, 0, 0) ? 0 : 1;
  if (request == L"tool-slide" && argc == 5) return slide(control, _wtoi(argv[4]));
  if (request == L"tool-list" && argc == 4) return listRows(control);
  if (request == L"tool-columns" && argc == 4) return listColumns(control);
  if (request == L"tool-cell-rect" && argc == 6) return listCellRect(control, _wtoi(argv[4]), _wtoi(argv[5]));
  if (request == L"tool-select" && argc == 5) return selectListRow(control, _wtoi(argv[4]));
  if (request == L"tool-groups" && argc == 4) return listGroups(control);
  return -1;
}

int run(int argc, wchar_t** argv) {
  std::wstring request = argc > 1 ? argv[1] : L"";
  if (request == L"window" && argc == 3) {
    HWND main = waitFor(static_cast<DWORD>(_wtol(argv[2])), mainWindow);
    if (!main) return 1;
    RECT r{};
    GetWindowRect(main, &r);
    line("title", utf8(windowText(main)));
    line("rect", std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
                     std::to_string(r.bottom));
    return 0;
  }
  HWND main = mainWindow();
  if (!main) {
    line("error", "no visible window of class RelliskWindow");
    return 1;
  }
  if (request == L"title" && argc == 4) {
    std::wstring wanted = argv[2];
    bool reached = waitFor(static_cast<DWORD>(_wtol(argv[3])), [&]() -> HWND {
      return windowText(main) == wanted ? main : nullptr;
    });
    line("title", utf8(windowText(main)));
    return reached ? 0 : 1;
  }
  if (request == L"status" && argc == 5) {
    int part = _wtoi(argv[2]);
    std::wstring prefix = argv[3];
    std::vector<std::wstring> parts;
    bool reached = waitFor(static_cast<DWORD>(_wtol(argv[4])), [&]() -> HWND {
      parts = statusParts(main);
      return part < static_cast<int>(parts.size()) && parts[static_cast<size_t>(part)].starts_with(prefix) ? main
                                                                                                            : nullptr;
    });
    line("parts", std::to_string(parts.size()));
    for (size_t i = 0; i < parts.size(); ++i) line(("part" + std::to_string(i)).c_str(), utf8(parts[i]));
    return reached ? 0 : 1;
  }
  if (request == L"piano" && argc == 2) {
    HWND piano = childOf(main, L"RelliskPiano", nullptr);
    if (!piano) return 1;
    RECT r{};
    GetClientRect(piano, &r);
    POINT origin{0, 0};
    ClientToScreen(piano, &origin);
    line("size", std::to_string(r.right) + " " + std::to_string(r.bottom));
    line("dpi", std::to_string(GetDpiForWindow(piano)));
    line("origin", std::to_string(origin.x) + " " + std::to_string(origin.y));
    return 0;
  }
  if (request == L"command" && argc == 3) {
    return PostMessageW(main, WM_COMMAND, MAKEWPARAM(_wtoi(argv[2]), 0), 0) ? 0 : 1;
  }
  if (request == L"menu" && argc == 2) return listMenu(main);
  if ((request == L"check" && (argc == 3 || argc == 5)) || (request == L"click" && argc == 3)) {
    std::wstring text = argv[2];
    HWND button = childOf(main, L"Button", &text);
    if (!button) return 1;
    if (request == L"click") SendMessageW(button, BM_CLICK, 0, 0);
    auto state = [&] { return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED ? L"yes" : L"no"; };
    // Commands are posted, so their effect is waited for rather than assumed.
    bool reached = argc < 5 || waitFor(static_cast<DWORD>(_wtol(argv[4])), [&]() -> HWND {
      return std::wstring(state()) == argv[3] ? button : nullptr;
    });
    line("checked", utf8(state()));
    return reached ? 0 : 1;
  }
  if (request == L"file-dialog" && argc == 4) return fileDialog(main, argv[2], static_cast<DWORD>(_wtol(argv[3])));
  if (request == L"message-box" && argc == 5)
    return messageBox(main, argv[2], argv[3], static_cast<DWORD>(_wtol(argv[4])));
  if (request == L"list" && argc == 3) {
    HWND list = childById(main, _wtoi(argv[2]));
    return list ? listRows(list) : 1;
  }
  if (request == L"select" && argc == 4) {
    HWND list = childById(main, _wtoi(argv[2]));
    return list ? selectListRow(list, _wtoi(argv[3])) : 1;
  }
  if (request == L"text" && argc == 3) {
    HWND control = childById(main, _wtoi(argv[2]));
    if (!control) return 1;
    line("text", utf8(controlText(control)));
    return 0;
  }
  if (request == L"type" && argc == 4) {
    HWND edit = childById(main, _wtoi(argv[2]));
    if (!edit) return 1;
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[3]));
    // Committed with Enter, as a user does: the key goes through the program's message loop.
    PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 1);
    PostMessageW(edit, WM_KEYUP, VK_RETURN, 0xC0000001);
    return 0;
  }
  if (request == L"control-rect" && argc == 3) {
    HWND control = childById(main, _wtoi(argv[2]));
    if (!control) return 1;
    RECT r{};
    GetWindowRect(control, &r);
    printRect(r);
    return 0;
  }
  if (request == L"cell-rect" && argc == 5) {
    HWND list = childById(main, _wtoi(argv[2]));
    return list ? listCellRect(list, _wtoi(argv[3]), _wtoi(argv[4])) : 1;
  }
  if (request == L"item-rect" && argc == 4) {
    HWND list = childById(main, _wtoi(argv[2]));
    return list ? listItemRect(list, _wtoi(argv[3])) : 1;
  }
  if (request == L"focus" && argc == 2) {
    GUITHREADINFO info{sizeof info};
    GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &info);
    line("id", std::to_string(info.hwndFocus ? GetDlgCtrlID(info.hwndFocus) : 0));
    return 0;
  }
  if (request == L"resize" && argc == 4) {
    return SetWindowPos(main, nullptr, 0, 0, _wtoi(argv[2]), _wtoi(argv[3]), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)
               ? 0
               : 1;
  }
  if (request == L"rect" && argc == 3) {
    HWND child = childOf(main, argv[2], nullptr);
    if (!child) return 1;
    RECT r{};
    GetWindowRect(child, &r);
    line("rect", std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
                     std::to_string(r.bottom));
    return 0;
  }
  if (request == L"dialog" && argc == 4) {
    std::wstring cls = argv[2];
    HWND dialog = waitFor(static_cast<DWORD>(_wtol(argv[3])), [&] { return processWindow(main, cls); });
    if (dialog) line("title", utf8(windowText(dialog)));
    return dialog ? 0 : 1;
  }
  if ((request == L"dialog-text" || request == L"dialog-pick") && argc == 5)
    return dialogRequest(main, request, argv[2], _wtoi(argv[3]), argv[4]);
  if (request == L"dialog-press" && argc == 4) return dialogRequest(main, request, argv[2], _wtoi(argv[3]), nullptr);
  if (request == L"repaint" && argc == 3) {
    HWND child = childOf(main, argv[2], nullptr);
    return child && RedrawWindow(child, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN)
               ? 0
               : 1;
  }
  if (request == L"client-rect" && argc == 3) {
    HWND child = childOf(main, argv[2], nullptr);
    if (!child) return 1;
    RECT r{};
    GetClientRect(child, &r);
    MapWindowPoints(child, nullptr, reinterpret_cast<POINT*>(&r), 2);
    printRect(r);
    return 0;
  }
  if (request == L"drop" && argc == 6) {
    HWND child = childOf(main, argv[2], nullptr);
    return child ? dropFile(child, _wtoi(argv[3]), _wtoi(argv[4]), argv[5]) : 1;
  }
  if (request == L"drop-downs" && argc == 2) return dropDowns(main);
  if (request == L"file-dialog-buttons" && argc == 3) return fileDialogButtons(main, static_cast<DWORD>(_wtol(argv[2])));
  if (request == L"dialog-close" && argc == 3) {
    HWND dialog = processWindow(main, argv[2]);
    if (!dialog || !PostMessageW(dialog, WM_CLOSE, 0, 0)) return 1;
    return waitFor(10000, [&]() -> HWND { return IsWindow(dialog) && IsWindowVisible(dialog) ? nullptr : main; }) ? 0 : 1;
  }
  if (request == L"close" && argc == 2) return PostMessageW(main, WM_CLOSE, 0, 0) ? 0 : 1;
  if (int result = toolRequest(main, request, argc, argv); result >= 0) return result;
  std::fprintf(stderr, "rellisk-probe: unknown request\n");
  return 2;
}

}  // namespace

// Wide arguments, so that texts with dashes and quotes arrive whole (run it in a UTF-8 locale).
int wmain(int argc, wchar_t** argv) { return run(argc, argv); }
