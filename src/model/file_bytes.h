#pragma once
// Reading a whole file of outside input with a size limit told before anything is read, for every
// reader that parses files (JSON, Scala scales and key mappings). Any thread.

#include <cstdint>
#include <filesystem>
#include <string>

namespace rellisk {

enum class FileRead { kOk, kUnreadable, kTooLarge };

// Fills `bytes` with the whole file when it holds at most `maxBytes`; `bytes` is left empty otherwise.
FileRead readFileBytes(const std::filesystem::path& path, uint64_t maxBytes, std::string& bytes);

}  // namespace rellisk
