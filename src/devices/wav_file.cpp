#include "devices/wav_file.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>
#include <system_error>

#include "devices/wav_format.h"
#include "platform/platform.h"

namespace rellisk {

namespace {

constexpr int32_t kChunkFrames = 4096;
constexpr const char* kCannotOpen = "The file could not be opened for writing.";

bool fail(std::string* message, const char* text) {
  if (message) *message = text;
  return false;
}

bool failWrite(WavFileWriter& writer, std::string* message, unsigned long error) {
  abandonWavFile(writer);
  if (message) {
    char text[96];
    std::snprintf(text, sizeof text, "The file could not be written (error %lu).", error);
    *message = text;
  }
  return false;
}

// A token that another run writing the same target at once is unlikely to draw.
uint32_t temporaryToken() {
  uint32_t token = processId() * 2654435761u;
  if (auto guid = systemGuid()) token ^= uint32_t((*guid)[0]) | uint32_t((*guid)[1]) << 8 |
                                         uint32_t((*guid)[2]) << 16 | uint32_t((*guid)[3]) << 24;
  return token;
}

}  // namespace

WavFileWriter::~WavFileWriter() { abandonWavFile(*this); }

bool openWavFile(WavFileWriter& writer, const std::filesystem::path& target, std::string* message,
                 const RecordingFileBackend& backend) {
  abandonWavFile(writer);
  std::optional<std::filesystem::path> temporary = temporaryPathFor(target, temporaryToken());
  if (!temporary) return fail(message, kCannotOpen);
  try {
    writer.chunk.resize(size_t(kChunkFrames) * kWavFrameBytes);
    writer.target = target;
    writer.temporary = *temporary;
  } catch (const std::bad_alloc&) {
    return fail(message, kCannotOpen);
  }
  writer.backend = backend;
  writer.frames = 0;
  if (backend.open(backend.context, writer.temporary, &writer.file) != 0) {
    writer.file = nullptr;
    std::error_code ignored;
    std::filesystem::remove(writer.temporary, ignored);
    return fail(message, kCannotOpen);
  }
  if (writeWavHeader(backend, writer.file, 0) != 0) {
    abandonWavFile(writer);
    return fail(message, kCannotOpen);
  }
  return true;
}

bool writeWavFrames(WavFileWriter& writer, const float* left, const float* right, int32_t n, std::string* message) {
  if (!writer.file) return fail(message, kCannotOpen);
  if (n <= 0) return true;
  if (writer.frames + n > kMaxWavFrames) {
    abandonWavFile(writer);
    return fail(message, "The file would be larger than a WAV file can be.");
  }
  for (int32_t done = 0; done < n;) {
    int32_t count = std::min(kChunkFrames, n - done);
    uint8_t* out = writer.chunk.data();
    for (int32_t i = done; i < done + count; ++i, out += kWavFrameBytes) putWavFrame(out, left[i], right[i]);
    size_t written = 0;
    if (unsigned long error = writer.backend.write(writer.file, writer.chunk.data(), size_t(count) * kWavFrameBytes, &written))
      return failWrite(writer, message, error);
    done += count;
  }
  writer.frames += n;
  return true;
}

bool finishWavFile(WavFileWriter& writer, std::string* message) {
  if (!writer.file) return fail(message, kCannotOpen);
  if (unsigned long error = writeWavHeader(writer.backend, writer.file, writer.frames))
    return failWrite(writer, message, error);
  unsigned long error = writer.backend.close(writer.file);
  writer.file = nullptr;
  std::error_code moved;
  if (!error) std::filesystem::rename(writer.temporary, writer.target, moved);
  if (error || moved) {
    std::error_code ignored;
    std::filesystem::remove(writer.temporary, ignored);
    return failWrite(writer, message, error ? error : static_cast<unsigned long>(moved.value()));
  }
  return true;
}

void abandonWavFile(WavFileWriter& writer) {
  if (!writer.file) return;
  writer.backend.close(writer.file);
  writer.file = nullptr;
  std::error_code ignored;
  std::filesystem::remove(writer.temporary, ignored);
}

}  // namespace rellisk
