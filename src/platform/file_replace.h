#pragma once
// The steps of replaceFileAtomic that differ between systems (platform_posix.cpp, platform_win32.cpp),
// put together once in file_replace.cpp. Nothing outside this folder uses them.

#include <filesystem>
#include <string_view>

namespace rellisk::replace {

// The file a save of `path` replaces: `path` itself, or where it leads when it is a symbolic link.
// 0, or the OS error code.
unsigned long resolveTarget(const std::filesystem::path& path, std::filesystem::path& target);

// Creates `temporary` as a new file, failing on any existing name (a link included, never followed),
// with `target`'s permission bits where the system has them and the target exists; writes `bytes` and
// flushes them to the disk. 0, or the OS error code with nothing left behind.
unsigned long writeNewFile(const std::filesystem::path& temporary, const std::filesystem::path& target,
                           std::string_view bytes);
// True for the error writeNewFile gives when the name is taken, so that another name is tried.
bool nameTaken(unsigned long error);

// Moves `temporary` over `target` in one step, writing through to the disk. 0, or the OS error code.
unsigned long moveOver(const std::filesystem::path& temporary, const std::filesystem::path& target);

// Removes the entry `name`: a link itself, never what it points to. Failure is ignored.
void removeEntry(const std::filesystem::path& name);

// Makes the entries of `folder` durable where the system needs to be asked.
void syncFolder(const std::filesystem::path& folder);

unsigned long outOfMemoryError();

}  // namespace rellisk::replace
