#include "synth/fft.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <type_traits>

#include "synth/simd.h"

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
    plan.wide = wideVectorsSupported();
    return plan;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

namespace {

template <int W>
using Floats = Vec<float, W>;
template <int W>
using Ints = Vec<int32_t, W>;

// x times the twiddle w = cos + i sin of a forward (e^{-i...}) or inverse (e^{+i...}) transform,
// given by the table's cos and sin.
template <bool inverse, class T, class C>
[[gnu::always_inline]] inline void rotate(const T& xr, const T& xi, const C& c, const C& s, T& outR,
                                          T& outI) noexcept {
  if constexpr (inverse) {
    outR = c * xr - s * xi;
    outI = c * xi + s * xr;
  } else {
    outR = c * xr + s * xi;
    outI = c * xi - s * xr;
  }
}

// Spans 2 and 4 over four points in place: their twiddles are 1 and -i (forward) or +i (inverse).
template <bool inverse, class T>
[[gnu::always_inline]] inline void fourPoints(T& r0, T& i0, T& r1, T& i1, T& r2, T& i2, T& r3, T& i3) noexcept {
  const T s0r = r0 + r1, s0i = i0 + i1, s1r = r0 - r1, s1i = i0 - i1;
  const T s2r = r2 + r3, s2i = i2 + i3, s3r = r2 - r3, s3i = i2 - i3;
  const T tr = inverse ? -s3i : s3i, ti = inverse ? s3r : -s3r;
  r0 = s0r + s2r;
  i0 = s0i + s2i;
  r2 = s0r - s2r;
  i2 = s0i - s2i;
  r1 = s1r + tr;
  i1 = s1i + ti;
  r3 = s1r - tr;
  i3 = s1i - ti;
}

// Spans 2, 4 and 8 over the eight points of a group, in bit-reversed order, in place.
template <bool inverse, class T>
[[gnu::always_inline]] inline void firstThreeSpans(T (&r)[8], T (&i)[8]) noexcept {
  constexpr float kHalfRoot = 0.70710678118654752f;
  constexpr float kCos[4] = {1, kHalfRoot, 0, -kHalfRoot}, kSin[4] = {0, kHalfRoot, 1, kHalfRoot};
  fourPoints<inverse>(r[0], i[0], r[1], i[1], r[2], i[2], r[3], i[3]);
  fourPoints<inverse>(r[4], i[4], r[5], i[5], r[6], i[6], r[7], i[7]);
  #pragma GCC unroll 8
  for (int j = 0; j < 4; ++j) {
    T tr, ti;
    rotate<inverse>(r[j + 4], i[j + 4], kCos[j], kSin[j], tr, ti);
    r[j + 4] = r[j] - tr;
    i[j + 4] = i[j] - ti;
    r[j] += tr;
    i[j] += ti;
  }
}

// v[0..W) as the rows of a W x W matrix, transposed in place, by the shuffles that map onto single
// unpack, shuffle and lane-swap instructions.
template <int W>
[[gnu::always_inline]] inline void transpose(Floats<W>* v) noexcept {
  using I = Ints<W>;
  if constexpr (W == 4) {
    const Floats<4> t0 = shuffle(v[0], v[1], I{0, 4, 1, 5}), t1 = shuffle(v[0], v[1], I{2, 6, 3, 7});
    const Floats<4> t2 = shuffle(v[2], v[3], I{0, 4, 1, 5}), t3 = shuffle(v[2], v[3], I{2, 6, 3, 7});
    v[0] = shuffle(t0, t2, I{0, 1, 4, 5});
    v[1] = shuffle(t0, t2, I{2, 3, 6, 7});
    v[2] = shuffle(t1, t3, I{0, 1, 4, 5});
    v[3] = shuffle(t1, t3, I{2, 3, 6, 7});
  } else {
    static_assert(W == 8);
    Floats<8> t[8], u[8];
    #pragma GCC unroll 8
    for (int j = 0; j < 8; j += 2) {
      t[j] = shuffle(v[j], v[j + 1], I{0, 8, 1, 9, 4, 12, 5, 13});
      t[j + 1] = shuffle(v[j], v[j + 1], I{2, 10, 3, 11, 6, 14, 7, 15});
    }
    #pragma GCC unroll 8
    for (int j = 0; j < 8; j += 4) {
      #pragma GCC unroll 8
      for (int h = 0; h < 2; ++h) {
        u[j + 2 * h] = shuffle(t[j + h], t[j + h + 2], I{0, 1, 8, 9, 4, 5, 12, 13});
        u[j + 2 * h + 1] = shuffle(t[j + h], t[j + h + 2], I{2, 3, 10, 11, 6, 7, 14, 15});
      }
    }
    #pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) {
      v[j] = shuffle(u[j], u[j + 4], I{0, 1, 2, 3, 8, 9, 10, 11});
      v[j + 4] = shuffle(u[j], u[j + 4], I{4, 5, 6, 7, 12, 13, 14, 15});
    }
  }
}

template <int W>
[[gnu::always_inline]] inline Floats<W> reversed(const Floats<W>& v) noexcept {
  Ints<W> order;
  #pragma GCC unroll 8
  for (int l = 0; l < W; ++l) order[l] = W - 1 - l;
  return shuffle(v, order);
}

// The signal's point at index `at` (a float) or its W points from there (a vector), from separate
// real and imaginary arrays or from pairs of real samples taken as one complex point each.
struct SplitSource {
  const float* re;
  const float* im;
  template <class T>
  [[gnu::always_inline]] void operator()(int32_t at, T& r, T& i) const noexcept {
    r = load<T>(re + at);
    i = load<T>(im + at);
  }
};

struct PairSource {
  const float* samples;
  template <class T>
  [[gnu::always_inline]] void operator()(int32_t at, T& r, T& i) const noexcept {
    if constexpr (std::is_same_v<T, float>) {
      r = samples[2 * at];
      i = samples[2 * at + 1];
    } else {
      constexpr int W = sizeof(T) / sizeof(float);
      const T a = load<T>(samples + 2 * at), b = load<T>(samples + 2 * at + W);
      Ints<W> even, odd;
      #pragma GCC unroll 8
      for (int l = 0; l < W; ++l) even[l] = 2 * l, odd[l] = 2 * l + 1;
      r = shuffle(a, b, even);
      i = shuffle(a, b, odd);
    }
  }
};

// The plain butterflies of m points, for transforms smaller than eight vectors.
template <bool inverse, class Source>
void plainTransform(const FftPlan& plan, int32_t m, const Source& source, float* re, float* im) noexcept {
  const int32_t* rev = plan.bitReverse.data();
  for (int32_t i = 0; i < m; ++i) source(rev[plan.n / m * i], re[i], im[i]);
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
}

// Spans 2, 4 and 8 of m points (m at least 8 W) from the signal in natural order, written to re and
// im in bit-reversed order. Position 8g + j holds the point at rev(j) m/8 + rev(g), so the W groups
// whose rev(g) are c to c + W - 1 read whole vectors from each eighth of the signal; a transpose then
// turns their lanes into runs of each group's points.
template <int W, bool inverse, class Source>
[[gnu::always_inline]] inline void firstPass(const FftPlan& plan, int32_t m, const Source& source, float* re,
                                             float* im) noexcept {
  constexpr int kEighthOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // rev(j) over three bits
  const int32_t eighth = m / 8;
  const int32_t* rev = plan.bitReverse.data();
  const int32_t groupOf = plan.n / m * 8;  // rev[groupOf * c] is the group g with rev(g) = c
  for (int32_t c = 0; c < eighth; c += W) {
    Floats<W> r[8], i[8];
    #pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) source(kEighthOf[j] * eighth + c, r[j], i[j]);
    firstThreeSpans<inverse>(r, i);
    #pragma GCC unroll 8
    for (int part = 0; part < 8; part += W) {
      transpose<W>(r + part);
      transpose<W>(i + part);
      #pragma GCC unroll 8
      for (int l = 0; l < W; ++l) {
        const int32_t at = 8 * rev[groupOf * (c + l)] + part;
        store(re + at, r[part + l]);
        store(im + at, i[part + l]);
      }
    }
  }
}

// Spans 2q and 4q (q a multiple of W) in one pass over each group of 4q: the span-2q butterflies of
// both halves, then the span-4q ones.
template <int W, bool inverse>
[[gnu::always_inline]] inline void twoSpans(float* re, float* im, const float* twRe, const float* twIm, int32_t m,
                                            int32_t q) noexcept {
  using F = Floats<W>;
  // near: the twiddles of span 2q at k; far: those of span 4q at k (and at k + q, q further on).
  const float *nearRe = twRe + q, *nearIm = twIm + q, *farRe = twRe + 2 * q, *farIm = twIm + 2 * q;
  for (int32_t g = 0; g < m; g += 4 * q) {
    float *r0 = re + g, *r1 = r0 + q, *r2 = r1 + q, *r3 = r2 + q;
    float *i0 = im + g, *i1 = i0 + q, *i2 = i1 + q, *i3 = i2 + q;
    for (int32_t k = 0; k < q; k += W) {
      const F nr = load<F>(nearRe + k), ni = load<F>(nearIm + k);
      F t1r, t1i, t3r, t3i;
      rotate<inverse>(load<F>(r1 + k), load<F>(i1 + k), nr, ni, t1r, t1i);
      rotate<inverse>(load<F>(r3 + k), load<F>(i3 + k), nr, ni, t3r, t3i);
      const F x0r = load<F>(r0 + k), x0i = load<F>(i0 + k), x2r = load<F>(r2 + k), x2i = load<F>(i2 + k);
      const F a0r = x0r + t1r, a0i = x0i + t1i, a1r = x0r - t1r, a1i = x0i - t1i;
      const F a2r = x2r + t3r, a2i = x2i + t3i, a3r = x2r - t3r, a3i = x2i - t3i;
      F ur, ui, vr, vi;
      rotate<inverse>(a2r, a2i, load<F>(farRe + k), load<F>(farIm + k), ur, ui);
      rotate<inverse>(a3r, a3i, load<F>(farRe + k + q), load<F>(farIm + k + q), vr, vi);
      store(r0 + k, a0r + ur);
      store(i0 + k, a0i + ui);
      store(r2 + k, a0r - ur);
      store(i2 + k, a0i - ui);
      store(r1 + k, a1r + vr);
      store(i1 + k, a1i + vi);
      store(r3 + k, a1r - vr);
      store(i3 + k, a1i - vi);
    }
  }
}

// One span of 2h (h a multiple of W) over each group.
template <int W, bool inverse>
[[gnu::always_inline]] inline void oneSpan(float* re, float* im, const float* twRe, const float* twIm, int32_t m,
                                           int32_t h) noexcept {
  using F = Floats<W>;
  for (int32_t g = 0; g < m; g += 2 * h) {
    float *r0 = re + g, *r1 = r0 + h, *i0 = im + g, *i1 = i0 + h;
    for (int32_t k = 0; k < h; k += W) {
      F tr, ti;
      rotate<inverse>(load<F>(r1 + k), load<F>(i1 + k), load<F>(twRe + h + k), load<F>(twIm + h + k), tr, ti);
      const F lr = load<F>(r0 + k), li = load<F>(i0 + k);
      store(r1 + k, lr - tr);
      store(i1 + k, li - ti);
      store(r0 + k, lr + tr);
      store(i0 + k, li + ti);
    }
  }
}

// The transform of the m-point signal that `source` reads (m a power of two dividing the plan's n),
// written to re and im, which the source must not read.
template <int W, bool inverse, class Source>
[[gnu::always_inline]] inline void transform(const FftPlan& plan, int32_t m, const Source& source, float* re,
                                             float* im) noexcept {
  if (m < 8 * W) return plainTransform<inverse>(plan, m, source, re, im);
  firstPass<W, inverse>(plan, m, source, re, im);
  const float* twRe = plan.twiddleRe.data();
  const float* twIm = plan.twiddleIm.data();
  // Spans 16 to 2048 (pairs from 16 end there) block by block, each 16 KB block staying in the
  // first-level cache through them; then the rest over the whole array.
  constexpr int32_t kBlock = 2048;
  const int32_t block = std::min(m, kBlock);
  for (int32_t b = 0; b < m; b += block) {
    for (int32_t span = 16; 2 * span <= block; span *= 4)
      twoSpans<W, inverse>(re + b, im + b, twRe, twIm, block, span / 2);
  }
  int32_t span = 16;
  while (2 * span <= block) span *= 4;
  for (; 2 * span <= m; span *= 4) twoSpans<W, inverse>(re, im, twRe, twIm, m, span / 2);
  if (span <= m) oneSpan<W, inverse>(re, im, twRe, twIm, m, span / 2);
}

template <int W, class Source>
[[gnu::always_inline]] inline void transformEither(const FftPlan& plan, int32_t m, const Source& source, float* re,
                                                   float* im, bool inverse) noexcept {
  if (inverse)
    transform<W, true>(plan, m, source, re, im);
  else
    transform<W, false>(plan, m, source, re, im);
}

}  // namespace

void fft(const FftPlan& plan, const float* inRe, const float* inIm, float* outRe, float* outIm,
         bool inverse) noexcept {
  withLanes(plan.wide, [&](auto lanes) {
    transformEither<decltype(lanes)::value>(plan, plan.n, SplitSource{inRe, inIm}, outRe, outIm, inverse);
  });
}

void fft(FftPlan& plan, float* re, float* im, bool inverse) noexcept {
  fft(plan, re, im, plan.scratchRe.data(), plan.scratchIm.data(), inverse);
  std::copy(plan.scratchRe.begin(), plan.scratchRe.end(), re);
  std::copy(plan.scratchIm.begin(), plan.scratchIm.end(), im);
}

namespace {

// X[k] = E + e^{-2 pi i k / n} O, with E = (Z[k] + conj Z[m-k]) / 2 the even samples' spectrum and
// O = (Z[k] - conj Z[m-k]) / 2i the odd samples'. Bins k and m - k share their Z values: given Z[k]
// (zr, zi), Z[m-k] (br, bi) and w's cos and sin, writes bin k and bin m - k (mirror).
struct SeparateHalves {
  template <class T>
  [[gnu::always_inline]] void operator()(const T& zr, const T& zi, const T& br, const T& bi, const T& c, const T& s,
                                         T& outR, T& outI, T& mirrorR, T& mirrorI) const noexcept {
    const T evenRe = 0.5f * (zr + br), evenIm = 0.5f * (zi - bi);
    const T oddRe = 0.5f * (zi + bi), oddIm = -0.5f * (zr - br);
    const T wr = c, wi = -s;
    const T rotRe = wr * oddRe - wi * oddIm, rotIm = wr * oddIm + wi * oddRe;
    outR = evenRe + rotRe;
    outI = evenIm + rotIm;
    // Bin m - k: its even part is conj(E), its odd part conj(O), its twiddle -conj(w).
    mirrorR = evenRe - rotRe;
    mirrorI = -evenIm + rotIm;
  }
};

// Z[k] = (X[k] + conj X[m-k]) + i e^{2 pi i k / n} (X[k] - conj X[m-k]), whose m-point inverse holds
// the even output samples in its real parts and the odd ones in its imaginary parts; Z[m-k] follows
// from the same sum and difference: it is conj(sum) + i conj(w diff), since e^{2 pi i (m-k) / n} =
// -conj(e^{2 pi i k / n}). Given X[k] (ar, ai), X[m-k] (br, bi) and w's cos and sin.
struct JoinHalves {
  template <class T>
  [[gnu::always_inline]] void operator()(const T& ar, const T& ai, const T& br, const T& bi, const T& c, const T& s,
                                         T& outR, T& outI, T& mirrorR, T& mirrorI) const noexcept {
    const T sumRe = ar + br, sumIm = ai - bi;
    const T diffRe = ar - br, diffIm = ai + bi;
    const T rotRe = c * diffRe - s * diffIm, rotIm = c * diffIm + s * diffRe;  // w * diff
    outR = sumRe - rotIm;
    outI = sumIm + rotRe;
    mirrorR = sumRe + rotIm;
    mirrorI = rotRe - sumIm;
  }
};

// `pair` over bins k = first, first + step... below `last` and their mirrors m - k: W at a time with
// the mirrors' lanes reversed, then one at a time.
template <int W, class Pair>
[[gnu::always_inline]] inline void mirroredBins(const float* re, const float* im, const float* cosTable,
                                                const float* sinTable, float* outRe, float* outIm, int32_t m,
                                                int32_t first, int32_t last, const Pair& pair) noexcept {
  using F = Floats<W>;
  int32_t k = first;
  for (; k + W <= last; k += W) {
    const int32_t b = m - k - (W - 1);
    F r, i, mr, mi;
    pair(load<F>(re + k), load<F>(im + k), reversed<W>(load<F>(re + b)), reversed<W>(load<F>(im + b)),
         load<F>(cosTable + k), load<F>(sinTable + k), r, i, mr, mi);
    store(outRe + k, r);
    store(outIm + k, i);
    store(outRe + b, reversed<W>(mr));
    store(outIm + b, reversed<W>(mi));
  }
  for (; k < last; ++k) {
    float r, i, mr, mi;
    pair(re[k], im[k], re[m - k], im[m - k], cosTable[k], sinTable[k], r, i, mr, mi);
    outRe[k] = r;
    outIm[k] = i;
    outRe[m - k] = mr;
    outIm[m - k] = mi;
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
  const float* cosTable = plan.cosTable.data();
  const float* sinTable = plan.sinTable.data();
  withLanes(plan.wide, [&](auto lanes) {
    constexpr int W = decltype(lanes)::value;
    transform<W, false>(plan, m, PairSource{input}, re, im);
    re[m] = re[0];  // Z is periodic in m: bin 0 pairs with itself
    im[m] = im[0];
    // Bins 0 to m/2 - 1 with their mirrors m to m/2 + 1; bin m/2 is its own mirror, unless m is 1.
    mirroredBins<W>(re, im, cosTable, sinTable, outRe, outIm, m, 0, std::max(m / 2, 1), SeparateHalves{});
    if (m >= 2) {
      float r, i, mr, mi;
      SeparateHalves{}(re[m / 2], im[m / 2], re[m / 2], im[m / 2], cosTable[m / 2], sinTable[m / 2], r, i, mr, mi);
      outRe[m / 2] = mr;
      outIm[m / 2] = mi;
    }
  });
}

void halfSpectrumInverse(FftPlan& plan, const float* re, const float* im, float* out) noexcept {
  const int32_t m = plan.n / 2;
  float* zRe = plan.scratchRe.data();
  float* zIm = plan.scratchIm.data();
  const float* cosTable = plan.cosTable.data();
  const float* sinTable = plan.sinTable.data();
  // Z is made in order in `out` (its real parts, then its imaginary parts) and transformed from there
  // into the scratch arrays. Bins 0 and m are taken as real.
  float* builtRe = out;
  float* builtIm = out + m;
  withLanes(plan.wide, [&](auto lanes) {
    constexpr int W = decltype(lanes)::value;
    builtRe[0] = re[0] + re[m];
    builtIm[0] = re[0] - re[m];  // i * w * diff at k = 0, with w = 1
    mirroredBins<W>(re, im, cosTable, sinTable, builtRe, builtIm, m, 1, m / 2, JoinHalves{});
    if (m >= 2) {
      float r, i, mr, mi;
      JoinHalves{}(re[m / 2], im[m / 2], re[m / 2], im[m / 2], cosTable[m / 2], sinTable[m / 2], r, i, mr, mi);
      builtRe[m / 2] = r;
      builtIm[m / 2] = i;
    }
    transform<W, true>(plan, m, SplitSource{builtRe, builtIm}, zRe, zIm);
    using F = Floats<W>;
    int32_t j = 0;
    if (m >= W) {
      Ints<W> low, high;
      #pragma GCC unroll 8
      for (int l = 0; l < W; ++l) {
        low[l] = l / 2 + (l % 2) * W;
        high[l] = low[l] + W / 2;
      }
      for (; j < m; j += W) {
        const F a = load<F>(zRe + j), b = load<F>(zIm + j);
        store(out + 2 * j, shuffle(a, b, low));
        store(out + 2 * j + W, shuffle(a, b, high));
      }
    }
    for (; j < m; ++j) {
      out[2 * j] = zRe[j];
      out[2 * j + 1] = zIm[j];
    }
  });
}

}  // namespace rellisk
