#pragma once
// The steps of a save that differ between systems (platform_posix.cpp, platform_win32.cpp), put
// together once in file_replace.cpp. Nothing outside this folder uses them.

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace rellisk::replace {

// The longest file name the system makes, in its own units; a temporary's name is cut to fit it.
size_t nameLimit();
// True when the system can open a file at `path` as far as its length goes.
bool pathFits(const std::filesystem::path& path);

// Creates `temporary` with createNewFile, writes `bytes`, flushes them to the disk and closes it.
// 0, or the OS error code with nothing left behind.
unsigned long writeNewFile(const std::filesystem::path& temporary, const std::filesystem::path& target,
                           std::string_view bytes);
// True for the error createNewFile gives when the name is taken, so that another name is tried.
bool nameTaken(unsigned long error);

// Moves `temporary` over `target` in one step, writing through to the disk. 0, or the OS error code.
unsigned long moveOver(const std::filesystem::path& temporary, const std::filesystem::path& target);

// Removes the entry `name`: a link itself, never what it points to. Failure is ignored.
void removeEntry(const std::filesystem::path& name);

// Makes the entries of `folder` durable where the system needs to be asked.
void syncFolder(const std::filesystem::path& folder);

unsigned long outOfMemoryError();

}  // namespace rellisk::replace
