#pragma once
// How the command-line tools name files: a document as a path or the name of a shipped preset beside
// the program ("Flemish Double"), and whether two names are one file.

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform.h"
#include "platform/utf16.h"

namespace rellisk {

inline std::filesystem::path documentPath(const std::string& given) {
  std::filesystem::path path(given);
  std::error_code error;
  if (std::filesystem::exists(path, error)) return path;
  return programFolder() / "presets" / (given + ".voicing");
}

// The file name as UTF-16, for the places that take an input's name; a Linux name that is not UTF-8
// gives empty text.
inline std::u16string fileNameText(const std::filesystem::path& path) {
#ifdef _WIN32
  return path.filename().u16string();
#else
  return utf8ToWide(path.filename().native());
#endif
}

// Whether the two names reach one file (its device and inode, through any link or second spelling),
// or, where `b` does not exist yet, the same path.
inline bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error, errorA, errorB;
  if (std::filesystem::equivalent(a, b, error)) return true;
  std::filesystem::path first = std::filesystem::absolute(a, errorA), second = std::filesystem::absolute(b, errorB);
  return !errorA && !errorB && first.lexically_normal() == second.lexically_normal();
}

}  // namespace rellisk
