#include "synth/fft.h"

#include <cmath>
#include <new>
#include <numbers>
#include <utility>

namespace rellisk {

std::optional<FftPlan> fftPlan(int32_t n) {
  if (n < 2 || (n & (n - 1)) != 0) return std::nullopt;
  try {
    FftPlan plan;
    plan.n = n;
    int bits = 0;
    while ((int32_t{1} << bits) < n) ++bits;
    plan.bitReverse.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      int32_t reversed = 0;
      for (int bit = 0; bit < bits; ++bit) reversed |= ((i >> bit) & 1) << (bits - 1 - bit);
      plan.bitReverse[static_cast<size_t>(i)] = reversed;
    }
    const size_t half = static_cast<size_t>(n / 2);
    plan.cosTable.resize(half + 1);
    plan.sinTable.resize(half + 1);
    // Evaluated in double so that every table entry is the float nearest the true value.
    for (size_t j = 0; j <= half; ++j) {
      const double angle = 2.0 * std::numbers::pi * static_cast<double>(j) / n;
      plan.cosTable[j] = static_cast<float>(std::cos(angle));
      plan.sinTable[j] = static_cast<float>(std::sin(angle));
    }
    plan.scratchRe.assign(static_cast<size_t>(n), 0.0f);
    plan.scratchIm.assign(static_cast<size_t>(n), 0.0f);
    return plan;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

void fft(const FftPlan& plan, float* re, float* im, bool inverse) noexcept {
  const int32_t n = plan.n;
  const int32_t* rev = plan.bitReverse.data();
  for (int32_t i = 0; i < n; ++i) {
    const int32_t j = rev[i];
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  const float* cosTable = plan.cosTable.data();
  const float* sinTable = plan.sinTable.data();
  const float sign = inverse ? 1.0f : -1.0f;
  for (int32_t span = 2; span <= n; span *= 2) {
    const int32_t half = span / 2;
    const int32_t stride = n / span;
    for (int32_t group = 0; group < n; group += span) {
      float* re0 = re + group;
      float* im0 = im + group;
      float* re1 = re0 + half;
      float* im1 = im0 + half;
      for (int32_t k = 0; k < half; ++k) {
        const float wr = cosTable[k * stride];
        const float wi = sign * sinTable[k * stride];
        const float tr = wr * re1[k] - wi * im1[k];
        const float ti = wr * im1[k] + wi * re1[k];
        re1[k] = re0[k] - tr;
        im1[k] = im0[k] - ti;
        re0[k] += tr;
        im0[k] += ti;
      }
    }
  }
}

void realForward(FftPlan& plan, const float* input, float* outRe, float* outIm) noexcept {
  const int32_t n = plan.n;
  float* re = plan.scratchRe.data();
  float* im = plan.scratchIm.data();
  for (int32_t i = 0; i < n; ++i) {
    re[i] = input[i];
    im[i] = 0.0f;
  }
  fft(plan, re, im, false);
  for (int32_t i = 0; i <= n / 2; ++i) {
    outRe[i] = re[i];
    outIm[i] = im[i];
  }
}

void halfSpectrumInverse(FftPlan& plan, const float* re, const float* im, float* out) noexcept {
  const int32_t n = plan.n;
  const int32_t half = n / 2;
  float* fullRe = plan.scratchRe.data();
  float* fullIm = plan.scratchIm.data();
  fullRe[0] = re[0];
  fullIm[0] = 0.0f;
  fullRe[half] = re[half];
  fullIm[half] = 0.0f;
  for (int32_t j = 1; j < half; ++j) {
    fullRe[j] = re[j];
    fullIm[j] = im[j];
    fullRe[n - j] = re[j];
    fullIm[n - j] = -im[j];
  }
  fft(plan, fullRe, fullIm, true);
  for (int32_t i = 0; i < n; ++i) out[i] = fullRe[i];
}

}  // namespace rellisk
