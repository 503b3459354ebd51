#pragma once
// Random numbers for the noises and the voices: xorshift64* with one state per thread, so that the
// MIDI, render and worker threads never share (or lock) a generator. A `RandomState` of its own gives
// a local generator (the noise makers use one per buffer so a variant's draws do not interleave with
// the voices'). Any thread; the thread's own generator needs no lock.
//
// A seed makes the draws repeatable: a `RandomScope` hands a thread a generator of the caller's (the
// engine's, seeded once) for uniform() and normal(), and local generators first used inside the scope
// take their start from it instead of from the clock.

#include <cstdint>

namespace rellisk {

struct RandomState {
  uint64_t state = 0;  // 0 until first use, then seeded from the clock, the thread and its own address
};

// Strictly between 0 and 1 (never 0, so that log(u) is finite).
double uniform(RandomState& generator);
// Standard normal (Box–Muller with two fresh uniforms per value).
double normal(RandomState& generator);

// The same on the calling thread's generator (or the scope's, inside a RandomScope).
double uniform();
double normal();

// A seed from the clock, the thread and a local address: a fresh one on every call.
uint64_t freshSeed();
// A generator state from `seed` and `stream` (a string's id hash, a thread's role), well mixed and
// never the all-zero state; nearby seeds give unrelated sequences.
RandomState seededState(uint64_t seed, uint64_t stream = 0);

// While it lives, the calling thread draws from `*state`. Scopes nest; each restores the one before.
class RandomScope {
 public:
  explicit RandomScope(RandomState& state) noexcept;
  ~RandomScope();
  RandomScope(const RandomScope&) = delete;
  RandomScope& operator=(const RandomScope&) = delete;

 private:
  RandomState* previous_;
};

}  // namespace rellisk
