#pragma once
// The audio output: one thread that keeps a stream open on the default output device, asks the
// callback for exactly the free space of the device's buffer, dithers, interleaves and hands the
// frames over; it follows default-device changes, reopens after failures and keeps a status text.
//
// Threads: start, stop and the status query run on the window thread (the query on any thread). The
// callback runs on the output thread alone, which is the program's audio thread.

#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <thread>

#include "devices/audio_backend.h"
#include "model/text.h"

namespace rellisk {

inline constexpr uint32_t kAudioSampleRate = 44100;
// The most frames one hand-over asks of the callback: the size of the left and right arrays.
inline constexpr uint32_t kMaxAudioFrames = 8192;
inline constexpr uint32_t kAudioDitherSeed = 0x9E3779B9u;

// Writes exactly `frames` (1 to 8192) samples to each of left and right. Output thread; must not block
// for long, as it runs in the device's time budget.
using AudioCallback = void (*)(void* value, float* left, float* right, uint32_t frames) noexcept;

struct AudioOutput {
  AudioCallback callback = nullptr;
  void* value = nullptr;
  std::thread thread;
  AudioBackend backend;
  void* device = nullptr;  // the backend's device object: the stop and device-change signals, the stream
  mutable std::shared_mutex statusLock;
  FixedText<256> status;
  float left[kMaxAudioFrames] = {};
  float right[kMaxAudioFrames] = {};
  uint32_t ditherState = kAudioDitherSeed;
};

// Starts the output thread on `backend`; null when the object, the backend's device or the thread
// cannot be made (then nothing is left behind).
AudioOutput* startAudioOutput(const AudioBackend& backend, AudioCallback callback, void* value);
// Stops the thread, waits for it and frees the output. Null is allowed.
void stopAudioOutput(AudioOutput* output);
// The latest status ("No audio" for null), cut to fit `size` bytes with its terminating zero.
void audioStatusText(const AudioOutput* output, char* buffer, size_t size);

}  // namespace rellisk
