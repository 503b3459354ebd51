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

double secondsNow() {
  return static_cast<double>(performanceCounter()) / static_cast<double>(performanceFrequency());
}

}  // namespace rellisk
