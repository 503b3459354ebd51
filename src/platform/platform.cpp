#include "platform/platform.h"

#include <atomic>

namespace rellisk {

// The system's own debugger channel, in platform_win32.cpp and platform_posix.cpp.
void systemDebuggerOutput(std::string_view text);

namespace {
std::atomic<DebuggerWatcher> gDebuggerWatcher{nullptr};
}  // namespace

void debuggerOutput(std::string_view text) {
  if (DebuggerWatcher watcher = gDebuggerWatcher.load()) watcher(text);
  systemDebuggerOutput(text);
}

void watchDebuggerOutput(DebuggerWatcher watcher) { gDebuggerWatcher.store(watcher); }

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
