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
constexpr size_t kTokenSuffix = kTokenDigits + 5;  // ".<digits>.tmp"

std::filesystem::path folderOf(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

using NameString = std::filesystem::path::string_type;

bool isLowerHex(std::filesystem::path::value_type c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The start of `name` that a temporary's name keeps: all of it unless the system's name limit cuts it.
size_t keptLength(const NameString& name) {
  size_t limit = replace::nameLimit();
  return limit > kTokenSuffix ? std::min(name.size(), limit - kTokenSuffix) : name.size();
}

// "<name>.tmp" (the fixed name earlier versions used) or "<kept start of name>.<8 hex digits>.tmp".
bool isTemporaryOf(const NameString& entry, const NameString& name) {
  static const NameString suffix = std::filesystem::path(".tmp").native();
  if (entry == name + suffix) return true;
  size_t kept = keptLength(name);
  if (entry.size() != kept + kTokenSuffix || entry.compare(0, kept, name, 0, kept) != 0 ||
      entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  auto token = entry.begin() + static_cast<std::ptrdiff_t>(kept);
  return *token == '.' && std::all_of(token + 1, token + 1 + kTokenDigits, isLowerHex);
}

// A crash between creating a temporary and moving it leaves it behind; the next good save of the same
// file clears them. Best effort: a failure here does not make the save fail.
void removeStaleTemporaries(const std::filesystem::path& target) {
  try {
    const NameString name = target.filename().native();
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

// The application bit of Windows error codes, far from every errno: no system call ever gives it.
unsigned long danglingLinkError() { return 0x20000001; }

uint32_t randomTemporaryToken() {
  try {
    return std::random_device{}();
  } catch (...) {  // no entropy source: the clock and a count still differ from one save to the next
    static std::atomic<uint32_t> serial{0};
    return static_cast<uint32_t>(performanceCounter()) ^ (serial++ * 0x9E3779B9u) ^ processId();
  }
}

std::optional<std::filesystem::path> temporaryPathFor(const std::filesystem::path& path, uint32_t token) {
  char digits[kTokenSuffix + 1];
  std::snprintf(digits, sizeof digits, ".%08x.tmp", static_cast<unsigned>(token));
  const NameString name = path.filename().native();
  if (name.size() > replace::nameLimit()) return std::nullopt;  // no file can have the target's name
  std::filesystem::path temporary = path;
  temporary.replace_filename(name.substr(0, keptLength(name)));
  temporary += digits;
  if (!replace::pathFits(temporary)) return std::nullopt;
  return temporary;
}

unsigned long createTemporaryFor(const std::filesystem::path& target, const std::function<uint32_t()>& nextToken,
                                 const std::function<unsigned long(const std::filesystem::path&)>& create,
                                 std::filesystem::path& temporary) {
  try {
    unsigned long error = 0;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      std::optional<std::filesystem::path> name = temporaryPathFor(target, nextToken());
      if (!name) return pathTooLongError();
      error = create(*name);
      if (replace::nameTaken(error)) continue;
      if (!error) temporary = std::move(*name);
      return error;
    }
    return error;
  } catch (const std::bad_alloc&) {
    return replace::outOfMemoryError();
  }
}

unsigned long commitTemporary(const std::filesystem::path& temporary, const std::filesystem::path& target) {
  // Fails, among other reasons, when a concurrent save of this file cleared our temporary.
  if (unsigned long error = replace::moveOver(temporary, target)) {
    replace::removeEntry(temporary);
    return error;
  }
  removeStaleTemporaries(target);
  try {
    replace::syncFolder(folderOf(target));
  } catch (const std::bad_alloc&) {
  }
  return 0;
}

unsigned long replaceFileAtomic(const std::filesystem::path& path, std::string_view bytes) {
  return replaceFileAtomic(path, bytes, randomTemporaryToken);
}

unsigned long replaceFileAtomic(const std::filesystem::path& path, std::string_view bytes,
                                const std::function<uint32_t()>& nextToken) {
  try {
    std::filesystem::path target, temporary;
    if (unsigned long error = resolveSaveTarget(path, target)) return error;
    auto write = [&](const std::filesystem::path& name) { return replace::writeNewFile(name, target, bytes); };
    if (unsigned long error = createTemporaryFor(target, nextToken, write, temporary)) return error;
    return commitTemporary(temporary, target);
  } catch (const std::bad_alloc&) {
    return replace::outOfMemoryError();
  }
}

std::string fileWriteMessage(unsigned long error) {
  char text[64];
  if (error == danglingLinkError()) return "The file could not be written. " + fileErrorReason(error);
  std::snprintf(text, sizeof text, "The file could not be written (error %lu). ", error);
  return text + fileErrorReason(error);
}

std::string fileReadMessage(std::string_view unreadable, FileRead result) {
  std::string text(unreadable);
  if (result == FileRead::kFolder) text += " It is a folder.";
  if (result == FileRead::kNotAFile) text += " It is not a regular file but a pipe, a device or a socket.";
  return text;
}

}  // namespace rellisk
