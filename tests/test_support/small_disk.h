#pragma once
// A disk that fills for real: a 64 KB tmpfs mounted on a new folder, unmounted at the end. Linux only,
// and only where the system lets the test mount one (root, or a user namespace): `mounted()` says.

#ifdef __linux__

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace rellisk {

class SmallDisk {
 public:
  explicit SmallDisk(const std::filesystem::path& at) : at_(at) {
    std::filesystem::create_directory(at_);
    if (::mount("rellisk-test", at_.c_str(), "tmpfs", 0, "size=64k") == 0) mounted_ = true;
    else problem_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  // Why it could not be mounted, for the skip message.
  const std::string& problem() const { return problem_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string problem_;
};

}  // namespace rellisk

#endif
