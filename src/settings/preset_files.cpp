/*
 * Turns a folder into the numbered preset list: a preset's number is its place after sorting, so
 * adding, removing or renaming files can shift the numbers that saved songs hold.
 */
#include "settings/preset_files.h"

#include <algorithm>

#include "model/text.h"
#include "platform/platform.h"

namespace rellisk {

std::vector<std::filesystem::path> collectPresets(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files = listFiles(folder, "*.voicing");
  if (files.size() > kMaxPresets) files.resize(kMaxPresets);
  std::sort(files.begin(), files.end(), [](const std::filesystem::path& a, const std::filesystem::path& b) {
    return beforeIgnoringCase<std::filesystem::path::value_type>(a.native(), b.native());
  });
  return files;
}

}  // namespace rellisk
