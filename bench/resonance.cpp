// renderResonance at its worst case, 64 held strings of 96 modes each, driven by a full block,
// as a share of real time on one core: compute time per block / the block's audio time (512 / 44100 s).
// Goal: at most 15%. Measured for the AVX form the render uses where the processor has it, and for
// the SSE form every x86-64 processor runs.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_main.h"
#include "model/material.h"
#include "play/random.h"
#include "play/resonance.h"

namespace {

using namespace rellisk;

constexpr int kFrames = 512;
constexpr double kBlockSeconds = kFrames / 44100.0;
double measuredShare[2] = {-1, -1};  // SSE, AVX

// Bass strings low enough that all 48 partials lie below 5 kHz: every set has 96 modes.
InstrumentString bassString(int index) {
  InstrumentString s;
  s.id.bytes[0] = static_cast<uint8_t>(index + 1);
  s.material = kBrass;
  s.length = 1500;
  s.diameter = 0.6;
  s.tension = tensionForFrequency(45 + index * 0.5, s.length, s.diameter, s.material);
  return s;
}

void BM_RenderResonanceWorstCase(benchmark::State& state) {
  const bool wide = state.range(0) != 0;
  if (useWideResonanceVectors(wide) != wide) {
    state.SkipWithError("this processor has no AVX2 and FMA");
    return;
  }
  SympatheticResonator* resonator = createSympatheticResonator();
  for (int k = 0; k < kResonatorSlots; ++k) {
    ResonatorSet* set = makeResonatorSet(bassString(k));
    if (!set || set->value.modeCount != kMaxResonatorModes) {
      state.SkipWithError("a bench string does not have 96 modes");
      dropReference(set);
      destroySympatheticResonator(resonator);
      return;
    }
    holdString(*resonator, bassString(k).id, set);
    dropReference(set);
  }
  std::vector<float> inLeft(kFrames), inRight(kFrames), left(kFrames), right(kFrames);
  RandomState random;
  for (int i = 0; i < kFrames; ++i) {
    inLeft[i] = static_cast<float>(0.1 * normal(random));
    inRight[i] = static_cast<float>(0.1 * normal(random));
  }
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    left = inLeft;
    right = inRight;
    renderResonance(*resonator, left.data(), right.data(), kFrames, 0.5f);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double share = seconds / (static_cast<double>(state.iterations()) * kBlockSeconds);
  state.counters["share_of_real_time"] = share;
  measuredShare[wide] = share;
  destroySympatheticResonator(resonator);
}
BENCHMARK(BM_RenderResonanceWorstCase)->ArgName("avx")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return runBenchmarks(argc, argv, [](const BenchFigures&) {
    const char* forms[2] = {"SSE", "AVX2+FMA"};
    for (int wide = 1; wide >= 0; --wide)
      if (measuredShare[wide] >= 0)
        std::printf("renderResonance, 64 strings x 96 modes, 512 frames, %s: %.1f%% of real time on one core (goal <= 15%%)\n",
                    forms[wide], measuredShare[wide] * 100);
  });
}
