#pragma once
// The few operating-system services the core needs. One header, a Windows and a POSIX implementation
// (platform_win32.cpp, platform_posix.cpp). Every function may be called from any thread unless noted.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rellisk {

// Folder of the running executable.
std::filesystem::path programFolder();

// The folder named by the APPDATA environment variable (on POSIX: $APPDATA, the same variable, so
// that tests and Wine behave alike). Nothing when it is unset, empty, or 260 characters or longer.
std::optional<std::filesystem::path> appDataFolder();

// The operating system's last error code (GetLastError / errno), for messages.
unsigned long lastErrorCode();

// Writes `bytes` to a new temporary file beside the target, "<name>.<8 hex digits>.tmp", created so that
// it can never be an existing file or link, flushes it to the disk and moves it over the target in one
// step. A target that is a symbolic link is replaced where the link leads, and stays a link; on POSIX
// the target's permission bits are kept. A successful save then removes the target's stale temporaries
// ("<name>.tmp" and "<name>.<8 hex digits>.tmp", links removed, never followed) that a crash left; a
// concurrent save of the same file whose temporary goes this way fails rather than reporting success.
// Returns 0 on success. On failure the target is untouched, this save's temporary is gone, and the OS
// error code is returned. A temporary path that does not fit kMaxTemporaryPath UTF-16 units (terminator
// included) fails with pathTooLongError() before anything is touched.
inline constexpr size_t kMaxTemporaryPath = 268;
unsigned long replaceFileAtomic(const std::filesystem::path& path, std::string_view bytes);
// The same with the temporary names' tokens drawn from `nextToken`, so that a test can put files or
// links at the names a save will try.
unsigned long replaceFileAtomic(const std::filesystem::path& path, std::string_view bytes,
                                const std::function<uint32_t()>& nextToken);
unsigned long pathTooLongError();
// "<path>.<token in 8 lower-case hex digits>.tmp" when it fits kMaxTemporaryPath, else nothing.
std::optional<std::filesystem::path> temporaryPathFor(const std::filesystem::path& path, uint32_t token);

// Files in `folder` whose names match `pattern` ("*.soundboard": '*' and '?' wildcards), in the
// order the file system lists them. A missing folder lists nothing.
std::vector<std::filesystem::path> listFiles(const std::filesystem::path& folder, std::string_view pattern);

// 16 bytes from the system's GUID generator in its standard byte order (first field most significant
// byte first, then the two 16-bit fields likewise, then the last eight bytes). Nothing on failure.
std::optional<std::array<uint8_t, 16>> systemGuid();

// High-resolution performance counter and its ticks per second.
int64_t performanceCounter();
int64_t performanceFrequency();
// Seconds since an arbitrary fixed point, from the performance counter.
double secondsNow();

uint32_t processId();

enum class ThreadPriority { belowNormal, normal, aboveNormal, highest, timeCritical };
// Sets the calling thread's priority. False when the system refused.
bool setCurrentThreadPriority(ThreadPriority priority);

// Joins the calling thread to the "Pro Audio" multimedia scheduler task where there is one.
// The returned handle (possibly null) goes back to leaveProAudioTask on the same thread.
void* enterProAudioTask();
void leaveProAudioTask(void* handle);

// Text for a debugger (OutputDebugString on Windows; standard error elsewhere is left to callers).
void debuggerOutput(std::string_view text);
// Tests: every later debuggerOutput text also goes to `watcher` (null: no longer), so that what the
// debugger would see can be checked on any system.
using DebuggerWatcher = void (*)(std::string_view text);
void watchDebuggerOutput(DebuggerWatcher watcher);

// Run-time dynamic libraries. Null when the library cannot be loaded or the name is missing.
void* loadLibrary(const char* name);
void* librarySymbol(void* library, const char* name);
void freeLibrary(void* library);

}  // namespace rellisk
