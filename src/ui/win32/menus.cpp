// The menu bar, built from the command table; the enabled rules and the Record item's text are
// applied each time a menu opens. The accelerators are the table's too (main.cpp's message loop).

#include "ui/win32/app.h"

#include "ui/commands.h"

namespace rellisk {

HMENU buildMenuBar(const App& app) {
  HMENU bar = CreateMenu();
  for (int m = 0; m < 5; ++m) {
    const Menu which = static_cast<Menu>(m + 1);
    HMENU popup = CreatePopupMenu();
    for (const Command& command : commandTable()) {
      if (command.menu != which) continue;
      if (command.separatorBefore) AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
      if (command.id != kCmdOpenPreset) {
        AppendMenuW(popup, MF_STRING, command.id, wide(command.text).c_str());
        continue;
      }
      HMENU presets = CreatePopupMenu();
      const std::vector<std::filesystem::path>& files = app.program.presets;
      for (size_t n = 0; n < files.size(); ++n)
        AppendMenuW(presets, MF_STRING, kCmdOpenPreset + n, wide(presetMenuName(files[n])).c_str());
      AppendMenuW(popup, MF_POPUP | (files.empty() ? MF_GRAYED : 0), reinterpret_cast<UINT_PTR>(presets),
                  wide(command.text).c_str());
    }
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), wide(kMenuTitles[m]).c_str());
  }
  return bar;
}

void updateMenu(App& app, HMENU menu) {
  for (const Command& command : commandTable()) {
    if (command.menu == Menu::none) continue;
    for (int id = command.id; id < command.id + command.idCount; ++id)
      EnableMenuItem(menu, id, MF_BYCOMMAND | (commandEnabled(app.program, id) ? MF_ENABLED : MF_GRAYED));
    if (command.id == kCmdRecord)
      ModifyMenuW(menu, kCmdRecord, MF_BYCOMMAND | MF_STRING, kCmdRecord, wide(menuText(app.program, command)).c_str());
  }
}

}  // namespace rellisk
