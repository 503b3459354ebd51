#include "model/file_bytes.h"

#include <exception>
#include <fstream>

namespace rellisk {

FileRead readFileBytes(const std::filesystem::path& path, uint64_t maxBytes, std::string& bytes) {
  bytes.clear();
  try {
    std::ifstream file(path, std::ios::binary);
    if (!file) return FileRead::kUnreadable;
    file.seekg(0, std::ios::end);
    std::streamoff length = file.tellg();
    if (length < 0) return FileRead::kUnreadable;
    if (static_cast<uint64_t>(length) > maxBytes) return FileRead::kTooLarge;
    file.seekg(0, std::ios::beg);
    bytes.resize(static_cast<size_t>(length));
    file.read(bytes.data(), length);
    if (file.gcount() != length) {
      bytes.clear();
      return FileRead::kUnreadable;
    }
  } catch (const std::exception&) {  // bad_alloc
    bytes.clear();
    return FileRead::kUnreadable;
  }
  return FileRead::kOk;
}

}  // namespace rellisk
