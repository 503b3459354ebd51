// Reading a voicing whose strings each have a register of their own against reading the same strings
// in one register, in the same run. Reading lays out the default case curves register by register, so
// the first must cost about what the second does: time linear in the strings, whatever the registers.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <optional>

#include "bench_main.h"
#include "geometry/voicing_reader.h"
#include "model/voicing.h"
#include "test_support/registers.h"

namespace {

using namespace rellisk;

constexpr int kStrings = 96000;
double secondsPerRead[2] = {-1, -1};  // one register, one register per string

void BM_ReadVoicing(benchmark::State& state) {
  bool oneEach = state.range(0) != 0;
  JsonPtr tree = voicingJson(manyStrings(kStrings, oneEach));
  if (!tree) {
    state.SkipWithError("no tree");
    return;
  }
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::optional<Document> doc = documentFromJson(*tree, nullptr);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!doc) {
      state.SkipWithError("not read");
      return;
    }
    benchmark::DoNotOptimize(doc->registers.data());
    state.PauseTiming();
    doc.reset();  // freeing is not part of reading
    state.ResumeTiming();
  }
  secondsPerRead[oneEach] = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReadVoicing)->ArgName("registerPerString")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return runBenchmarks(argc, argv, [](const BenchFigures&) {
    if (secondsPerRead[0] > 0 && secondsPerRead[1] > 0)
      std::printf("documentFromJson, %d strings: %d registers %.3f s, one register %.3f s, ratio %.2f (goal: near 1)\n",
                  kStrings, kStrings, secondsPerRead[1], secondsPerRead[0], secondsPerRead[1] / secondsPerRead[0]);
  });
}
