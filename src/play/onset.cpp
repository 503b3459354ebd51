#include "play/onset.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <numbers>
#include <vector>

#include "synth/butterworth.h"
#include "synth/string_params.h"

namespace rellisk {

namespace {

// (0.5 − 0.5·cos(2πi/N))² for i < N.
template <int N>
const std::array<double, N>& squaredHann() {
  static const std::array<double, N> window = [] {
    std::array<double, N> w{};
    for (int i = 0; i < N; ++i) w[i] = std::pow(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / N), 2);
    return w;
  }();
  return window;
}

int32_t measuredLength(int32_t count, double seconds) {
  double limit = std::trunc(seconds * kSampleRate);
  if (!(limit > 0)) return 0;
  return limit < count ? static_cast<int32_t>(limit) : count;
}

// The largest window energy over s[0..m), windows of N every `hop`.
template <int N, class Signal>
double largestWindow(const Signal& s, int32_t m, int32_t hop) {
  const std::array<double, N>& w = squaredHann<N>();
  double peak = 0;
  for (int64_t k = 0; k + N - 1 < m; k += hop) {
    double sum = 0;
    for (int i = 0; i < N; ++i) {
      double v = s(k + i);
      sum += v * v * w[i];
    }
    peak = std::max(peak, sum);
  }
  return peak;
}

}  // namespace

double onsetPeakA(const float* left, const float* right, int32_t count, double seconds) {
  int32_t m = measuredLength(count, seconds);
  auto s = [&](int64_t i) { return double(left[i]) + double(right[i]); };
  return largestWindow<1024>(s, m, 240);
}

double onsetPeakB(const float* left, const float* right, int32_t count, double seconds) {
  int32_t m = measuredLength(count, seconds);
  if (m < 256) return 0;
  std::vector<double> s;
  try {
    s.resize(m);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  for (int32_t i = 0; i < m; ++i) s[i] = double(left[i]) + double(right[i]);
  // The high edge at the sample rate makes it a pure fourth-order high-pass.
  butterworthBand(s.data(), s.size(), 445, kSampleRate, kSampleRate);
  return largestWindow<256>([&](int64_t i) { return s[i]; }, m, 48);
}

}  // namespace rellisk
