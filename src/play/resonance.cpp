#include "play/resonance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <limits>
#include <new>
#include <numbers>

#include "model/material.h"
#include "play/random.h"
#include "synth/simd.h"
#include "synth/string_params.h"

namespace rellisk {

namespace {

constexpr int32_t kPartials = 48;
constexpr double kHighestPartial = 5000;  // Hz; above it the strings' partials hardly ring along
// A ringing slot is freed once every mode is below this and the damper has had 0.1 s.
constexpr float kSilent = 1e-7f;
constexpr int32_t kSilentAfter = 4410;
// States this small are flushed to 0 so that undriven banks never decay into subnormal numbers,
// which cost the processor many times the normal arithmetic.
constexpr float kFlushBelow = 1e-20f;
constexpr int32_t kLanes = 8;

int32_t groupsOf(const ResonatorBank& set) { return (set.modeCount + kLanes - 1) / kLanes; }

void setMode(ResonatorBank& set, int32_t m, double frequency, const double (&loss)[3]) {
  double k = frequency / 1000;
  double sigma = loss[0] + loss[1] * std::sqrt(k) + loss[2] * k * k;
  double D = std::exp(-sigma / kSampleRate);
  set.b0[m] = static_cast<float>(1 - D);
  set.a1[m] = static_cast<float>(-2 * D * std::cos(2 * std::numbers::pi * frequency / kSampleRate));
  set.a2[m] = static_cast<float>(D * D);
  // Both channels alike below 1 kHz, growing independent towards 2 kHz.
  double o = std::log2(k);
  if (o < 0) {
    set.gainLeft[m] = set.gainRight[m] = 1;
  } else {
    double w = std::min(o, 1.0);
    set.gainLeft[m] = static_cast<float>(std::sqrt(w) * normal() + std::sqrt(1 - w));
    set.gainRight[m] = static_cast<float>(std::sqrt(w) * normal() + std::sqrt(1 - w));
  }
}

void clearSlotState(SympatheticResonator& r, int32_t s) {
  std::fill(std::begin(r.y1[s]), std::end(r.y1[s]), 0.0f);
  std::fill(std::begin(r.y2[s]), std::end(r.y2[s]), 0.0f);
  r.driveHistory[s][0] = r.driveHistory[s][1] = 0;
}

// Eight single-precision lanes, one mode each. The compilers do not vectorise the recursion across
// modes on their own, so the bank is written once over a small lane type with two forms: two SSE
// registers (part of every x86-64 processor) and one AVX register with fused multiply-add, chosen at
// run time where the compiler can build both (GCC and clang, including MinGW).
struct SseLanes {
  __m128 lo, hi;
};
inline SseLanes load(SseLanes, const float* p) { return {_mm_load_ps(p), _mm_load_ps(p + 4)}; }
inline void store(float* p, SseLanes a) {
  _mm_store_ps(p, a.lo);
  _mm_store_ps(p + 4, a.hi);
}
inline SseLanes splat(SseLanes, float v) { return {_mm_set1_ps(v), _mm_set1_ps(v)}; }
inline SseLanes operator+(SseLanes a, SseLanes b) { return {_mm_add_ps(a.lo, b.lo), _mm_add_ps(a.hi, b.hi)}; }
inline SseLanes operator*(SseLanes a, SseLanes b) { return {_mm_mul_ps(a.lo, b.lo), _mm_mul_ps(a.hi, b.hi)}; }
// a·b + c and c − a·b.
inline SseLanes mulAdd(SseLanes a, SseLanes b, SseLanes c) { return a * b + c; }
inline SseLanes mulSubtractFrom(SseLanes a, SseLanes b, SseLanes c) {
  return {_mm_sub_ps(c.lo, _mm_mul_ps(a.lo, b.lo)), _mm_sub_ps(c.hi, _mm_mul_ps(a.hi, b.hi))};
}
// a where |a| ≥ limit, else 0.
inline SseLanes flushed(SseLanes a, float limit) {
  __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  __m128 l = _mm_set1_ps(limit);
  return {_mm_and_ps(a.lo, _mm_cmpge_ps(_mm_and_ps(a.lo, magnitude), l)),
          _mm_and_ps(a.hi, _mm_cmpge_ps(_mm_and_ps(a.hi, magnitude), l))};
}

#if defined(__GNUC__)
#define RELLISK_ALWAYS_INLINE __attribute__((always_inline))
#define RELLISK_HAS_AVX_BANK 1
#define RELLISK_AVX __attribute__((target("avx2,fma")))
struct AvxLanes {
  __m256 v;
};
RELLISK_AVX inline AvxLanes load(AvxLanes, const float* p) { return {_mm256_load_ps(p)}; }
RELLISK_AVX inline void store(float* p, AvxLanes a) { _mm256_store_ps(p, a.v); }
RELLISK_AVX inline AvxLanes splat(AvxLanes, float v) { return {_mm256_set1_ps(v)}; }
RELLISK_AVX inline AvxLanes operator*(AvxLanes a, AvxLanes b) { return {_mm256_mul_ps(a.v, b.v)}; }
RELLISK_AVX inline AvxLanes mulAdd(AvxLanes a, AvxLanes b, AvxLanes c) { return {_mm256_fmadd_ps(a.v, b.v, c.v)}; }
RELLISK_AVX inline AvxLanes mulSubtractFrom(AvxLanes a, AvxLanes b, AvxLanes c) {
  return {_mm256_fnmadd_ps(a.v, b.v, c.v)};
}
RELLISK_AVX inline AvxLanes flushed(AvxLanes a, float limit) {
  __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  __m256 mask = _mm256_cmp_ps(_mm256_and_ps(a.v, magnitude), _mm256_set1_ps(limit), _CMP_GE_OQ);
  return {_mm256_and_ps(a.v, mask)};
}
#else
#define RELLISK_ALWAYS_INLINE
#endif

// One slot's modes over the drive difference dx, adding each mode's output into the lane sums.
// Two groups of eight modes at a time: their recursions are independent, so one group's arithmetic
// fills the other's wait on its previous sample, and the lane sums are read and written once per two.
// A group past the set's modes is all zeros and adds nothing. Always inlined, even unoptimised: as a
// function of its own, built without AVX, the AVX form would pass its lane values to the AVX helpers
// by a different calling convention than they expect and compute garbage.
template <class L>
RELLISK_ALWAYS_INLINE inline void runModes(const ResonatorBank& set, float* y1s, float* y2s, const float* dx, int32_t n,
                     float (*laneLeft)[kLanes], float (*laneRight)[kLanes]) {
  const L t{};
  for (int32_t g = 0, groups = groupsOf(set); g < groups; g += 2) {
    const int32_t m0 = g * kLanes, m1 = m0 + kLanes;
    const L b0p = load(t, set.b0 + m0), a1p = load(t, set.a1 + m0), a2p = load(t, set.a2 + m0);
    const L b0q = load(t, set.b0 + m1), a1q = load(t, set.a1 + m1), a2q = load(t, set.a2 + m1);
    const L glp = load(t, set.gainLeft + m0), grp = load(t, set.gainRight + m0);
    const L glq = load(t, set.gainLeft + m1), grq = load(t, set.gainRight + m1);
    L y1p = load(t, y1s + m0), y2p = load(t, y2s + m0);
    L y1q = load(t, y1s + m1), y2q = load(t, y2s + m1);
    for (int32_t i = 0; i < n; ++i) {
      const L d = splat(t, dx[i]);
      // y1 enters last, so that only one multiply-subtract waits on the previous sample.
      L yp = mulSubtractFrom(a1p, y1p, mulSubtractFrom(a2p, y2p, b0p * d));
      L yq = mulSubtractFrom(a1q, y1q, mulSubtractFrom(a2q, y2q, b0q * d));
      y2p = y1p;
      y1p = yp;
      y2q = y1q;
      y1q = yq;
      store(laneLeft[i], mulAdd(yq, glq, mulAdd(yp, glp, load(t, laneLeft[i]))));
      store(laneRight[i], mulAdd(yq, grq, mulAdd(yp, grp, load(t, laneRight[i]))));
    }
    store(y1s + m0, flushed(y1p, kFlushBelow));
    store(y2s + m0, flushed(y2p, kFlushBelow));
    store(y1s + m1, flushed(y1q, kFlushBelow));
    store(y2s + m1, flushed(y2q, kFlushBelow));
  }
}

using ModeRunner = void (*)(const ResonatorBank&, float*, float*, const float*, int32_t, float (*)[kLanes],
                            float (*)[kLanes]);

void runModesSse(const ResonatorBank& set, float* y1, float* y2, const float* dx, int32_t n,
                 float (*laneLeft)[kLanes], float (*laneRight)[kLanes]) {
  runModes<SseLanes>(set, y1, y2, dx, n, laneLeft, laneRight);
}

#if RELLISK_HAS_AVX_BANK
RELLISK_AVX __attribute__((flatten)) void runModesAvx(const ResonatorBank& set, float* y1, float* y2,
                                                      const float* dx, int32_t n, float (*laneLeft)[kLanes],
                                                      float (*laneRight)[kLanes]) {
  runModes<AvxLanes>(set, y1, y2, dx, n, laneLeft, laneRight);
}
#endif

bool processorHasWideVectors() {
#if RELLISK_HAS_AVX_BANK
  return wideVectorsSupported() && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

ModeRunner modeRunnerFor(bool wide) {
#if RELLISK_HAS_AVX_BANK
  if (wide) return runModesAvx;
#endif
  (void)wide;
  return runModesSse;
}

// Chosen before the audio thread first renders (a function-local static would be initialised on
// the audio thread, under a guard); atomic only so that a test switching forms is well defined.
std::atomic<ModeRunner> modeRunner{modeRunnerFor(processorHasWideVectors())};

// Runs one slot's bank over the block, adding its output into the lane sums.
void processSlot(SympatheticResonator& r, int32_t s, int32_t n) {
  float* x = r.drive;
  x[0] = r.driveHistory[s][0];
  x[1] = r.driveHistory[s][1];
  const float* mix = r.mix;
  const float* own = r.excitation[s];
  for (int32_t i = 0; i < n; ++i) x[i + 2] = mix[i] - own[i];  // a string is not driven by itself
  r.driveHistory[s][0] = x[n];
  r.driveHistory[s][1] = x[n + 1];
  // Every mode is the band-pass b0·(x[i] − x[i − 2]): the input term is the same for all modes.
  float* dx = r.driveDifference;
  for (int32_t i = 0; i < n; ++i) dx[i] = x[i + 2] - x[i];
  modeRunner.load(std::memory_order_relaxed)(r.slots[s].set->value, r.y1[s], r.y2[s], dx, n, r.laneLeft, r.laneRight);
}

// Damps a ringing slot for this block; true when it has fallen silent and was emptied.
bool dampRinging(SympatheticResonator& r, int32_t s, int32_t n) {
  ResonatorSlot& slot = r.slots[s];
  double ramp = std::min(slot.age / (kSampleRate * r.damperTime), 1.0);
  float factor = static_cast<float>(std::exp(-slot.releaseRate * ramp * n / kSampleRate));
  float loudest = 0;
  for (int32_t m = 0, modes = groupsOf(slot.set->value) * kLanes; m < modes; ++m) {
    r.y1[s][m] *= factor;
    r.y2[s][m] *= factor;
    loudest = std::max({loudest, std::fabs(r.y1[s][m]), std::fabs(r.y2[s][m])});
  }
  // Saturate rather than wrap: a slot may ring undamped for hours when its rate is 0.
  slot.age = slot.age > std::numeric_limits<int32_t>::max() - n ? std::numeric_limits<int32_t>::max() : slot.age + n;
  if (loudest < kSilent && slot.age > kSilentAfter) {
    dropReference(slot.set, r.retired);
    slot = ResonatorSlot{};
    return true;
  }
  return false;
}

}  // namespace

ResonatorSet* makeResonatorSet(const InstrumentString& string) {
  ResonatorSet* set = makeShared<ResonatorBank>();
  if (!set) return nullptr;
  ResonatorBank& bank = set->value;
  const Material& wire = material(string.material);
  const StiffString stiff = stiffString(string.length, string.tension, string.diameter, string.material);
  int32_t m = 0;
  for (int32_t partial = 1; partial <= kPartials; ++partial) {
    double f = partialFrequency(stiff, partial);
    if (!std::isfinite(f) || !(f > 0) || !(f < kHighestPartial)) break;
    setMode(bank, m++, f, wire.slowLoss);
    setMode(bank, m++, f + fastModeDetune(f), wire.fastLoss);
  }
  bank.modeCount = m;
  return set;
}

bool useWideResonanceVectors(bool wide) {
  bool possible = wide && processorHasWideVectors();
  modeRunner.store(modeRunnerFor(possible));
  return possible;
}

SympatheticResonator* createSympatheticResonator() { return new (std::nothrow) SympatheticResonator; }

void destroySympatheticResonator(SympatheticResonator* resonator) {
  if (!resonator) return;
  for (ResonatorSlot& slot : resonator->slots) dropReference(slot.set);
  delete resonator;  // its retire list frees what waits in it
}

size_t freeRetiredResonatorSets(SympatheticResonator& r) noexcept { return r.retired.freeAll(); }

void holdString(SympatheticResonator& r, const Uuid& id, ResonatorSet* set) noexcept {
  int32_t existing = slotOf(r, id);
  if (existing >= 0) {
    ResonatorSlot& slot = r.slots[existing];
    ++slot.holdCount;
    // A string without a set of its own keeps the bank it has; a re-rendered one starts afresh.
    if (set && set != slot.set) {
      clearSlotState(r, existing);
      addReference(set);
      dropReference(slot.set, r.retired);
      slot.set = set;
    }
    return;
  }
  if (!set) return;  // nothing to ring
  int32_t chosen = -1;
  for (int32_t s = 0; s < kResonatorSlots && chosen < 0; ++s)
    if (!r.slots[s].set) chosen = s;
  if (chosen < 0) {
    // Take the ringing slot released longest ago; when all 64 are held the string is not modelled.
    for (int32_t s = 0; s < kResonatorSlots; ++s)
      if (r.slots[s].holdCount == 0 && (chosen < 0 || r.slots[s].age > r.slots[chosen].age)) chosen = s;
    if (chosen < 0) return;
  }
  clearSlotState(r, chosen);
  ResonatorSlot& slot = r.slots[chosen];
  dropReference(slot.set, r.retired);
  addReference(set);
  slot = ResonatorSlot{set, id, 1, 0, 0};
}

void releaseString(SympatheticResonator& r, const Uuid& id, double rate) noexcept {
  for (ResonatorSlot& slot : r.slots) {
    if (slot.set && slot.id == id && slot.holdCount > 0) {
      if (--slot.holdCount == 0) {
        slot.releaseRate = rate;
        slot.age = 0;
      }
      return;
    }
  }
}

void dampAll(SympatheticResonator& r, double rate) noexcept {
  for (ResonatorSlot& slot : r.slots) {
    if (!slot.set) continue;
    slot.holdCount = 0;
    slot.age = 0;
    slot.releaseRate = std::max(slot.releaseRate, rate);
  }
}

void executeResonanceCommands(SympatheticResonator& r, ResonanceCommandQueue& queue) noexcept {
  int32_t count = std::clamp(queue.count, 0, kResonanceQueueCapacity);
  for (int32_t k = 0; k < count; ++k) {
    ResonanceCommand& command = queue.commands[k];
    switch (command.kind) {
      case ResonanceCommandKind::hold:
        holdString(r, command.id, command.set);
        dropReference(command.set, r.retired);
        command.set = nullptr;
        break;
      case ResonanceCommandKind::release: releaseString(r, command.id, command.rate); break;
      case ResonanceCommandKind::dampAll: dampAll(r, command.rate); break;
    }
  }
  queue.count = 0;
}

bool resonatorActive(const SympatheticResonator& r) noexcept {
  return std::any_of(std::begin(r.slots), std::end(r.slots), [](const ResonatorSlot& s) { return s.set; });
}

void beginBlock(SympatheticResonator& r, int32_t n) noexcept {
  n = std::clamp(n, 0, kResonanceBlock);
  for (int32_t s = 0; s < kResonatorSlots; ++s)
    if (r.slots[s].set) std::fill(r.excitation[s], r.excitation[s] + n, 0.0f);
}

int32_t slotOf(const SympatheticResonator& r, const Uuid& id) noexcept {
  for (int32_t s = 0; s < kResonatorSlots; ++s)
    if (r.slots[s].set && r.slots[s].id == id) return s;
  return -1;
}

ScratchPair scratch(SympatheticResonator& r) noexcept { return {r.scratchLeft, r.scratchRight}; }

void takeScratch(SympatheticResonator& r, int32_t slot, int32_t n, float* left, float* right) noexcept {
  n = std::clamp(n, 0, kResonanceBlock);
  for (int32_t i = 0; i < n; ++i) {
    left[i] += r.scratchLeft[i];
    right[i] += r.scratchRight[i];
  }
  if (slot < 0 || slot >= kResonatorSlots) return;
  float* own = r.excitation[slot];
  for (int32_t i = 0; i < n; ++i) own[i] += (r.scratchLeft[i] + r.scratchRight[i]) * 0.5f;
}

void renderResonance(SympatheticResonator& r, float* left, float* right, int32_t n, float gain) noexcept {
  n = std::min(n, kResonanceBlock);
  if (n <= 0) return;
  for (int32_t i = 0; i < n; ++i) r.mix[i] = (left[i] + right[i]) * 0.5f;
  std::memset(r.laneLeft, 0, sizeof(float) * kLanes * n);
  std::memset(r.laneRight, 0, sizeof(float) * kLanes * n);
  bool sounding = false;
  for (int32_t s = 0; s < kResonatorSlots; ++s) {
    if (!r.slots[s].set) continue;
    if (r.slots[s].holdCount == 0 && dampRinging(r, s, n)) continue;
    processSlot(r, s, n);
    sounding = true;
  }
  if (!sounding) return;
  for (int32_t i = 0; i < n; ++i) {
    float sumL = 0, sumR = 0;
    for (int32_t l = 0; l < kLanes; ++l) {
      sumL += r.laneLeft[i][l];
      sumR += r.laneRight[i][l];
    }
    left[i] += sumL * gain;
    right[i] += sumR * gain;
  }
}

}  // namespace rellisk
