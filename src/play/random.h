#pragma once
// Random numbers for the noises and the voices: xorshift64* with one state per thread, so that the
// MIDI, render and worker threads never share (or lock) a generator. A `RandomState` of its own gives
// a local generator (the noise makers use one per buffer so a variant's draws do not interleave with
// the voices'). Any thread; the thread's own generator needs no lock.

#include <cstdint>

namespace rellisk {

struct RandomState {
  uint64_t state = 0;  // 0 until first use, then seeded from the clock, the thread and its own address
};

// Strictly between 0 and 1 (never 0, so that log(u) is finite).
double uniform(RandomState& generator);
// Standard normal (Box–Muller with two fresh uniforms per value).
double normal(RandomState& generator);

// The same on the calling thread's generator.
double uniform();
double normal();

}  // namespace rellisk
