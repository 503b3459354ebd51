#pragma once
// The blobs in which rendered sound and the soundboard it was rendered with travel between the render
// side, the cache and the voices: notes, release tails and noise buffers as samples blobs, each render
// request's soundboard as a soundboard blob. Both are immutable once made and shared by reference.

#include <cstddef>
#include <cstdint>

#include "model/soundboard.h"
#include "platform/shared.h"
#include "synth/render_context.h"

namespace rellisk {

struct Samples {
  StereoBuffer buffer;  // count left samples, then count right samples, in one allocation
  double peakA = 0;     // onset energies of a note; 0 for tails and noise buffers
  double peakB = 0;
  int32_t count() const noexcept { return buffer.count; }
  const float* left() const noexcept { return buffer.left(); }
  const float* right() const noexcept { return buffer.right(); }
};
using SamplesBlob = Shared<Samples>;
using SoundboardBlob = Shared<Soundboard>;

// True when every one of `count` samples is a finite number.
bool allFinite(const float* samples, size_t count) noexcept;

// The buffer as a blob with one reference. Null when it holds no sample, when any sample is not finite
// (a render that made one counts as failed, so no voice ever plays it) or when memory is short.
// Not on the audio thread.
SamplesBlob* makeSamplesBlob(StereoBuffer buffer, double peakA = 0, double peakB = 0);

}  // namespace rellisk
