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

namespace {

// One group of a span: the butterflies between its lower half (re0, im0) and upper half (re1, im1),
// `half` of them, a multiple of 4. The halves never overlap; saying so (`__restrict`, which GCC,
// Clang and MSVC all accept) and working in fixed runs lets the compiler use whole vectors.
void butterflies(float* __restrict re0, float* __restrict im0, float* __restrict re1, float* __restrict im1,
                 const float* cosTable, const float* sinTable, int32_t stride, int32_t half,
                 float sign) noexcept {
  constexpr int32_t kRun = 4;
  for (int32_t k = 0; k < half; k += kRun) {
    float tr[kRun], ti[kRun];
    for (int32_t u = 0; u < kRun; ++u) {
      const float wr = cosTable[(k + u) * stride];
      const float wi = sign * sinTable[(k + u) * stride];
      tr[u] = wr * re1[k + u] - wi * im1[k + u];
      ti[u] = wr * im1[k + u] + wi * re1[k + u];
    }
    for (int32_t u = 0; u < kRun; ++u) {
      re1[k + u] = re0[k + u] - tr[u];
      im1[k + u] = im0[k + u] - ti[u];
      re0[k + u] += tr[u];
      im0[k + u] += ti[u];
    }
  }
}

// The radix-2 transform of the first m points (m a power of two dividing n), using the n-point
// tables: the bit reversal of i in m points is that of i * (n / m) in n points, and the twiddle of
// index k in a span b is entry k * (n / b) in either.
void transform(const FftPlan& plan, float* re, float* im, int32_t m, bool inverse) noexcept {
  const int32_t n = plan.n;
  const int32_t* rev = plan.bitReverse.data();
  const int32_t spread = n / m;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t j = rev[i * spread];
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  // The first span's only twiddle is 1.
  for (int32_t i = 0; i + 1 < m; i += 2) {
    const float tr = re[i + 1], ti = im[i + 1];
    re[i + 1] = re[i] - tr;
    im[i + 1] = im[i] - ti;
    re[i] += tr;
    im[i] += ti;
  }
  // The second span's twiddles are 1 and -i (forward) or +i (inverse).
  const float sign = inverse ? 1.0f : -1.0f;
  for (int32_t i = 0; i + 3 < m; i += 4) {
    const float r2 = re[i + 2], i2 = im[i + 2];
    const float r3 = -sign * im[i + 3], i3 = sign * re[i + 3];
    re[i + 2] = re[i] - r2;
    im[i + 2] = im[i] - i2;
    re[i] += r2;
    im[i] += i2;
    re[i + 3] = re[i + 1] - r3;
    im[i + 3] = im[i + 1] - i3;
    re[i + 1] += r3;
    im[i + 1] += i3;
  }
  const float* cosTable = plan.cosTable.data();
  const float* sinTable = plan.sinTable.data();
  for (int32_t span = 8; span <= m; span *= 2) {
    const int32_t half = span / 2;
    const int32_t stride = n / span;
    for (int32_t group = 0; group < m; group += span)
      butterflies(re + group, im + group, re + group + half, im + group + half, cosTable, sinTable, stride,
                  half, sign);
  }
}

}  // namespace

void fft(const FftPlan& plan, float* re, float* im, bool inverse) noexcept {
  transform(plan, re, im, plan.n, inverse);
}

// Both real-signal helpers run one complex transform of n/2 points over the samples taken in pairs
// (even samples as real parts, odd as imaginary) and separate the halves with the twiddles of n:
// the same spectrum as the n-point transform of the real signal, for half the work.
void realForward(FftPlan& plan, const float* input, float* outRe, float* outIm) noexcept {
  const int32_t m = plan.n / 2;
  float* re = plan.scratchRe.data();
  float* im = plan.scratchIm.data();
  for (int32_t j = 0; j < m; ++j) {
    re[j] = input[2 * j];
    im[j] = input[2 * j + 1];
  }
  transform(plan, re, im, m, false);
  const float* cosTable = plan.cosTable.data();
  const float* sinTable = plan.sinTable.data();
  // X[k] = E + e^{-2 pi i k / n} O, with E = (Z[k] + conj Z[m-k]) / 2 the even samples' spectrum and
  // O = (Z[k] - conj Z[m-k]) / 2i the odd samples'. Bins k and m - k share their Z values.
  for (int32_t k = 0; k <= m / 2; ++k) {
    const int32_t a = k, b = k == 0 ? 0 : m - k;
    const float evenRe = 0.5f * (re[a] + re[b]), evenIm = 0.5f * (im[a] - im[b]);
    const float oddRe = 0.5f * (im[a] + im[b]), oddIm = -0.5f * (re[a] - re[b]);
    const float wr = cosTable[k], wi = -sinTable[k];
    outRe[k] = evenRe + wr * oddRe - wi * oddIm;
    outIm[k] = evenIm + wr * oddIm + wi * oddRe;
    // Bin m - k: its even part is conj(E), its odd part conj(O), its twiddle -conj(w).
    const int32_t mirror = m - k;
    outRe[mirror] = evenRe - (wr * oddRe - wi * oddIm);
    outIm[mirror] = -evenIm + (wr * oddIm + wi * oddRe);
  }
}

void halfSpectrumInverse(FftPlan& plan, const float* re, const float* im, float* out) noexcept {
  const int32_t m = plan.n / 2;
  float* zRe = plan.scratchRe.data();
  float* zIm = plan.scratchIm.data();
  const float* cosTable = plan.cosTable.data();
  const float* sinTable = plan.sinTable.data();
  // Z[k] = (X[k] + conj X[m-k]) + i e^{2 pi i k / n} (X[k] - conj X[m-k]): its m-point inverse holds
  // the even output samples in its real parts and the odd ones in its imaginary parts. Bins 0 and
  // m are taken as real.
  for (int32_t k = 0; k < m; ++k) {
    const float aRe = re[k], aIm = k == 0 ? 0.0f : im[k];
    const float bRe = re[m - k], bIm = k == 0 ? 0.0f : -im[m - k];
    const float sumRe = aRe + bRe, sumIm = aIm + bIm;
    const float diffRe = aRe - bRe, diffIm = aIm - bIm;
    const float wr = cosTable[k], wi = sinTable[k];
    // i * w * diff
    const float rotRe = -(wr * diffIm + wi * diffRe);
    const float rotIm = wr * diffRe - wi * diffIm;
    zRe[k] = sumRe + rotRe;
    zIm[k] = sumIm + rotIm;
  }
  transform(plan, zRe, zIm, m, true);
  for (int32_t j = 0; j < m; ++j) {
    out[2 * j] = zRe[j];
    out[2 * j + 1] = zIm[j];
  }
}

}  // namespace rellisk
