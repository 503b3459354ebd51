#include "synth/samples.h"

#include <cmath>
#include <utility>

namespace rellisk {

bool allFinite(const float* samples, size_t count) noexcept {
  for (size_t i = 0; i < count; ++i)
    if (!std::isfinite(samples[i])) return false;
  return true;
}

SamplesBlob* makeSamplesBlob(StereoBuffer buffer, double peakA, double peakB) {
  if (buffer.count <= 0 || !buffer.samples) return nullptr;
  if (!allFinite(buffer.samples.get(), 2 * static_cast<size_t>(buffer.count))) return nullptr;
  return makeShared<Samples>(Samples{std::move(buffer), peakA, peakB});
}

}  // namespace rellisk
