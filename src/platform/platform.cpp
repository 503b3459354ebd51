#include "platform/platform.h"

namespace rellisk {

std::optional<std::filesystem::path> temporaryPathFor(const std::filesystem::path& path) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  // Counted in UTF-16 units on every system, so a name that Windows would refuse fails alike here.
  if (temporary.u16string().size() + 1 > kMaxTemporaryPath) return std::nullopt;
  return temporary;
}

double secondsNow() {
  return static_cast<double>(performanceCounter()) / static_cast<double>(performanceFrequency());
}

}  // namespace rellisk
