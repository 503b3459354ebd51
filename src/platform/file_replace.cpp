#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>
#include <random>
#include <vector>

#include "platform/file_replace.h"
#include "platform/platform.h"

namespace rellisk {

namespace {

// Names taken by other saves or planted links are skipped; this many in a row means something is
// filling the folder on purpose, and the save fails rather than spin.
constexpr int kNameAttempts = 64;
constexpr size_t kTokenDigits = 8;

uint32_t randomToken() {
  try {
    return std::random_device{}();
  } catch (...) {  // no entropy source: the clock and a count still differ from one save to the next
    static std::atomic<uint32_t> serial{0};
    return static_cast<uint32_t>(performanceCounter()) ^ (serial++ * 0x9E3779B9u);
  }
}

std::filesystem::path folderOf(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

bool isLowerHex(std::filesystem::path::value_type c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// "<name>.tmp" (the fixed name earlier versions used) or "<name>.<8 hex digits>.tmp".
bool isTemporaryOf(const std::filesystem::path::string_type& entry, const std::filesystem::path::string_type& name) {
  static const std::filesystem::path::string_type suffix = std::filesystem::path(".tmp").native();
  if (entry.size() < name.size() + suffix.size() || entry.compare(0, name.size(), name) != 0 ||
      entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  size_t middle = entry.size() - name.size() - suffix.size();
  if (middle == 0) return true;
  auto token = entry.begin() + static_cast<std::ptrdiff_t>(name.size());
  return middle == kTokenDigits + 1 && *token == '.' && std::all_of(token + 1, token + 1 + kTokenDigits, isLowerHex);
}

// A crash between creating a temporary and moving it leaves it behind; the next good save of the same
// file clears them. Best effort: a failure here does not make the save fail.
void removeStaleTemporaries(const std::filesystem::path& target) {
  try {
    const std::filesystem::path::string_type name = target.filename().native();
    std::vector<std::filesystem::path> stale;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folderOf(target), error), end; !error && it != end;
         it.increment(error)) {
      std::error_code typeError;
      if (isTemporaryOf(it->path().filename().native(), name) &&
          it->symlink_status(typeError).type() != std::filesystem::file_type::directory)
        stale.push_back(it->path());
    }
    for (const std::filesystem::path& path : stale) replace::removeEntry(path);
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

std::optional<std::filesystem::path> temporaryPathFor(const std::filesystem::path& path, uint32_t token) {
  char digits[kTokenDigits + 6];
  std::snprintf(digits, sizeof digits, ".%08x.tmp", static_cast<unsigned>(token));
  std::filesystem::path temporary = path;
  temporary += digits;
  // Counted in UTF-16 units on every system, so a name that Windows would refuse fails alike here.
  if (temporary.u16string().size() + 1 > kMaxTemporaryPath) return std::nullopt;
  return temporary;
}

unsigned long replaceFileAtomic(const std::filesystem::path& path, std::string_view bytes) {
  return replaceFileAtomic(path, bytes, randomToken);
}

unsigned long replaceFileAtomic(const std::filesystem::path& path, std::string_view bytes,
                                const std::function<uint32_t()>& nextToken) {
  try {
    std::filesystem::path target;
    if (unsigned long error = replace::resolveTarget(path, target)) return error;
    unsigned long error = 0;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      std::optional<std::filesystem::path> temporary = temporaryPathFor(target, nextToken());
      if (!temporary) return pathTooLongError();
      error = replace::writeNewFile(*temporary, target, bytes);
      if (replace::nameTaken(error)) continue;
      if (error) return error;
      // Fails, among other reasons, when a concurrent save of this file cleared our temporary.
      error = replace::moveOver(*temporary, target);
      if (error) {
        replace::removeEntry(*temporary);
        return error;
      }
      removeStaleTemporaries(target);
      replace::syncFolder(folderOf(target));
      return 0;
    }
    return error;
  } catch (const std::bad_alloc&) {
    return replace::outOfMemoryError();
  }
}

}  // namespace rellisk
