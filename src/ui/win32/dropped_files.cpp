// Files dragged from the shell onto a window, each path whole whatever its length.

#include "ui/win32/app.h"

#include <shellapi.h>

namespace rellisk {

std::vector<std::filesystem::path> droppedFiles(HDROP drop, POINT* at) {
  std::vector<std::filesystem::path> files;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
    if (!path.empty()) files.emplace_back(path);
  }
  if (at) DragQueryPoint(drop, at);
  DragFinish(drop);
  return files;
}

}  // namespace rellisk
