#include "devices/audio_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>

#include "platform/platform.h"

namespace rellisk {
namespace {

constexpr uint32_t kNoDeviceRetryMs = 200;   // between sessions
constexpr uint32_t kFailureRetryMs = 1000;   // after a stream failed to open, before the next 200
constexpr uint32_t kBufferWaitMs = 500;      // a quiet device is asked for its padding this often

enum class SessionEnd { goOn, stop };

void setStatus(AudioOutput& output, std::string_view text) {
  std::unique_lock lock(output.statusLock);
  output.status = text;
}

// The next dither value, uniform within ±2^-15: one step of a 16-bit output.
float nextDither(uint32_t& u) noexcept {
  u ^= u << 13;
  u ^= u >> 17;
  u ^= u << 5;
  return static_cast<float>((u * 0x1p-31 - 1.0) * 0x1p-15);
}

// One hand-over: the callback's frames, interleaved with dither. A non-finite sample from the chain
// goes out as silence, so that the device never sees one.
void fillFrames(AudioOutput& output, float* interleaved, uint32_t frames) noexcept {
  output.callback(output.value, output.left, output.right, frames);
  for (uint32_t i = 0; i < frames; ++i) {
    float left = std::isfinite(output.left[i]) ? output.left[i] : 0.0f;
    float right = std::isfinite(output.right[i]) ? output.right[i] : 0.0f;
    interleaved[2 * i] = left + nextDither(output.ditherState);
    interleaved[2 * i + 1] = right + nextDither(output.ditherState);
  }
}

// Plays on the current default endpoint until stop, a device change or a device error.
SessionEnd runSession(AudioOutput& output) {
  const AudioBackend& backend = output.backend;
  void* device = output.device;
  auto end = [&](SessionEnd how) {
    backend.closeEndpoint(device);
    return how;
  };
  char name[256] = {};
  if (!backend.openEndpoint(device, name, sizeof name)) {
    setStatus(output, "No audio output device");
    return end(SessionEnd::goOn);
  }
  if (!name[0]) std::strcpy(name, "Audio device");

  uint32_t bufferFrames = 0;
  uint32_t code = backend.openStream(device, &bufferFrames);
  if (code == 0) code = backend.startStream(device);
  char text[320];
  if (code != 0) {
    std::snprintf(text, sizeof text, "Audio output failed (0x%08lX)", static_cast<unsigned long>(code));
    setStatus(output, text);
    bool stop = backend.wait(device, false, kFailureRetryMs) == AudioWake::stop;
    return end(stop ? SessionEnd::stop : SessionEnd::goOn);
  }
  std::snprintf(text, sizeof text, "%s, %u frames", name, static_cast<unsigned>(bufferFrames));
  setStatus(output, text);

  for (;;) {
    AudioWake wake = backend.wait(device, true, kBufferWaitMs);
    if (wake == AudioWake::stop || wake == AudioWake::deviceChange) {
      backend.stopStream(device);
      return end(wake == AudioWake::stop ? SessionEnd::stop : SessionEnd::goOn);
    }
    uint32_t padding = 0;
    if (backend.padding(device, &padding) != 0) break;
    // A service that reports more queued than its buffer holds has no free space either.
    uint32_t free = padding < bufferFrames ? bufferFrames - padding : 0;
    if (free == 0) continue;
    free = std::min(free, kMaxAudioFrames);
    float* interleaved = nullptr;
    if (backend.getBuffer(device, free, &interleaved) != 0 || !interleaved) break;
    fillFrames(output, interleaved, free);
    backend.releaseBuffer(device, free);
  }
  backend.stopStream(device);
  return end(SessionEnd::goOn);  // the device is reopened
}

void runOutputThread(AudioOutput& output) {
  void* task = enterProAudioTask();
  setCurrentThreadPriority(ThreadPriority::timeCritical);
  const AudioBackend& backend = output.backend;
  if (!backend.openService(output.device)) {
    setStatus(output, "Windows audio is not available");
  } else {
    while (runSession(output) == SessionEnd::goOn &&
           backend.wait(output.device, false, kNoDeviceRetryMs) != AudioWake::stop) {
    }
    backend.closeService(output.device);
  }
  leaveProAudioTask(task);
}

}  // namespace

AudioOutput* startAudioOutput(const AudioBackend& backend, AudioCallback callback, void* value) {
  auto* output = new (std::nothrow) AudioOutput;
  if (!output) return nullptr;
  output->callback = callback;
  output->value = value;
  output->backend = backend;
  output->status = "Starting audio";
  output->device = backend.create(backend.state);
  if (!output->device) {
    delete output;
    return nullptr;
  }
  try {
    output->thread = std::thread(runOutputThread, std::ref(*output));
  } catch (const std::system_error&) {
    backend.destroy(output->device);
    delete output;
    return nullptr;
  }
  return output;
}

void stopAudioOutput(AudioOutput* output) {
  if (!output) return;
  output->backend.requestStop(output->device);
  output->thread.join();
  output->backend.destroy(output->device);
  delete output;
}

void audioStatusText(const AudioOutput* output, char* buffer, size_t size) {
  if (size == 0) return;
  std::string_view text = "No audio";
  std::shared_lock<std::shared_mutex> lock;
  if (output) {
    lock = std::shared_lock(output->statusLock);
    text = output->status.view();
  }
  size_t n = utf8CutLength(text, size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

}  // namespace rellisk
