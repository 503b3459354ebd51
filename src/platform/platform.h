#pragma once
// The few operating-system services the core needs. One header, a Windows and a POSIX implementation
// (platform_win32.cpp, platform_posix.cpp). Every function may be called from any thread unless noted.

#include <array>
#include <cstdint>
#include <filesystem>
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

// Writes `bytes` to "<path>.tmp", flushes it to the disk and moves it over `path` in one step.
// On failure the target is untouched, the temporary file is gone, and the OS error code is returned.
// Returns 0 on success. A path whose temporary name does not fit kMaxTemporaryPath UTF-16 units
// (terminator included) fails with pathTooLongError() before anything is touched.
inline constexpr size_t kMaxTemporaryPath = 268;
unsigned long replaceFileAtomic(const std::filesystem::path& path, std::string_view bytes);
unsigned long pathTooLongError();
// "<path>.tmp" when it fits kMaxTemporaryPath, else nothing.
std::optional<std::filesystem::path> temporaryPathFor(const std::filesystem::path& path);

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
