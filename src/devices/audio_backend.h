#pragma once
// The audio service behind the output thread, as one small table of functions that a backend fills:
// WASAPI on Windows, a null backend without any device, fakes in the tests. The backend holds no
// policy: retries, status texts, the frame cap and the dither live in audio_output.cpp, which calls
// the table in the order described there.
//
// Threads: `create` and `destroy` run on the thread that starts and stops the output, `requestStop`
// on any thread, everything else on the output thread alone. A backend's default-device notification
// (which arrives on a thread of the service) only raises the device's change signal, which `wait`
// reports.

#include <cstddef>
#include <cstdint>

namespace rellisk {

// What ended a wait, in this order of precedence when several are pending.
enum class AudioWake { stop, deviceChange, buffer, timeout };

struct AudioBackend {
  void* state = nullptr;  // the backend's own value, given to `create`

  // One device object per output: the stop signal (raised once, stays raised) and the default-device
  // change signal (cleared when reported). Null when they cannot be made.
  void* (*create)(void* state) = nullptr;
  void (*destroy)(void* device) = nullptr;
  void (*requestStop)(void* device) = nullptr;

  // The service for the output thread's life (on Windows: the COM apartment, the device enumerator
  // and its notification client). False when there is none; nothing then needs closing.
  bool (*openService)(void* device) = nullptr;
  void (*closeService)(void* device) = nullptr;

  // Waits up to `milliseconds` for the stop signal, and with `forStream` also for a default-device
  // change and the open stream's buffer event.
  AudioWake (*wait)(void* device, bool forStream, uint32_t milliseconds) = nullptr;

  // The default render endpoint; false when there is none. Writes its friendly name as UTF-8 (empty
  // when it has none) and clears a device change still pending.
  bool (*openEndpoint)(void* device, char* name, size_t nameSize) = nullptr;
  // Activates and initialises a shared, event-driven stream of 44100 Hz 32-bit float stereo on the
  // open endpoint with a 10 ms buffer, and gives the granted buffer size in frames. Both return 0 or
  // the failing step's 32-bit error code.
  uint32_t (*openStream)(void* device, uint32_t* bufferFrames) = nullptr;
  uint32_t (*startStream)(void* device) = nullptr;
  void (*stopStream)(void* device) = nullptr;
  // Releases whatever of the stream and the endpoint was made; safe after any failure.
  void (*closeEndpoint)(void* device) = nullptr;

  // Frames queued and not yet played; a buffer of n interleaved frames to fill; its hand-back.
  uint32_t (*padding)(void* device, uint32_t* frames) = nullptr;
  uint32_t (*getBuffer)(void* device, uint32_t frames, float** interleaved) = nullptr;
  uint32_t (*releaseBuffer)(void* device, uint32_t frames) = nullptr;
};

// A service with no output device at all: the output reports "No audio output device" and never calls
// its callback. For running the program where there is no sound to be had.
const AudioBackend& nullAudioBackend();

#ifdef _WIN32
// The Windows audio service (WASAPI, shared mode).
const AudioBackend& wasapiAudioBackend();
#endif

}  // namespace rellisk
