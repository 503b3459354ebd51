// The soundboard library: built-in soundboards from the folder beside the program, then the user's
// imported ones, each group sorted by name. Window thread only.

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <new>
#include <system_error>
#include <vector>

#include "model/document.h"
#include "model/soundboard.h"
#include "platform/platform.h"

namespace rellisk {

namespace {

struct Library {
  std::vector<Soundboard> boards;
  int builtInCount = 0;
  std::filesystem::path builtInFolder;
  std::optional<std::filesystem::path> importedFolder;
};

Library& library() {
  static Library instance;
  return instance;
}

void setMessage(std::string* message, const char* text) {
  if (message) *message = text;
}

bool nameBefore(const Soundboard& a, const Soundboard& b) { return beforeIgnoringCase(a.name.view(), b.name.view()); }

void appendFolder(std::vector<Soundboard>& boards, const std::filesystem::path& folder) {
  // Running out of memory keeps the soundboards read so far: a rescan never fails.
  try {
    for (const std::filesystem::path& file : listFiles(folder, "*.soundboard"))
      if (std::optional<Soundboard> board = readSoundboard(file, nullptr)) boards.push_back(*board);
  } catch (const std::bad_alloc&) {
  }
}

bool isBuiltInId(std::string_view id) {
  const Library& lib = library();
  for (int i = 0; i < lib.builtInCount; ++i)
    if (lib.boards[static_cast<size_t>(i)].id == id) return true;
  return false;
}

bool isReservedDeviceName(std::string_view stem) {
  // Windows opens a device, not a file, for these names whatever extension follows.
  static constexpr std::string_view kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  std::string lower(stem.substr(0, stem.find('.')));
  while (!lower.empty() && lower.back() == ' ') lower.pop_back();
  for (char& c : lower) c = lowerAscii(c);
  if (std::find(std::begin(kDevices), std::end(kDevices), lower) != std::end(kDevices)) return true;
  return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '0' &&
         lower[3] <= '9';
}

// "<folder>/<id>.soundboard". An identifier comes from a file the user chose, so characters that would
// leave the folder or that Windows refuses in a name (separators, ':', wildcards, controls) become '_',
// a device name gets a leading '_', and bytes that are not UTF-8 become '_'; ordinary identifiers are
// used as they are.
std::filesystem::path importedFilePath(const std::filesystem::path& folder, std::string_view id) {
  std::string name(id);
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos)
      c = '_';
  if (isReservedDeviceName(name)) name.insert(0, "_");
  name += ".soundboard";
  char16_t wide[128];  // an identifier has at most 95 bytes
  utf8ToWide(name.c_str(), wide, std::size(wide));
  if (wide[0] == 0) {
    for (char& c : name)
      if (static_cast<unsigned char>(c) >= 0x80) c = '_';
    utf8ToWide(name.c_str(), wide, std::size(wide));
  }
  return folder / std::filesystem::path(std::u16string(wide));
}

// True when the file that `id` would be stored in holds anything but the soundboard of that id: another
// identifier made the same safe name, or the file system compares names without regard to case. A
// file that does not read is kept too: it may be a newer app's soundboard.
bool fileHoldsAnother(const std::filesystem::path& folder, std::string_view id) {
  std::filesystem::path file = importedFilePath(folder, id);
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return false;
  std::optional<Soundboard> stored = readSoundboard(file, nullptr);
  return !stored || !(stored->id == id);
}

bool storeImported(const Soundboard& board, std::string* message) {
  const Library& lib = library();
  if (!lib.importedFolder) {
    setMessage(message, "There is no folder to keep imported soundboards in.");
    return false;
  }
  // A folder that cannot be made shows up as the failed write below.
  std::error_code ignored;
  std::filesystem::create_directories(*lib.importedFolder, ignored);
  if (!writeSoundboard(board, importedFilePath(*lib.importedFolder, board.id.view()), message)) return false;
  rescanSoundboards();
  return true;
}

}  // namespace

std::optional<std::filesystem::path> importedSoundboardFolder(const std::optional<std::filesystem::path>& appData) {
  if (!appData) return std::nullopt;
  return *appData / "Rellisk" / "Soundboards";
}

void scanSoundboards(const std::filesystem::path& builtInFolder,
                     const std::optional<std::filesystem::path>& importedFolder) {
  Library& lib = library();
  lib.boards.clear();
  lib.builtInFolder = builtInFolder;
  lib.importedFolder = importedFolder;

  appendFolder(lib.boards, builtInFolder);
  lib.builtInCount = static_cast<int>(lib.boards.size());
  auto imported = lib.boards.begin() + lib.builtInCount;
  std::stable_sort(lib.boards.begin(), imported, nameBefore);
  if (!importedFolder) return;

  appendFolder(lib.boards, *importedFolder);
  imported = lib.boards.begin() + lib.builtInCount;
  lib.boards.erase(std::remove_if(imported, lib.boards.end(),
                                  [](const Soundboard& board) { return isBuiltInId(board.id.view()); }),
                   lib.boards.end());
  std::stable_sort(lib.boards.begin() + lib.builtInCount, lib.boards.end(), nameBefore);
}

void rescanSoundboards() {
  // Copies: scanning assigns the remembered folders again.
  std::filesystem::path builtInFolder = library().builtInFolder;
  std::optional<std::filesystem::path> importedFolder = library().importedFolder;
  scanSoundboards(builtInFolder, importedFolder);
}

int soundboardCount() { return static_cast<int>(library().boards.size()); }

int builtInSoundboardCount() { return library().builtInCount; }

const Soundboard* soundboardAt(int index) {
  const Library& lib = library();
  if (index < 0 || index >= soundboardCount()) return nullptr;
  return &lib.boards[static_cast<size_t>(index)];
}

const Soundboard* findSoundboard(std::string_view id) {
  for (const Soundboard& board : library().boards)
    if (board.id == id) return &board;
  return nullptr;
}

const Soundboard* soundboardOrFirst(std::string_view id) {
  if (const Soundboard* board = findSoundboard(id)) return board;
  return soundboardAt(0);
}

bool isBuiltInSoundboard(const Soundboard& board) { return isBuiltInId(board.id.view()); }

bool importSoundboard(const std::filesystem::path& path, std::string& newId, std::string* message) {
  std::optional<Soundboard> board = readSoundboard(path, message);
  if (!board) return false;
  // An identifier of a built-in board, or one whose file another soundboard holds, would replace what
  // the user did not mean to.
  const std::optional<std::filesystem::path>& folder = library().importedFolder;
  if (isBuiltInId(board->id.view()) || (folder && fileHoldsAnother(*folder, board->id.view())))
    board->id = uuidToText(newUuid());
  if (!storeImported(*board, message)) return false;
  newId = board->id.view();
  return true;
}

bool duplicateSoundboard(std::string_view id, std::string& newId, std::string* message) {
  const Soundboard* source = findSoundboard(id);
  if (!source) {
    setMessage(message, "The soundboard is gone.");
    return false;
  }
  Soundboard copy = *source;
  copy.id = uuidToText(newUuid());
  // At most 80 bytes of the name, cut between characters, so that " Copy" always fits.
  std::string_view name = source->name.view();
  copy.name = std::string(name.substr(0, utf8CutLength(name, 80))) + " Copy";
  if (!storeImported(copy, message)) return false;
  newId = copy.id.view();
  return true;
}

bool renameSoundboard(std::string_view id, std::string_view newName, std::string* message) {
  const Soundboard* board = findSoundboard(id);
  if (!board || isBuiltInSoundboard(*board)) return true;
  Soundboard renamed = *board;
  renamed.name = newName;
  return storeImported(renamed, message);
}

bool deleteSoundboard(std::string_view id, std::string* message) {
  const Soundboard* board = findSoundboard(id);
  if (!board || isBuiltInSoundboard(*board) || !library().importedFolder) return true;
  std::error_code error;
  if (!std::filesystem::remove(importedFilePath(*library().importedFolder, board->id.view()), error)) {
    // No file of that name is the system's "not found".
    int code = error ? error.value() : std::make_error_code(std::errc::no_such_file_or_directory).value();
    char text[96];
    std::snprintf(text, sizeof text, "The soundboard's file could not be deleted (error %lu).",
                  static_cast<unsigned long>(code));
    setMessage(message, text);
    return false;
  }
  rescanSoundboards();
  return true;
}

}  // namespace rellisk
