#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <avrt.h>
#include <objbase.h>

#include <algorithm>
#include <new>
#include <string>
#include <system_error>

#include "platform/file_replace.h"
#include "platform/platform.h"
#include "platform/utf16.h"

namespace rellisk {

std::filesystem::path programFolder() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::filesystem::current_path();
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer).parent_path();
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::filesystem::path> appDataFolder() {
  wchar_t value[260];
  DWORD n = GetEnvironmentVariableW(L"APPDATA", value, 260);
  if (n == 0 || n >= 260) return std::nullopt;  // unset, or too long to hold a path beneath it
  return std::filesystem::path(std::wstring(value, n));
}

unsigned long lastErrorCode() { return GetLastError(); }

unsigned long pathTooLongError() { return ERROR_FILENAME_EXCED_RANGE; }

std::string fileErrorReason(unsigned long error) {
  if (error == danglingLinkError()) return "The name is a link to a file that does not exist.";
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "The disk is full.";
    case ERROR_FILE_TOO_LARGE: return "The file is larger than this disk or this process may write.";
    case ERROR_WRITE_PROTECT: return "The disk is read-only.";
    case ERROR_ACCESS_DENIED: return "Permission was denied (the folder or the file is read-only for this user).";
    case ERROR_FILENAME_EXCED_RANGE: return "The name is too long.";
    case ERROR_PATH_NOT_FOUND: return "The folder does not exist.";
    case ERROR_FILE_NOT_FOUND: return "The file does not exist.";
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY: return "The name is not one the system accepts.";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return "Every temporary name tried beside the file was taken.";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return "There is not enough memory.";
    case ERROR_TOO_MANY_OPEN_FILES: return "Too many files are open.";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "The file is in use by another program.";
    case ERROR_WRITE_FAULT:
    case ERROR_CRC: return "The disk reported an error.";
    default: {
      std::string text = std::system_category().message(static_cast<int>(error));
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
      return "The system reports: " + text + ".";
    }
  }
}

unsigned long resolveSaveTarget(const std::filesystem::path& path, std::filesystem::path& target) {
  target = path;
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return 0;
  // Moving over a link would replace the link: the file it leads to is the one saved.
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? danglingLinkError() : error;
  }
  std::wstring resolved(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(file, resolved.data(), static_cast<DWORD>(resolved.size()), VOLUME_NAME_DOS);
  if (n >= resolved.size()) {  // too small: n is the size needed
    resolved.resize(n);
    n = GetFinalPathNameByHandleW(file, resolved.data(), static_cast<DWORD>(resolved.size()), VOLUME_NAME_DOS);
  }
  bool found = n > 0 && n < resolved.size();
  DWORD error = found ? 0 : GetLastError();
  CloseHandle(file);
  if (!found) return error ? error : ERROR_INVALID_NAME;
  resolved.resize(n);
  // The answer comes as "\\?\C:\..." or "\\?\UNC\server\...": back to the plain form, so that the
  // length rule counts what the plain Win32 calls see.
  if (resolved.starts_with(L"\\\\?\\UNC\\"))
    resolved.replace(0, 8, L"\\\\");
  else if (resolved.starts_with(L"\\\\?\\"))
    resolved.erase(0, 4);
  target = resolved;
  return 0;
}

unsigned long createNewFile(const std::filesystem::path& path, const std::filesystem::path&, intptr_t& file) {
  // CREATE_NEW fails on any existing name, link or not, so nothing else is ever written through.
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error ? error : ERROR_WRITE_FAULT;
  }
  file = reinterpret_cast<intptr_t>(handle);
  return 0;
}

namespace replace {

// NTFS and FAT32 names hold at most 255 UTF-16 units.
size_t nameLimit() { return 255; }

bool pathFits(const std::filesystem::path& path) { return path.native().size() + 1 <= kMaxTemporaryPath; }

unsigned long writeNewFile(const std::filesystem::path& temporary, const std::filesystem::path& target,
                           std::string_view bytes) {
  intptr_t handle = 0;
  if (unsigned long error = createNewFile(temporary, target, handle)) return error;
  HANDLE file = reinterpret_cast<HANDLE>(handle);
  bool ok = true;
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (ok && left > 0) {
    DWORD chunk = static_cast<DWORD>(left > (1u << 30) ? (1u << 30) : left);
    DWORD written = 0;
    ok = WriteFile(file, p, chunk, &written, nullptr) && written == chunk;
    p += written;
    left -= written;
  }
  ok = ok && FlushFileBuffers(file);
  DWORD error = ok ? 0 : GetLastError();
  if (!CloseHandle(file) && ok) {
    ok = false;
    error = GetLastError();
  }
  if (ok) return 0;
  DeleteFileW(temporary.c_str());
  return error ? error : ERROR_WRITE_FAULT;
}

bool nameTaken(unsigned long error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

unsigned long moveOver(const std::filesystem::path& temporary, const std::filesystem::path& target) {
  if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  DWORD error = GetLastError();
  return error ? error : ERROR_WRITE_FAULT;
}

void removeEntry(const std::filesystem::path& name) { DeleteFileW(name.c_str()); }

// MOVEFILE_WRITE_THROUGH already waits for the folder's entry to reach the disk.
void syncFolder(const std::filesystem::path&) {}

unsigned long outOfMemoryError() { return ERROR_NOT_ENOUGH_MEMORY; }

}  // namespace replace

FileRead readFileBytes(const std::filesystem::path& path, uint64_t maxBytes, std::string& bytes) {
  bytes.clear();
  // Backup semantics open a folder too, so that it is told apart; a pipe or a device opens without
  // waiting and is told apart by its type.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FileRead::kUnreadable;
  struct Closer {
    HANDLE file;
    ~Closer() { CloseHandle(file); }
  } closer{file};
  if (GetFileType(file) != FILE_TYPE_DISK) return FileRead::kNotAFile;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return FileRead::kUnreadable;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileRead::kFolder;
  uint64_t size = uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  if (size > maxBytes) return FileRead::kTooLarge;
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return FileRead::kNoMemory;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD read = 0;
    if (!ReadFile(file, bytes.data() + done, chunk, &read, nullptr) || read == 0) {
      bytes.clear();
      return FileRead::kUnreadable;
    }
    done += read;
  }
  return FileRead::kOk;
}

std::vector<std::filesystem::path> listFiles(const std::filesystem::path& folder, std::string_view pattern) {
  std::vector<std::filesystem::path> files;
  std::filesystem::path query = folder / utf8ToWide<wchar_t>(pattern);
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(query.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return files;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.push_back(folder / found.cFileName);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return files;
}

std::optional<std::array<uint8_t, 16>> systemGuid() {
  GUID guid;
  if (FAILED(CoCreateGuid(&guid))) return std::nullopt;
  std::array<uint8_t, 16> bytes{};
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(guid.Data1 >> (24 - 8 * i));
  bytes[4] = static_cast<uint8_t>(guid.Data2 >> 8);
  bytes[5] = static_cast<uint8_t>(guid.Data2);
  bytes[6] = static_cast<uint8_t>(guid.Data3 >> 8);
  bytes[7] = static_cast<uint8_t>(guid.Data3);
  for (int i = 0; i < 8; ++i) bytes[8 + i] = guid.Data4[i];
  return bytes;
}

int64_t performanceCounter() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

int64_t performanceFrequency() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

uint32_t processId() { return GetCurrentProcessId(); }

bool setCurrentThreadPriority(ThreadPriority priority) {
  int value = THREAD_PRIORITY_NORMAL;
  switch (priority) {
    case ThreadPriority::belowNormal: value = THREAD_PRIORITY_BELOW_NORMAL; break;
    case ThreadPriority::normal: value = THREAD_PRIORITY_NORMAL; break;
    case ThreadPriority::aboveNormal: value = THREAD_PRIORITY_ABOVE_NORMAL; break;
    case ThreadPriority::highest: value = THREAD_PRIORITY_HIGHEST; break;
    case ThreadPriority::timeCritical: value = THREAD_PRIORITY_TIME_CRITICAL; break;
  }
  return SetThreadPriority(GetCurrentThread(), value) != 0;
}

void* enterProAudioTask() {
  DWORD taskIndex = 0;
  return AvSetMmThreadCharacteristicsW(L"Pro Audio", &taskIndex);
}

void leaveProAudioTask(void* handle) {
  if (handle) AvRevertMmThreadCharacteristics(handle);
}

void systemDebuggerOutput(std::string_view text) { OutputDebugStringW(utf8ToWide<wchar_t>(text).c_str()); }

void* loadLibrary(const char* name) {
  return reinterpret_cast<void*>(LoadLibraryW(utf8ToWide<wchar_t>(name).c_str()));
}

void* librarySymbol(void* library, const char* name) {
  if (!library) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void freeLibrary(void* library) {
  if (library) FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace rellisk
