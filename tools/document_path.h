#pragma once
// How the command-line tools name a document: a path, or the name of a shipped preset beside the
// program ("Flemish Double").

#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace rellisk {

inline std::filesystem::path documentPath(const std::string& given) {
  std::filesystem::path path(given);
  if (std::filesystem::exists(path)) return path;
  return programFolder() / "presets" / (given + ".voicing");
}

}  // namespace rellisk
