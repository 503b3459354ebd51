#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "devices/recording_file.h"
#include "platform/platform.h"

namespace rellisk {

namespace {

// A failing call that left errno at 0 still reports an error.
unsigned long currentError() { return errno ? static_cast<unsigned long>(errno) : EIO; }

// The descriptor travels as the file pointer, off by one so that descriptor 0 is not null.
int descriptor(void* file) { return static_cast<int>(reinterpret_cast<intptr_t>(file) - 1); }

unsigned long openFile(void*, const std::filesystem::path& path, void** file) {
  // O_NONBLOCK: a pipe nobody reads fails at once (ENXIO) instead of holding the window thread; the
  // writes that follow wait as usual.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return currentError();
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    unsigned long error = currentError();
    ::close(fd);
    return error;
  }
  *file = reinterpret_cast<void*>(static_cast<intptr_t>(fd) + 1);
  return 0;
}

unsigned long createFile(void*, const std::filesystem::path& path, const std::filesystem::path& like, void** file) {
  intptr_t fd = -1;
  if (unsigned long error = createNewFile(path, like, fd)) return error;
  *file = reinterpret_cast<void*>(fd + 1);
  return 0;
}

unsigned long writeFile(void* file, const void* bytes, size_t size, size_t* written) {
  *written = 0;
  const char* p = static_cast<const char*>(bytes);
  while (*written < size) {
    ssize_t n = ::write(descriptor(file), p + *written, size - *written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0 ? ENOSPC : currentError();
    *written += static_cast<size_t>(n);
  }
  return 0;
}

unsigned long seekFile(void* file, uint64_t offset) {
  return ::lseek(descriptor(file), static_cast<off_t>(offset), SEEK_SET) < 0 ? currentError() : 0;
}

unsigned long truncateFile(void* file, uint64_t size) {
  return ::ftruncate(descriptor(file), static_cast<off_t>(size)) != 0 ? currentError() : 0;
}

unsigned long syncFile(void* file) { return ::fsync(descriptor(file)) != 0 ? currentError() : 0; }

unsigned long closeFile(void* file) { return ::close(descriptor(file)) != 0 ? currentError() : 0; }

}  // namespace

const RecordingFileBackend& systemRecordingFile() {
  static constexpr RecordingFileBackend backend{nullptr,  openFile,     createFile, writeFile,
                                                seekFile, truncateFile, syncFile,   closeFile};
  return backend;
}

}  // namespace rellisk
