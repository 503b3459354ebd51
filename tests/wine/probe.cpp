// The Wine checks' eyes and hands inside the Windows session: finds Rellisk's main window by its
// class, reads what a user would read (title, status bar, check boxes, dialogs) and acts as a user
// would (commands, button clicks, typing a file name), one request per run. Results are "name value"
// lines in UTF-8 on standard output; exit code 1 when what was asked for did not come in time, 2 for
// bad arguments.
//
//   rellisk-probe window MS             wait for the main window: its title and screen rectangle
//   rellisk-probe status PART PREFIX MS wait for status part PART (from 0) to begin with PREFIX
//   rellisk-probe piano                 the keyboard strip: client size, DPI, screen origin
//   rellisk-probe command ID            post WM_COMMAND ID to the main window, as its menu does
//   rellisk-probe menu                  every menu item as the menu shows it once opened
//   rellisk-probe check TEXT            a check box's state
//   rellisk-probe click TEXT            click a button of the main window, then its check state
//   rellisk-probe file-dialog PATH MS   answer the program's file dialog with PATH
//   rellisk-probe message-box TEXT BUTTON MS  wait for a message box saying TEXT, press BUTTON
//   rellisk-probe close                 ask the main window to close, as its close box does
//
// Status bars and menus live in the program's process: texts of controls that are not plain
// window texts are read through a buffer allocated there.

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

const wchar_t kMainClass[] = L"RelliskWindow";

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Tabs inside texts (menu accelerators) print as "\t", so that every result stays one line.
std::string printable(const std::wstring& text) {
  std::string out;
  for (char c : utf8(text)) out += c == '\t' ? std::string("\\t") : std::string(1, c);
  return out;
}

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

// Visible dialog-class windows of the main window's process other than the main window.
std::vector<HWND> dialogsOf(HWND main) {
  struct Search {
    DWORD process;
    std::vector<HWND> found;
  } search{0, {}};
  GetWindowThreadProcessId(main, &search.process);
  EnumWindows(
      [](HWND window, LPARAM data) {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == s->process && IsWindowVisible(window) && className(window) == L"#32770")
          s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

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
  bool read(void* out, size_t size) const {
    SIZE_T got = 0;
    return address && ReadProcessMemory(process, address, out, size, &got) && got == size;
  }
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

std::wstring wide(const char* text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<size_t>(std::max(n - 1, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  return out;
}

// Menu item texts as they print, "\t" for a tab.
std::wstring menuText(HMENU menu, UINT position) {
  wchar_t buffer[512] = {};
  GetMenuStringW(menu, position, buffer, 512, MF_BYPOSITION);
  return buffer;
}

void listMenu(HWND main, HMENU menu, const std::string& path) {
  // What a user sees is the menu after the program has prepared it for opening.
  SendMessageW(main, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    if (state & MF_SEPARATOR) continue;
    std::string name = path + printable(menuText(menu, static_cast<UINT>(i)));
    if (HMENU sub = GetSubMenu(menu, i)) {
      listMenu(main, sub, name + "/");
      continue;
    }
    char head[64];
    std::snprintf(head, sizeof head, "%u %s", GetMenuItemID(menu, i),
                  (state & (MF_GRAYED | MF_DISABLED)) ? "grayed" : "enabled");
    line("item", std::string(head) + " " + name);
  }
}

// Buttons that confirm a file dialog, in the order they are tried.
bool isConfirmButton(HWND button) {
  std::wstring text = windowText(button);
  return text == L"&Save" || text == L"Save" || text == L"&Open" || text == L"Open" || text == L"OK";
}

int fileDialog(HWND main, const char* path, DWORD ms) {
  HWND edit = nullptr, dialog = waitFor(ms, [&]() -> HWND {
    for (HWND d : dialogsOf(main))
      if ((edit = childOf(d, L"Edit", nullptr))) return d;
    return nullptr;
  });
  if (!dialog) return 1;
  line("dialog", utf8(windowText(dialog)));
  SetWindowTextW(edit, wide(path).c_str());
  HWND confirm = nullptr;
  for (HWND child : children(dialog))
    if (className(child) == L"Button" && IsWindowVisible(child) && isConfirmButton(child)) confirm = child;
  if (!confirm) confirm = GetDlgItem(dialog, IDOK);
  if (!confirm) return 1;
  SendMessageW(confirm, BM_CLICK, 0, 0);
  return waitFor(ms, [&]() -> HWND { return IsWindow(dialog) && IsWindowVisible(dialog) ? nullptr : main; }) ? 0 : 1;
}

int messageBox(HWND main, const char* says, const char* button, DWORD ms) {
  std::wstring wanted = wide(says), press = wide(button);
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
  HWND target = childOf(box, L"Button", &press);
  if (!target) return 1;
  line("pressed", utf8(press));
  SendMessageW(target, BM_CLICK, 0, 0);
  return 0;
}

int run(int argc, char** argv) {
  std::string request = argc > 1 ? argv[1] : "";
  if (request == "window" && argc == 3) {
    HWND main = waitFor(static_cast<DWORD>(std::atol(argv[2])), mainWindow);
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
  if (request == "status" && argc == 5) {
    int part = std::atoi(argv[2]);
    std::wstring prefix = wide(argv[3]);
    std::vector<std::wstring> parts;
    bool reached = waitFor(static_cast<DWORD>(std::atol(argv[4])), [&]() -> HWND {
      parts = statusParts(main);
      return part < static_cast<int>(parts.size()) && parts[static_cast<size_t>(part)].starts_with(prefix) ? main
                                                                                                            : nullptr;
    });
    line("parts", std::to_string(parts.size()));
    for (size_t i = 0; i < parts.size(); ++i) line(("part" + std::to_string(i)).c_str(), utf8(parts[i]));
    return reached ? 0 : 1;
  }
  if (request == "piano" && argc == 2) {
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
  if (request == "command" && argc == 3) {
    return PostMessageW(main, WM_COMMAND, MAKEWPARAM(std::atoi(argv[2]), 0), 0) ? 0 : 1;
  }
  if (request == "menu" && argc == 2) {
    HMENU bar = GetMenu(main);
    if (!bar) return 1;
    SendMessageW(main, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
    listMenu(main, bar, "");
    return 0;
  }
  if ((request == "check" || request == "click") && argc == 3) {
    std::wstring text = wide(argv[2]);
    HWND button = childOf(main, L"Button", &text);
    if (!button) return 1;
    if (request == "click") SendMessageW(button, BM_CLICK, 0, 0);
    line("checked", SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED ? "yes" : "no");
    return 0;
  }
  if (request == "file-dialog" && argc == 4) return fileDialog(main, argv[2], static_cast<DWORD>(std::atol(argv[3])));
  if (request == "message-box" && argc == 5)
    return messageBox(main, argv[2], argv[3], static_cast<DWORD>(std::atol(argv[4])));
  if (request == "close" && argc == 2) return PostMessageW(main, WM_CLOSE, 0, 0) ? 0 : 1;
  std::fprintf(stderr, "rellisk-probe: unknown request\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
