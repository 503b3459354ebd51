#pragma once
// Radix-2 complex FFT over separate real and imaginary float arrays, and the two real-signal helpers
// built on it. Transforms are unnormalised in both directions: a forward then inverse pass scales by n.
//
// The first pass reads the signal in natural order and writes each group of eight points where the
// bit reversal puts it, with their first three spans done; the spans after that go two at a time,
// within blocks that stay in the first-level cache and then over the whole array. Every pass works
// on whole vectors, of 8 lanes where the processor has AVX2 and of 4 elsewhere.
//
// Threads: a plan is read-only for the out-of-place `fft`, so any number of threads may share it
// there; the in-place `fft`, `realForward` and `halfSpectrumInverse` use the plan's scratch arrays,
// so a plan is used by one thread at a time for those. None of the transforms allocate, lock or throw
// (safe on the audio thread).

#include <cstdint>
#include <optional>
#include <vector>

namespace rellisk {

struct FftPlan {
  int32_t n = 0;
  // Whether the transforms take the 8-lane path: set where the processor has it, and cleared by a
  // caller (a test) that wants the 4-lane path there too.
  bool wide = false;
  std::vector<int32_t> bitReverse;  // n entries: the bit-reversed index of each position
  std::vector<float> cosTable;      // cos(2*pi*j/n) for j = 0 to n/2
  std::vector<float> sinTable;      // sin(2*pi*j/n) for j = 0 to n/2
  // For each span b = 2, 4, ..., n, entry b/2 + k is cos and sin of 2*pi*k/b, k < b/2 (n entries,
  // the first unused).
  std::vector<float> twiddleRe;
  std::vector<float> twiddleIm;
  std::vector<float> scratchRe;     // n floats each, for the in-place and real-signal transforms
  std::vector<float> scratchIm;
};

// A plan for n points. Nothing when n is not a power of two of at least 2, or memory is short.
// Any thread; allocates.
std::optional<FftPlan> fftPlan(int32_t n);

// From inRe[0..n), inIm[0..n) to outRe, outIm, which must not overlap the input: forward
// (e^{-i...}) unless `inverse`. Audio thread safe.
void fft(const FftPlan& plan, const float* inRe, const float* inIm, float* outRe, float* outIm,
         bool inverse) noexcept;

// The same in place over re[0..n) and im[0..n). Audio thread safe.
void fft(FftPlan& plan, float* re, float* im, bool inverse) noexcept;

// Forward transform of n real samples; writes bins 0 to n/2 (n/2 + 1 values each). Audio thread safe.
void realForward(FftPlan& plan, const float* input, float* outRe, float* outIm) noexcept;

// Inverse of a Hermitian spectrum given by its bins 0 to n/2 (the imaginary parts of bins 0 and n/2
// are taken as 0); writes n real samples, unnormalised. Audio thread safe.
void halfSpectrumInverse(FftPlan& plan, const float* re, const float* im, float* out) noexcept;

}  // namespace rellisk
