#include <windows.h>

#include <algorithm>

#include "devices/recording_file.h"
#include "platform/platform.h"

namespace rellisk {

namespace {

// A failing call that left no error code still reports an error.
unsigned long currentError() {
  DWORD error = GetLastError();
  return error ? error : ERROR_WRITE_FAULT;
}

unsigned long openFile(void*, const std::filesystem::path& path, void** file) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return currentError();
  *file = handle;
  return 0;
}

unsigned long createFile(void*, const std::filesystem::path& path, const std::filesystem::path& like, void** file) {
  intptr_t handle = 0;
  if (unsigned long error = createNewFile(path, like, handle)) return error;
  *file = reinterpret_cast<HANDLE>(handle);
  return 0;
}

unsigned long writeFile(void* file, const void* bytes, size_t size, size_t* written) {
  *written = 0;
  const char* p = static_cast<const char*>(bytes);
  while (*written < size) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - *written, 1u << 30));
    DWORD done = 0;
    BOOL ok = WriteFile(static_cast<HANDLE>(file), p + *written, chunk, &done, nullptr);
    *written += done;
    if (!ok) return currentError();
    if (done == 0) return ERROR_DISK_FULL;
  }
  return 0;
}

unsigned long seekFile(void* file, uint64_t offset) {
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(static_cast<HANDLE>(file), position, nullptr, FILE_BEGIN) ? 0 : currentError();
}

unsigned long truncateFile(void* file, uint64_t size) {
  if (unsigned long error = seekFile(file, size)) return error;
  return SetEndOfFile(static_cast<HANDLE>(file)) ? 0 : currentError();
}

unsigned long syncFile(void* file) { return FlushFileBuffers(static_cast<HANDLE>(file)) ? 0 : currentError(); }

unsigned long closeFile(void* file) { return CloseHandle(static_cast<HANDLE>(file)) ? 0 : currentError(); }

}  // namespace

const RecordingFileBackend& systemRecordingFile() {
  static constexpr RecordingFileBackend backend{nullptr,  openFile,     createFile, writeFile,
                                                seekFile, truncateFile, syncFile,   closeFile};
  return backend;
}

}  // namespace rellisk
