#pragma once
// The room: a generated 3 s stereo impulse response (band-filtered noise with a decay time per octave
// band and a short early burst), the partitioned convolver that adds it to the audio in real time, and
// the whole-signal convolution used for offline previews.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "synth/fft.h"

namespace rellisk {

// 3 s at 44100 Hz.
inline constexpr int32_t kRoomImpulseLength = 132300;

// Made once per process by whichever caller needs it first, read-only afterwards. Both channels are
// empty (length 0) when memory ran short while making it.
struct RoomImpulse {
  std::vector<float> left;
  std::vector<float> right;
  int32_t length = 0;
};

// Any thread; the first call makes the impulse (a fraction of a second), later calls only read it.
// The length is kRoomImpulseLength, or 0 when the impulse could not be made.
int32_t roomImpulseLength();
// Channel 0 is left, 1 right; null when the impulse could not be made.
const float* roomImpulseChannel(int channel);

// Uniformly partitioned overlap-save convolution with the room impulse, one block of latency.
struct RoomConvolver {
  struct Channel {
    // Partition spectra, `partitions` rows of `stride` floats (`bins` used, the rest zero padding
    // that starts each row on a vector boundary).
    std::vector<float> impulseRe, impulseIm;
    // Spectra of the last `partitions` input windows, a ring in the same layout.
    std::vector<float> inputRe, inputIm;
    std::vector<float> inputWindow;  // the last 2B input samples
    std::vector<float> outputBlock;  // B samples ready to be added
  };
  int32_t blockSize = 0;   // B
  int32_t fftSize = 0;     // 2B
  int32_t bins = 0;        // B + 1
  int32_t partitions = 0;  // ceil(impulse length / B)
  int32_t stride = 0;      // bins rounded up to a multiple of 4
  FftPlan plan;
  std::array<Channel, 2> channels;
  int32_t ringPosition = 0;  // slot of the newest input spectrum; older ones follow it, mod partitions
  int32_t fillPosition = 0;  // samples of the current block taken so far
  std::vector<float> accumulatorRe, accumulatorIm;  // `stride` each
  std::vector<float> scratchOutput;                 // 2B
};

// A convolver for blocks of `blockSize` samples (a power of two; the engine uses 512). Null when the
// impulse cannot be made, the size is not a power of two, or memory is short. Any thread; allocates.
std::unique_ptr<RoomConvolver> createRoomConvolver(int32_t blockSize);

// Adds wet * room to left[0..count) and right[0..count) in place; the room lags its input by one block
// and the dry signal passes unchanged. Audio thread: allocates nothing, takes no lock, bounded time.
void convolveBlock(RoomConvolver& convolver, float* left, float* right, int32_t count, float wet) noexcept;

// How long, in samples, the convolver keeps sounding after its input falls silent: (partitions + 2) * B.
int32_t roomTail(const RoomConvolver& convolver) noexcept;

// Offline convolution of a whole signal with the impulse, channel by channel, writing `count` samples
// of each output. The outputs may be the inputs, and both inputs may be the same array. False, writing
// nothing, when memory is short or the impulse cannot be made. Any thread; allocates.
bool convolveWhole(const float* leftIn, const float* rightIn, std::size_t count, float* leftOut,
                   float* rightOut);

}  // namespace rellisk
