#pragma once
// The file a recording is written to, behind a small table of functions: the system's files, or a
// stand-in in tests (a disk that fills after so many bytes). Every function returns 0 or the
// operating system's error code. Called by the recorder's own threads (the window thread and the
// writer thread), never by the audio thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace rellisk {

struct RecordingFileBackend {
  void* context = nullptr;  // handed to open
  // Creates the file, or empties an existing one, for writing raw bytes.
  unsigned long (*open)(void* context, const std::filesystem::path& path, void** file) = nullptr;
  // Creates `path` as a new file for writing raw bytes, failing on any existing name (createNewFile:
  // a link is never followed), with the permission bits of `like` where it is a file.
  unsigned long (*create)(void* context, const std::filesystem::path& path, const std::filesystem::path& like,
                          void** file) = nullptr;
  // Writes size bytes at the current position. On an error, *written says how many went before it.
  unsigned long (*write)(void* file, const void* bytes, size_t size, size_t* written) = nullptr;
  // Moves the position to offset bytes from the start.
  unsigned long (*seek)(void* file, uint64_t offset) = nullptr;
  // Cuts the file to size bytes (a write that failed part-way may have left a torn frame); the
  // position afterwards is unspecified.
  unsigned long (*truncate)(void* file, uint64_t size) = nullptr;
  // Flushes what was written to the disk.
  unsigned long (*sync)(void* file) = nullptr;
  // Closes the file; the error of a write still pending shows here on some file systems.
  unsigned long (*close)(void* file) = nullptr;
};

// The operating system's files.
const RecordingFileBackend& systemRecordingFile();

}  // namespace rellisk
