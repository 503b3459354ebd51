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

#include "platform/utf16.h"

namespace rellisk {

// The path as the user typed it, for messages: on Linux its bytes as they are, UTF-8 or not.
inline std::string pathText(const std::filesystem::path& path) {
#ifdef _WIN32
  return wideToUtf8(std::wstring_view(path.native()));
#else
  return path.native();
#endif
}

// Folder of the running executable.
std::filesystem::path programFolder();

// The folder named by the APPDATA environment variable (on POSIX: $APPDATA, the same variable, so
// that tests and Wine behave alike). Nothing when it is unset, empty, or too long to hold a path
// beneath it: 260 characters or longer on Windows, PATH_MAX bytes on POSIX.
std::optional<std::filesystem::path> appDataFolder();

// The operating system's last error code (GetLastError / errno), for messages.
unsigned long lastErrorCode();

// Saving a whole file through a temporary beside it, so that the target is always either the old file
// or the new one. The temporary, "<name>.<8 hex digits>.tmp" (the name cut where the system's name limit
// requires it), is created so that it can never be an existing file or link, is written and flushed to
// the disk, and is then moved over the target in one step. A target that is a symbolic link is replaced
// where the link leads, and stays a link; a link that leads nowhere is refused (danglingLinkError). A
// successful save then removes the target's stale temporaries ("<name>.tmp" and "<name>.<8 hex
// digits>.tmp", links removed, never followed) that a crash left; a concurrent save of the same file
// whose temporary goes this way fails rather than reporting success. Every call returns 0 or the OS
// error code; on failure the target is untouched and this save's temporary is gone.
//
// replaceFileAtomic does all of it for bytes in memory; a writer that streams into its temporary (WAV
// files) takes the steps one by one: resolveSaveTarget, createTemporaryFor, write and flush the file,
// then commitTemporary (or remove the temporary when it gives up).
unsigned long replaceFileAtomic(const std::filesystem::path& path, std::string_view bytes);
// The same with the temporary names' tokens drawn from `nextToken`, so that a test can put files or
// links at the names a save will try.
unsigned long replaceFileAtomic(const std::filesystem::path& path, std::string_view bytes,
                                const std::function<uint32_t()>& nextToken);

// The file a save of `path` replaces: `path` itself, or where it leads when it is a symbolic link.
unsigned long resolveSaveTarget(const std::filesystem::path& path, std::filesystem::path& target);
// Tries temporary names for `target` (tokens from `nextToken`) until `create` makes one: `create`
// must fail with a name-taken error on any existing name (createNewFile does). `temporary` gets the
// name made.
unsigned long createTemporaryFor(const std::filesystem::path& target, const std::function<uint32_t()>& nextToken,
                                 const std::function<unsigned long(const std::filesystem::path&)>& create,
                                 std::filesystem::path& temporary);
// A token unlikely to be drawn by another save at the same time.
uint32_t randomTemporaryToken();
// Moves the written and flushed `temporary` over `target`, makes the move durable and clears the
// target's stale temporaries. On failure the temporary is removed.
unsigned long commitTemporary(const std::filesystem::path& temporary, const std::filesystem::path& target);
// Creates `path` as a new file open for writing, failing on any existing name (a link included,
// never followed); with `like`'s permission bits where the system has them and `like` is a file.
// `file` gets the descriptor (POSIX) or the HANDLE (Windows).
unsigned long createNewFile(const std::filesystem::path& path, const std::filesystem::path& like, intptr_t& file);

// "<path>.<token in 8 lower-case hex digits>.tmp", its file name cut to the system's name limit
// (NAME_MAX, or 255 UTF-16 units on Windows), when it is a name the system can make; nothing when the
// target's own name passes that limit or the path is too long: on Windows past kMaxTemporaryPath UTF-16
// units (terminator included), on POSIX past PATH_MAX.
inline constexpr size_t kMaxTemporaryPath = 268;
std::optional<std::filesystem::path> temporaryPathFor(const std::filesystem::path& path, uint32_t token);

unsigned long pathTooLongError();
unsigned long danglingLinkError();
// What an OS error code of a file operation means, as a sentence for the user ("The disk is full.").
std::string fileErrorReason(unsigned long error);
// "The file could not be written (error %lu)." followed by the reason.
std::string fileWriteMessage(unsigned long error);

// Reading a whole file of outside input, with a size limit told before anything is read. The file is
// opened without waiting (a pipe or a device would block a plain open or read) and what it is is asked
// of the open file itself, so that the check and the read see the same file: anything but a regular
// file is refused.
enum class FileRead { kOk, kUnreadable, kTooLarge, kFolder, kNotAFile, kNoMemory };
// Fills `bytes` with the whole file when it holds at most `maxBytes`; `bytes` is left empty otherwise.
FileRead readFileBytes(const std::filesystem::path& path, uint64_t maxBytes, std::string& bytes);
// A reader's message for a file it could not read: `unreadable`, and for a folder or a file that is not
// a regular one, the reason after it.
std::string fileReadMessage(std::string_view unreadable, FileRead result);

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
