#include "play/random.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <numbers>
#include <thread>

#include "platform/platform.h"

namespace rellisk {

namespace {

thread_local RandomState threadGenerator;
thread_local RandomState* scoped = nullptr;  // the RandomScope's generator, when one is open

RandomState& current() { return scoped ? *scoped : threadGenerator; }

uint64_t step(uint64_t x) {
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  return x;
}

// SplitMix64's finaliser: spreads every bit of the input over the output.
uint64_t mix(uint64_t x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

double output(uint64_t x) {
  return (static_cast<double>((x * 0x2545F4914F6CDD1DULL) >> 11) + 0.5) * 0x1p-53;
}

}  // namespace

double uniform(RandomState& generator) {
  uint64_t x = generator.state;
  if (x == 0 && scoped && scoped != &generator) {
    // A local generator inside a scope starts from the scope's next draw.
    uniform(*scoped);
    x = seededState(scoped->state).state;
  } else if (x == 0) {
    // Two threads seeded in the same counter tick still differ by thread id and by the address of
    // their state; two local generators on one thread differ by address.
    uint64_t thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
    uint64_t s = (static_cast<uint64_t>(performanceCounter()) * 0x9E3779B97F4A7C15ULL) ^ (thread << 32);
    uint64_t address = reinterpret_cast<uintptr_t>(&generator);
    if (s == address) {
      // The seed would cancel to 0, which xorshift never leaves: take a fixed non-zero state.
      generator.state = 0x2000001;
      return 0.2808350500503595;
    }
    x = s ^ address;
  }
  x = step(x);
  generator.state = x;
  return output(x);
}

double normal(RandomState& generator) {
  double u1 = uniform(generator);
  double u2 = uniform(generator);
  return std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
}

double uniform() { return uniform(current()); }
double normal() { return normal(current()); }

uint64_t freshSeed() {
  static std::atomic<uint64_t> calls{0};  // two calls in one counter tick still differ
  uint64_t thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
  uint64_t local = 0;
  return mix(static_cast<uint64_t>(performanceCounter()) ^ (thread << 32) ^ reinterpret_cast<uintptr_t>(&local) ^
             mix(calls.fetch_add(1) + 1));
}

RandomState seededState(uint64_t seed, uint64_t stream) {
  uint64_t x = mix(mix(seed) ^ (stream * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL));
  return {x != 0 ? x : 0x2000001};
}

RandomScope::RandomScope(RandomState& state) noexcept : previous_(scoped) { scoped = &state; }
RandomScope::~RandomScope() { scoped = previous_; }

}  // namespace rellisk
