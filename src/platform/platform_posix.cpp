#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <new>
#include <system_error>

#include "platform/file_replace.h"
#include "platform/platform.h"

namespace rellisk {

std::filesystem::path programFolder() {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::current_path() : exe.parent_path();
}

std::optional<std::filesystem::path> appDataFolder() {
  const char* value = std::getenv("APPDATA");
  if (!value || !*value) return std::nullopt;
  std::filesystem::path folder(value);
  // The bytes as they are: a name need not be UTF-8 here, and only the system's own limit applies.
  if (folder.native().size() >= PATH_MAX) return std::nullopt;
  return folder;
}

unsigned long lastErrorCode() { return static_cast<unsigned long>(errno); }

unsigned long pathTooLongError() { return ENAMETOOLONG; }

std::string fileErrorReason(unsigned long error) {
  if (error == danglingLinkError()) return "The name is a link to a file that does not exist.";
  switch (error) {
    case ENOSPC: return "The disk is full.";
    case EDQUOT: return "The disk quota is used up.";
    case EFBIG: return "The file is larger than this disk or this process may write.";
    case EROFS: return "The disk is read-only.";
    case EACCES:
    case EPERM: return "Permission was denied (the folder or the file is read-only for this user).";
    case ENAMETOOLONG: return "The name is too long.";
    case ENOENT: return "The folder does not exist.";
    case ENOTDIR: return "A part of the path is not a folder.";
    case EISDIR: return "The name is a folder.";
    case ELOOP: return "The name leads through too many links.";
    case EEXIST: return "Every temporary name tried beside the file was taken.";
    case ENOMEM: return "There is not enough memory.";
    case EMFILE:
    case ENFILE: return "Too many files are open.";
    case EBUSY:
    case ETXTBSY: return "The file is in use.";
    case EIO: return "The disk reported an error.";
    default: return "The system reports: " + std::system_category().message(static_cast<int>(error)) + ".";
  }
}

namespace {

unsigned long currentError() { return errno ? static_cast<unsigned long>(errno) : EIO; }

bool writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

unsigned long resolveSaveTarget(const std::filesystem::path& path, std::filesystem::path& target) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
    target = path;
    return 0;
  }
  // Replacing the link itself would turn it into a plain file: the file it leads to is the one saved.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return errno == ENOENT ? danglingLinkError() : currentError();
  target = resolved.get();
  return 0;
}

unsigned long createNewFile(const std::filesystem::path& path, const std::filesystem::path& like, intptr_t& file) {
  struct stat existing {};
  bool keepMode = ::stat(like.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  // A new file gets the usual 0666 less the umask; a replacement starts private and then takes the old
  // file's bits, so that it is never more open than the file it replaces.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, keepMode ? 0600 : 0666);
  if (fd < 0) return currentError();
  if (keepMode && ::fchmod(fd, existing.st_mode & 07777) != 0) {
    unsigned long error = currentError();
    ::close(fd);
    ::unlink(path.c_str());
    return error;
  }
  file = fd;
  return 0;
}

namespace replace {

size_t nameLimit() { return NAME_MAX; }

bool pathFits(const std::filesystem::path& path) { return path.native().size() < PATH_MAX; }

unsigned long writeNewFile(const std::filesystem::path& temporary, const std::filesystem::path& target,
                           std::string_view bytes) {
  intptr_t fd = -1;
  if (unsigned long error = createNewFile(temporary, target, fd)) return error;
  bool ok = writeAll(static_cast<int>(fd), bytes) && ::fsync(static_cast<int>(fd)) == 0;
  unsigned long error = ok ? 0 : currentError();
  if (::close(static_cast<int>(fd)) != 0 && ok) {
    ok = false;
    error = currentError();
  }
  if (!ok) ::unlink(temporary.c_str());
  return error;
}

bool nameTaken(unsigned long error) { return error == EEXIST; }

unsigned long moveOver(const std::filesystem::path& temporary, const std::filesystem::path& target) {
  return ::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : currentError();
}

void removeEntry(const std::filesystem::path& name) { ::unlink(name.c_str()); }

void syncFolder(const std::filesystem::path& folder) {
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

unsigned long outOfMemoryError() { return ENOMEM; }

}  // namespace replace

FileRead readFileBytes(const std::filesystem::path& path, uint64_t maxBytes, std::string& bytes) {
  bytes.clear();
  // O_NONBLOCK: opening a pipe with no writer, or a device, returns at once instead of waiting.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENXIO ? FileRead::kNotAFile : FileRead::kUnreadable;  // ENXIO: a socket
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0) return FileRead::kUnreadable;
  if (S_ISDIR(status.st_mode)) return FileRead::kFolder;
  if (!S_ISREG(status.st_mode)) return FileRead::kNotAFile;
  if (status.st_size < 0) return FileRead::kUnreadable;
  if (static_cast<uint64_t>(status.st_size) > maxBytes) return FileRead::kTooLarge;
  try {
    bytes.resize(static_cast<size_t>(status.st_size));
  } catch (const std::bad_alloc&) {
    return FileRead::kNoMemory;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {  // an error, or the file got shorter while it was read
      bytes.clear();
      return FileRead::kUnreadable;
    }
    done += static_cast<size_t>(n);
  }
  return FileRead::kOk;
}

std::vector<std::filesystem::path> listFiles(const std::filesystem::path& folder, std::string_view pattern) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  std::string glob(pattern);
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::error_code typeError;
    if (!entry.is_regular_file(typeError)) continue;
    if (::fnmatch(glob.c_str(), entry.path().filename().c_str(), 0) == 0) files.push_back(entry.path());
  }
  return files;
}

std::optional<std::array<uint8_t, 16>> systemGuid() {
  std::array<uint8_t, 16> bytes{};
  std::ifstream random("/dev/urandom", std::ios::binary);
  if (!random.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) return std::nullopt;
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4, random
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return bytes;
}

int64_t performanceCounter() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t performanceFrequency() { return 1000000000; }

uint32_t processId() { return static_cast<uint32_t>(::getpid()); }

bool setCurrentThreadPriority(ThreadPriority priority) {
  if (priority == ThreadPriority::timeCritical || priority == ThreadPriority::highest) {
    sched_param param{};
    param.sched_priority = priority == ThreadPriority::timeCritical ? sched_get_priority_max(SCHED_FIFO)
                                                                    : sched_get_priority_min(SCHED_FIFO);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) return true;
  }
  // Without real-time rights, a thread's nice value is the lever Linux offers (per thread id).
  int nice = 0;
  switch (priority) {
    case ThreadPriority::belowNormal: nice = 5; break;
    case ThreadPriority::normal: nice = 0; break;
    case ThreadPriority::aboveNormal: nice = -5; break;
    case ThreadPriority::highest: nice = -10; break;
    case ThreadPriority::timeCritical: nice = -15; break;
  }
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), nice) == 0;
}

void* enterProAudioTask() { return nullptr; }
void leaveProAudioTask(void*) {}

void systemDebuggerOutput(std::string_view) {}

void* loadLibrary(const char* name) { return ::dlopen(name, RTLD_NOW | RTLD_LOCAL); }
void* librarySymbol(void* library, const char* name) { return library ? ::dlsym(library, name) : nullptr; }
void freeLibrary(void* library) {
  if (library) ::dlclose(library);
}

}  // namespace rellisk
