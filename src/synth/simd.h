#pragma once
// Vectors of W lanes for the hot loops of the transforms and the loudness model, written once over
// the lane count. The baseline x86-64 build runs them at 4 float lanes (SSE2); `withLanes` runs them
// at 8 where the processor has AVX2, inlined into a function compiled for it, so that one source
// serves both. Not for FMA as well: a fused multiply-add rounds once where the two operations round
// twice, and which of a butterfly's products the compiler fuses differs between its real and
// imaginary parts, so that a signal would round differently as the one or the other (the loudness
// of a channel would then depend on which side it is), for no gain in these memory-bound passes.
//
// GCC notes that a function taking or returning 8-lane vectors would pass them otherwise in a file
// compiled without AVX. These helpers are inlined, and the kernels built on them have internal
// linkage, so no such call ever crosses files: the note is turned off for the files that include this.
//
// Threads: any.

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#pragma GCC diagnostic ignored "-Wpsabi"

namespace rellisk {

template <class T, int W>
using Vec [[gnu::vector_size(sizeof(T) * W)]] = T;

// The lane counts of float vectors on the two paths.
inline constexpr int kNarrowLanes = 4, kWideLanes = 8;

// Whether this processor (and its system) runs AVX2. Checked once.
inline bool wideVectorsSupported() {
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
  }();
  return supported;
}

template <class V, class T>
[[gnu::always_inline]] inline V load(const T* from) noexcept {
  V v;
  std::memcpy(&v, from, sizeof v);
  return v;
}

template <class V, class T>
[[gnu::always_inline]] inline void store(T* to, const V& v) noexcept {
  std::memcpy(to, &v, sizeof v);
}

template <class V>
using LaneOf = std::remove_cvref_t<decltype(std::declval<V>()[0])>;

template <class V>
[[gnu::always_inline]] inline V splat(LaneOf<V> x) noexcept {
  return V{} + x;
}

// The lanes of `a` (then `b`) that `order` names, as GCC's vector shuffle takes them; clang has no
// shuffle by a mask vector, so there (the fuzzing build) the lanes are picked one by one.
template <class V, class M>
[[gnu::always_inline]] inline V shuffle(const V& a, const V& b, const M& order) noexcept {
#if defined(__clang__)
  constexpr int W = sizeof(V) / sizeof(a[0]);
  V r;
  for (int l = 0; l < W; ++l) r[l] = order[l] < W ? a[order[l]] : b[order[l] - W];
  return r;
#else
  return __builtin_shuffle(a, b, order);
#endif
}
template <class V, class M>
[[gnu::always_inline]] inline V shuffle(const V& v, const M& order) noexcept {
  return shuffle(v, v, order);
}

template <int W>
using Lanes = std::integral_constant<int, W>;

// Compiled for AVX2, with everything it calls inlined into it, so that the kernels it runs are
// compiled for it too. Only called where `wideVectorsSupported` holds.
template <class Body>
[[gnu::target("avx2"), gnu::flatten]] void runWide(const Body& body) {
  body(Lanes<kWideLanes>{});
}

// Runs `body`(Lanes<W>{}) at 8 lanes when `wide` (which only a caller that has checked
// `wideVectorsSupported` may set), else at 4.
template <class Body>
inline void withLanes(bool wide, const Body& body) {
  if (wide)
    runWide(body);
  else
    body(Lanes<kNarrowLanes>{});
}

}  // namespace rellisk
