#pragma once
// The presets Rellisk offers: the voicing files of one folder, beside the program or in the plug-in's
// bundle, in the one order the menu, the plug-in's preset control and its TTL list them.

#include <filesystem>
#include <vector>

namespace rellisk {

inline constexpr int kMaxPresets = 64;

// The "*.voicing" files of `folder`: the first 64 the file system lists, then sorted by their full
// paths with letter case ignored.
std::vector<std::filesystem::path> collectPresets(const std::filesystem::path& folder);

}  // namespace rellisk
