#pragma once
// The audio callback: for every hand-over of n frames (1 to 8192) the engine renders into left and
// right, the string preview adds to them, the equalizer filters them, and the recording tap takes a
// copy. It runs on the audio thread alone, is noexcept and allocates nothing; the stages it reaches
// through other threads' locks (the equalizer's design, the recording tap) are only tried, and a busy
// one is skipped for that hand-over.
//
// The recording tap lives here rather than with the recorder, so that this layer knows only a sink
// that takes frames: the recorder (a layer above) installs itself as the sink.

#include <cstdint>
#include <shared_mutex>

#include "play/equalizer.h"

namespace rellisk {

// The current recording: a sink and the function that hands it frames. The window thread changes
// both under the exclusive lock (starting or stopping a recording); the audio thread only tries the
// lock shared, so the frames of a hand-over during the swap are not recorded.
struct RecordingTap {
  std::shared_mutex lock;
  void* sink = nullptr;  // none: nothing is recording
  void (*record)(void* sink, const float* left, const float* right, int32_t n) noexcept = nullptr;
};

struct OutputChain {
  // Overwrites n frames of left and right with the instrument's sound. None: silence.
  void (*render)(void* user, float* left, float* right, int32_t n) = nullptr;
  void* renderUser = nullptr;
  // Adds the string being previewed. None: nothing is added.
  void (*preview)(void* user, float* left, float* right, int32_t n) = nullptr;
  void* previewUser = nullptr;
  EqualizerStage* equalizer = nullptr;  // none: no filtering
  RecordingTap* recording = nullptr;    // none: nothing is recorded
};

// The callback the audio output calls, with the OutputChain as its user value. Audio thread.
void runOutputChain(void* chain, float* left, float* right, int32_t n) noexcept;

}  // namespace rellisk
