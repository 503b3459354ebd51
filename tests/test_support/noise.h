#pragma once
// Reproducible white noise in [-1, 1) for tests and benchmarks.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace rellisk {

inline std::vector<float> whiteNoise(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> values(count);
  for (float& v : values) v = uniform(generator);
  return values;
}

}  // namespace rellisk
