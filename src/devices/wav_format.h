#pragma once
// The one WAV form Rellisk writes, live recordings and offline renders alike: 44100 Hz, stereo,
// 24-bit PCM behind a 44-byte header. Any thread but the audio thread.

#include <cstdint>

#include "devices/recording_file.h"

namespace rellisk {

inline constexpr int32_t kWavFrameBytes = 6;
inline constexpr int32_t kWavHeaderBytes = 44;
// The most frames the header's 32-bit sizes can describe (about 4 h 30 min).
inline constexpr int64_t kMaxWavFrames = (int64_t(0xFFFFFFFF) - 36) / kWavFrameBytes;

// The header of a file holding `frames` frames (at most kMaxWavFrames).
void wavHeader(uint8_t (&header)[kWavHeaderBytes], int64_t frames);
// Writes that header at the start of the file; the position is then just after it. 0 or the
// system's error code.
unsigned long writeWavHeader(const RecordingFileBackend& backend, void* file, int64_t frames);

// Nearest of clamp(s, −1, 1) × 8388607, halves to even; a NaN becomes silence.
int32_t wavSample(float sample);
// The frame's 6 bytes: left, then right, each little-endian.
void putWavFrame(uint8_t* out, float left, float right);

}  // namespace rellisk
