#include "devices/wav_format.h"

#include <algorithm>
#include <cmath>

namespace rellisk {

namespace {

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

void put24(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
}

}  // namespace

void wavHeader(uint8_t (&header)[kWavHeaderBytes], int64_t frames) {
  uint32_t dataBytes = static_cast<uint32_t>(frames * kWavFrameBytes);
  std::copy_n("RIFF", 4, header);
  put32(header + 4, 36 + dataBytes);
  std::copy_n("WAVEfmt ", 8, header + 8);
  put32(header + 16, 16);
  put16(header + 20, 1);  // PCM
  put16(header + 22, 2);
  put32(header + 24, 44100);
  put32(header + 28, 44100 * kWavFrameBytes);
  put16(header + 32, kWavFrameBytes);
  put16(header + 34, 24);
  std::copy_n("data", 4, header + 36);
  put32(header + 40, dataBytes);
}

unsigned long writeWavHeader(const RecordingFileBackend& backend, void* file, int64_t frames) {
  uint8_t header[kWavHeaderBytes];
  wavHeader(header, frames);
  if (unsigned long error = backend.seek(file, 0)) return error;
  size_t written = 0;
  return backend.write(file, header, kWavHeaderBytes, &written);
}

// In double, where the product is exact. Nothing finite should miss, but a NaN is written as silence
// rather than as whatever a cast makes of it.
int32_t wavSample(float sample) {
  double s = std::isnan(sample) ? 0.0 : std::clamp(static_cast<double>(sample), -1.0, 1.0);
  return static_cast<int32_t>(std::nearbyint(s * 8388607.0));
}

void putWavFrame(uint8_t* out, float left, float right) {
  put24(out, wavSample(left));
  put24(out + 3, wavSample(right));
}

}  // namespace rellisk
