#pragma once
// What the probe and its menu hook share: UTF-8 output lines and the shared memory that carries the
// menu's listing out of the program's process.

#include <windows.h>

#include <string>

namespace probe {

// The hook writes the listing here, a zero-terminated UTF-8 text, when the main window is sent the
// message of this name.
inline constexpr wchar_t kMenuMapping[] = L"RelliskProbeMenu";
inline constexpr wchar_t kListMenuMessage[] = L"RelliskProbeListMenu";
inline constexpr DWORD kMenuMappingSize = 65536;

inline std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Tabs inside texts (menu accelerators) print as "\t" and line breaks (in questions) as "\n", so
// that every result stays one line.
inline std::string printable(const std::wstring& text) {
  std::string out;
  for (char c : utf8(text)) out += c == '\t' ? std::string("\\t") : c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

}  // namespace probe
