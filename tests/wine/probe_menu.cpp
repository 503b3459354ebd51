// The probe's menu hook, loaded into Rellisk's process: menus can only be read by the process that
// owns them. On the probe's message it lists the main window's menu bar as a user sees it once each
// menu has been prepared for opening, one "item ID enabled|grayed MENU/ITEM" line per command.

#include "probe_text.h"

#include <cstdio>
#include <cstring>

namespace {

void listMenu(HWND main, HMENU menu, const std::string& path, std::string& out) {
  SendMessageW(main, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[512] = {};
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
    item.dwTypeData = text;
    item.cch = 512;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &item) || (item.fType & MFT_SEPARATOR)) continue;
    std::string name = path + probe::printable(text);
    if (item.hSubMenu) {
      listMenu(main, item.hSubMenu, name + "/", out);
      continue;
    }
    char head[64];
    std::snprintf(head, sizeof head, "item %u %s ", item.wID, (item.fState & MFS_DISABLED) ? "grayed" : "enabled");
    out += head + name + "\n";
  }
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK menuHook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && sent->message == RegisterWindowMessageW(probe::kListMenuMessage)) {
    std::string out;
    if (HMENU bar = GetMenu(sent->hwnd)) {
      SendMessageW(sent->hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
      listMenu(sent->hwnd, bar, "", out);
    }
    if (HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, probe::kMenuMapping)) {
      if (void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, probe::kMenuMappingSize)) {
        size_t n = std::min<size_t>(out.size(), probe::kMenuMappingSize - 1);
        std::memcpy(view, out.data(), n);
        static_cast<char*>(view)[n] = '\0';
        UnmapViewOfFile(view);
      }
      CloseHandle(mapping);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
