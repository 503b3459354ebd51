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
    plan.twiddleRe.assign(static_cast<size_t>(n), 0.0f);
    plan.twiddleIm.assign(static_cast<size_t>(n), 0.0f);
    for (int32_t span = 2; span <= n; span *= 2) {
      for (int32_t k = 0; k < span / 2; ++k) {
        const size_t j = static_cast<size_t>(k) * static_cast<size_t>(n / span);
        plan.twiddleRe[static_cast<size_t>(span / 2 + k)] = plan.cosTable[j];
        plan.twiddleIm[static_cast<size_t>(span / 2 + k)] = plan.sinTable[j];
      }
    }
    plan.scratchRe.assign(static_cast<size_t>(n), 0.0f);
    plan.scratchIm.assign(static_cast<size_t>(n), 0.0f);
    return plan;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

namespace {

// Runs of this many butterflies, loaded and stored as a whole, let the compiler use whole vectors.
constexpr int32_t kRun = 4;

// x times the twiddle w = cos + i sin of a forward (e^{-i...}) or inverse (e^{+i...}) transform,
// given by the table's cos and sin.
template <bool inverse>
inline void rotate(float xr, float xi, float c, float s, float& outR, float& outI) noexcept {
  if constexpr (inverse) {
    outR = c * xr - s * xi;
    outI = c * xi + s * xr;
  } else {
    outR = c * xr + s * xi;
    outI = c * xi - s * xr;
  }
}

// Spans 2 and 4 over four points in place: their twiddles are 1 and -i (forward) or +i (inverse).
template <bool inverse>
inline void fourPoints(float& r0, float& i0, float& r1, float& i1, float& r2, float& i2, float& r3,
                       float& i3) noexcept {
  const float s0r = r0 + r1, s0i = i0 + i1, s1r = r0 - r1, s1i = i0 - i1;
  const float s2r = r2 + r3, s2i = i2 + i3, s3r = r2 - r3, s3i = i2 - i3;
  const float tr = inverse ? -s3i : s3i, ti = inverse ? s3r : -s3r;
  r0 = s0r + s2r;
  i0 = s0i + s2i;
  r2 = s0r - s2r;
  i2 = s0i - s2i;
  r1 = s1r + tr;
  i1 = s1i + ti;
  r3 = s1r - tr;
  i3 = s1i - ti;
}

// The span-8 butterfly of points lo and hi, with twiddle (c, s), stored at re[at], im[at] and four on.
template <bool inverse>
inline void eighthButterfly(float lr, float li, float hr, float hi, float c, float s, float* re, float* im,
                            int32_t at) noexcept {
  float tr, ti;
  rotate<inverse>(hr, hi, c, s, tr, ti);
  re[at] = lr + tr;
  im[at] = li + ti;
  re[at + 4] = lr - tr;
  im[at + 4] = li - ti;
}

// Spans 2, 4 and 8 over each group of eight points, the group's points read through `load`(i, re, im)
// (so that a permutation is read in the same pass) and written to re and im. Every index here is a
// constant, so that the compiler keeps the points in registers.
template <bool inverse, class Load>
void firstThreeSpans(float* re, float* im, int32_t m, const Load& load) noexcept {
  constexpr float kHalfRoot = 0.70710678118654752f;
  for (int32_t g = 0; g < m; g += 8) {
    float r0, i0, r1, i1, r2, i2, r3, i3, r4, i4, r5, i5, r6, i6, r7, i7;
    load(g, r0, i0);
    load(g + 1, r1, i1);
    load(g + 2, r2, i2);
    load(g + 3, r3, i3);
    load(g + 4, r4, i4);
    load(g + 5, r5, i5);
    load(g + 6, r6, i6);
    load(g + 7, r7, i7);
    fourPoints<inverse>(r0, i0, r1, i1, r2, i2, r3, i3);
    fourPoints<inverse>(r4, i4, r5, i5, r6, i6, r7, i7);
    eighthButterfly<inverse>(r0, i0, r4, i4, 1, 0, re, im, g);
    eighthButterfly<inverse>(r1, i1, r5, i5, kHalfRoot, kHalfRoot, re, im, g + 1);
    eighthButterfly<inverse>(r2, i2, r6, i6, 0, 1, re, im, g + 2);
    eighthButterfly<inverse>(r3, i3, r7, i7, -kHalfRoot, kHalfRoot, re, im, g + 3);
  }
}

// Spans 2q and 4q (q a multiple of kRun) in one pass over each group of 4q: the span-2q butterflies
// of both halves, then the span-4q ones, each value going through the same operations as in two
// passes. The group's quarters are passed apart, as pointers that do not overlap.
template <bool inverse>
void twoSpansOfGroup(float* __restrict r0, float* __restrict i0, float* __restrict r1, float* __restrict i1,
                     float* __restrict r2, float* __restrict i2, float* __restrict r3, float* __restrict i3,
                     const float* __restrict nearRe, const float* __restrict nearIm,
                     const float* __restrict farRe, const float* __restrict farIm, int32_t q) noexcept {
  // near: the twiddles of span 2q at k; far: those of span 4q at k (and at k + q, q further on).
  for (int32_t k0 = 0; k0 < q; k0 += kRun) {
    for (int32_t k = k0; k < k0 + kRun; ++k) {
      float t1r, t1i, t3r, t3i;
      rotate<inverse>(r1[k], i1[k], nearRe[k], nearIm[k], t1r, t1i);
      rotate<inverse>(r3[k], i3[k], nearRe[k], nearIm[k], t3r, t3i);
      const float a0r = r0[k] + t1r, a0i = i0[k] + t1i;
      const float a1r = r0[k] - t1r, a1i = i0[k] - t1i;
      const float a2r = r2[k] + t3r, a2i = i2[k] + t3i;
      const float a3r = r2[k] - t3r, a3i = i2[k] - t3i;
      float ur, ui, vr, vi;
      rotate<inverse>(a2r, a2i, farRe[k], farIm[k], ur, ui);
      rotate<inverse>(a3r, a3i, farRe[k + q], farIm[k + q], vr, vi);
      r0[k] = a0r + ur;
      i0[k] = a0i + ui;
      r2[k] = a0r - ur;
      i2[k] = a0i - ui;
      r1[k] = a1r + vr;
      i1[k] = a1i + vi;
      r3[k] = a1r - vr;
      i3[k] = a1i - vi;
    }
  }
}

template <bool inverse>
void twoSpans(float* re, float* im, const float* twRe, const float* twIm, int32_t m, int32_t q) noexcept {
  for (int32_t g = 0; g < m; g += 4 * q) {
    twoSpansOfGroup<inverse>(re + g, im + g, re + g + q, im + g + q, re + g + 2 * q, im + g + 2 * q,
                             re + g + 3 * q, im + g + 3 * q, twRe + q, twIm + q, twRe + 2 * q, twIm + 2 * q, q);
  }
}

// One span of 2h (h a multiple of kRun) over each group, its halves passed apart.
template <bool inverse>
void oneSpanOfGroup(float* __restrict r0, float* __restrict i0, float* __restrict r1, float* __restrict i1,
                    const float* __restrict twRe, const float* __restrict twIm, int32_t h) noexcept {
  for (int32_t k0 = 0; k0 < h; k0 += kRun) {
    for (int32_t k = k0; k < k0 + kRun; ++k) {
      float tr, ti;
      rotate<inverse>(r1[k], i1[k], twRe[k], twIm[k], tr, ti);
      const float lr = r0[k], li = i0[k];
      r1[k] = lr - tr;
      i1[k] = li - ti;
      r0[k] = lr + tr;
      i0[k] = li + ti;
    }
  }
}

template <bool inverse>
void oneSpan(float* re, float* im, const float* twRe, const float* twIm, int32_t m, int32_t h) noexcept {
  for (int32_t g = 0; g < m; g += 2 * h)
    oneSpanOfGroup<inverse>(re + g, im + g, re + g + h, im + g + h, twRe + h, twIm + h, h);
}

// The radix-2 butterflies of m points (m a power of two dividing n), spans 2 to m, written to re
// and im; `load`(i, re, im) reads the point that goes to position i, in bit-reversed order.
template <bool inverse, class Load>
void spans(const FftPlan& plan, float* re, float* im, int32_t m, const Load& load) noexcept {
  if (m < 8) {  // the plain butterflies, for transforms too small to matter
    for (int32_t i = 0; i < m; ++i) load(i, re[i], im[i]);
    const float* cosTable = plan.cosTable.data();
    const float* sinTable = plan.sinTable.data();
    for (int32_t span = 2; span <= m; span *= 2) {
      for (int32_t group = 0; group < m; group += span) {
        for (int32_t k = 0; k < span / 2; ++k) {
          const int32_t lo = group + k, hi = lo + span / 2, j = k * (plan.n / span);
          float tr, ti;
          rotate<inverse>(re[hi], im[hi], cosTable[j], sinTable[j], tr, ti);
          re[hi] = re[lo] - tr;
          im[hi] = im[lo] - ti;
          re[lo] += tr;
          im[lo] += ti;
        }
      }
    }
    return;
  }
  firstThreeSpans<inverse>(re, im, m, load);
  const float* twRe = plan.twiddleRe.data();
  const float* twIm = plan.twiddleIm.data();
  int32_t span = 16;
  for (; 2 * span <= m; span *= 4) twoSpans<inverse>(re, im, twRe, twIm, m, span / 2);
  if (span <= m) oneSpan<inverse>(re, im, twRe, twIm, m, span / 2);
}

}  // namespace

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
  fftOfBitReversed(plan, re, im, inverse);
}

void fftOfBitReversed(const FftPlan& plan, float* re, float* im, bool inverse) noexcept {
  const int32_t n = plan.n;
  // In place: each group's points are all read before any is written.
  auto load = [re, im](int32_t i, float& r, float& m) {
    r = re[i];
    m = im[i];
  };
  if (inverse)
    spans<true>(plan, re, im, n, load);
  else
    spans<false>(plan, re, im, n, load);
}

namespace {

// X[k] = E + e^{-2 pi i k / n} O, with E = (Z[k] + conj Z[m-k]) / 2 the even samples' spectrum and
// O = (Z[k] - conj Z[m-k]) / 2i the odd samples'. Bins k and m - k share their Z values; z holds
// m + 1 values, Z[m] = Z[0]. From bin `first`, `count` bins and their mirrors.
void separateHalves(const float* __restrict re, const float* __restrict im, const float* __restrict cosTable,
                    const float* __restrict sinTable, float* __restrict outRe, float* __restrict outIm, int32_t m,
                    int32_t first, int32_t count) noexcept {
  for (int32_t k = first; k < first + count; ++k) {
    const int32_t b = m - k;
    const float evenRe = 0.5f * (re[k] + re[b]), evenIm = 0.5f * (im[k] - im[b]);
    const float oddRe = 0.5f * (im[k] + im[b]), oddIm = -0.5f * (re[k] - re[b]);
    const float wr = cosTable[k], wi = -sinTable[k];
    outRe[k] = evenRe + wr * oddRe - wi * oddIm;
    outIm[k] = evenIm + wr * oddIm + wi * oddRe;
    // Bin m - k: its even part is conj(E), its odd part conj(O), its twiddle -conj(w).
    outRe[b] = evenRe - (wr * oddRe - wi * oddIm);
    outIm[b] = -evenIm + (wr * oddIm + wi * oddRe);
  }
}

}  // namespace

// Both real-signal helpers run one complex transform of n/2 points over the samples taken in pairs
// (even samples as real parts, odd as imaginary) and separate the halves with the twiddles of n:
// the same spectrum as the n-point transform of the real signal, for half the work.
void realForward(FftPlan& plan, const float* input, float* outRe, float* outIm) noexcept {
  const int32_t m = plan.n / 2;
  float* re = plan.scratchRe.data();
  float* im = plan.scratchIm.data();
  // The bit reversal of i in m points is that of 2i in the plan's n = 2m.
  const int32_t* rev = plan.bitReverse.data();
  spans<false>(plan, re, im, m, [rev, input](int32_t i, float& r, float& s) {
    const int32_t from = 2 * rev[2 * i];
    r = input[from];
    s = input[from + 1];
  });
  re[m] = re[0];  // Z is periodic in m: bin 0 pairs with itself
  im[m] = im[0];
  const float* cosTable = plan.cosTable.data();
  const float* sinTable = plan.sinTable.data();
  int32_t k = 0;
  for (; k + kRun <= m / 2; k += kRun) separateHalves(re, im, cosTable, sinTable, outRe, outIm, m, k, kRun);
  separateHalves(re, im, cosTable, sinTable, outRe, outIm, m, k, m / 2 + 1 - k);
}

void halfSpectrumInverse(FftPlan& plan, const float* re, const float* im, float* out) noexcept {
  const int32_t m = plan.n / 2;
  float* zRe = plan.scratchRe.data();
  float* zIm = plan.scratchIm.data();
  const float* cosTable = plan.cosTable.data();
  const float* sinTable = plan.sinTable.data();
  // Z[k] = (X[k] + conj X[m-k]) + i e^{2 pi i k / n} (X[k] - conj X[m-k]): its m-point inverse holds
  // the even output samples in its real parts and the odd ones in its imaginary parts. Bins 0 and
  // m are taken as real. Z is made in order in `out` (its real parts, then its imaginary parts) and
  // read from there in bit-reversed order by the transform's first pass.
  float* builtRe = out;
  float* builtIm = out + m;
  builtRe[0] = re[0] + re[m];
  builtIm[0] = re[0] - re[m];  // i * w * diff at k = 0, with w = 1
  // Z[m-k] follows from the same sum and difference: it is conj(sum) + i conj(w diff), since
  // e^{2 pi i (m-k) / n} = -conj(e^{2 pi i k / n}). Bin m/2 is its own mirror.
  auto pair = [&](int32_t k, bool mirrored) {
    const float aRe = re[k], aIm = im[k];
    const float bRe = re[m - k], bIm = -im[m - k];
    const float sumRe = aRe + bRe, sumIm = aIm + bIm;
    const float diffRe = aRe - bRe, diffIm = aIm - bIm;
    const float wr = cosTable[k], wi = sinTable[k];
    const float rotRe = wr * diffRe - wi * diffIm, rotIm = wr * diffIm + wi * diffRe;  // w * diff
    builtRe[k] = sumRe - rotIm;
    builtIm[k] = sumIm + rotRe;
    if (mirrored) {
      builtRe[m - k] = sumRe + rotIm;
      builtIm[m - k] = rotRe - sumIm;
    }
  };
  for (int32_t k = 1; k < m / 2; ++k) pair(k, true);
  if (m >= 2) pair(m / 2, false);
  const int32_t* rev = plan.bitReverse.data();  // in m points, as for 2i in n
  spans<true>(plan, zRe, zIm, m, [rev, builtRe, builtIm](int32_t i, float& r, float& s) {
    const int32_t from = rev[2 * i];
    r = builtRe[from];
    s = builtIm[from];
  });
  for (int32_t j = 0; j < m; ++j) {
    out[2 * j] = zRe[j];
    out[2 * j + 1] = zIm[j];
  }
}

}  // namespace rellisk
