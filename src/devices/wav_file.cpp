#include "devices/wav_file.h"

#include <algorithm>
#include <new>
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

bool failOpen(std::string* message, unsigned long error) {
  if (message) *message = std::string(kCannotOpen) + " " + fileErrorReason(error);
  return false;
}

bool failWrite(WavFileWriter& writer, std::string* message, unsigned long error) {
  abandonWavFile(writer);
  if (message) *message = fileWriteMessage(error);
  return false;
}

}  // namespace

WavFileWriter::~WavFileWriter() { abandonWavFile(*this); }

bool openWavFile(WavFileWriter& writer, const std::filesystem::path& target, std::string* message,
                 const RecordingFileBackend& backend, const std::function<uint32_t()>& nextToken) {
  abandonWavFile(writer);
  try {
    writer.chunk.resize(size_t(kChunkFrames) * kWavFrameBytes);
    // The save's own rule: through a link to where it leads, into a new temporary of its own.
    if (unsigned long error = resolveSaveTarget(target, writer.target)) return failOpen(message, error);
    auto create = [&](const std::filesystem::path& name) {
      return backend.create(backend.context, name, writer.target, &writer.file);
    };
    if (unsigned long error = createTemporaryFor(writer.target, nextToken, create, writer.temporary)) {
      writer.file = nullptr;
      return failOpen(message, error);
    }
  } catch (const std::bad_alloc&) {
    return fail(message, kCannotOpen);
  }
  writer.backend = backend;
  writer.frames = 0;
  if (unsigned long error = writeWavHeader(backend, writer.file, 0)) {
    abandonWavFile(writer);
    return failOpen(message, error);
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
  if (unsigned long error = writer.backend.sync(writer.file)) return failWrite(writer, message, error);
  unsigned long error = writer.backend.close(writer.file);
  writer.file = nullptr;
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(writer.temporary, ignored);
    return failWrite(writer, message, error);
  }
  if (unsigned long moved = commitTemporary(writer.temporary, writer.target)) return failWrite(writer, message, moved);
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
