#pragma once
// A WAV file written synchronously by one thread, for offline renders, which run faster than real
// time (the recorder's ring would drop their frames). The frames go to a temporary beside the target,
// made and committed by the platform's save rule (replaceFileAtomic's steps: links followed, a new
// file of its own, flushed, moved over the target, stale temporaries of a killed run cleared), so
// that the target is either the whole file or as it was before.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "devices/recording_file.h"
#include "platform/platform.h"

namespace rellisk {

struct WavFileWriter {
  RecordingFileBackend backend;
  std::filesystem::path target;
  std::filesystem::path temporary;
  void* file = nullptr;  // open between a successful open and the finish or the abandon
  int64_t frames = 0;
  std::vector<uint8_t> chunk;

  WavFileWriter() = default;
  WavFileWriter(const WavFileWriter&) = delete;
  WavFileWriter& operator=(const WavFileWriter&) = delete;
  ~WavFileWriter();
};

// Creates the temporary beside the file `target` leads to and writes a header for no frames. False
// with "The file could not be opened for writing." and the reason in words when it cannot. The
// temporary names' tokens come from `nextToken`, so that a test can put links at the names tried.
bool openWavFile(WavFileWriter& writer, const std::filesystem::path& target, std::string* message,
                 const RecordingFileBackend& backend = systemRecordingFile(),
                 const std::function<uint32_t()>& nextToken = randomTemporaryToken);
// Appends n frames. False once writing fails ("The file could not be written (error %lu)." and the
// reason) or the file would pass kMaxWavFrames ("The file would be larger than a WAV file can be."); the
// temporary is then already gone.
bool writeWavFrames(WavFileWriter& writer, const float* left, const float* right, int32_t n, std::string* message);
// Writes the header for the frames written, flushes and closes the file and moves it over the target.
// False with the write message when any step fails, the temporary gone and the target untouched.
bool finishWavFile(WavFileWriter& writer, std::string* message);
// Closes and removes the temporary of an open writer; nothing otherwise. Also done on destruction.
void abandonWavFile(WavFileWriter& writer);

}  // namespace rellisk
