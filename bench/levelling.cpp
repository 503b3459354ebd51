// Levelling the forces of one register of the Flemish preset (its 56 strings, at the document's
// duration) on the current OpenCL device, beside the renders that levelling needs: renderNote alone
// at every force the searches measure, in the same run. Their ratio is what the search costs on top
// of its renders (the loudness analysis of every render and the bookkeeping). The analysis is timed
// as levelling runs it, with a pool of helpers, and alone on one thread.
//
// For a machine of two cores:
// taskset -c 0,1 env POCL_CPU_MAX_CU_COUNT=2 POCL_MAX_PTHREAD_COUNT=2 build/linux/bin/bench_levelling

#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "geometry/voicing_reader.h"
#include "platform/platform.h"
#include "synth/levelling.h"
#include "synth/loudness.h"
#include "synth/opencl_device.h"
#include "synth/string_render.h"
#include "synth/worker_pool.h"

namespace rellisk {
namespace {

struct Setup {
  Document document;
  Soundboard board;
  std::vector<std::pair<size_t, double>> measured;  // item, force: every render the searches make
  double loudnessSeconds = 0;                       // noteLoudness over those renders, with a pool
  double aloneSeconds = 0;                          // and without
  int threads = 1;                                  // in the pool, the caller's included
  bool ready = false;
};

void recordSearches(Setup& s) {
  LevelJob job;
  makeLevelJob(job, s.document, {0}, s.board);
  RenderContextPtr context(createRenderContext());
  WorkerPool pool(loudnessHelpers());
  s.threads = pool.threads();
  for (size_t i = 0; i < job.items.size(); ++i) {
    const LevelItem& item = job.items[i];
    auto measure = [&](double force) {
      s.measured.emplace_back(i, force);
      InstrumentString string = item.string;
      string.force = force;
      std::optional<StereoBuffer> note = renderNote(context.get(), job.duration, string, item.ramp, s.board);
      if (!note) return kLoudnessTarget;
      double start = secondsNow();
      double loudness = noteLoudness(note->left(), note->right(), note->count, &pool);
      double middle = secondsNow();
      noteLoudness(note->left(), note->right(), note->count);
      s.aloneSeconds += secondsNow() - middle;
      s.loudnessSeconds += middle - start;
      return loudness;
    };
    levelForce(item.string.force, measure(item.string.force), measure);
  }
}

Setup& setup() {
  static Setup s = [] {
    Setup made;
    std::string message;
    if (!ensureOpenCL(&message)) {
      std::fprintf(stderr, "%s\n", message.c_str());
      return made;
    }
    scanSoundboards(programFolder() / "soundboards", std::nullopt);
    std::optional<Document> read = readVoicing(programFolder() / "presets" / "Flemish Double.voicing", &message);
    const Soundboard* board = read ? soundboardOrFirst(read->soundboard.view()) : nullptr;
    if (!board) {
      std::fprintf(stderr, "Flemish Double: %s\n", message.c_str());
      return made;
    }
    made.document = std::move(*read);
    // Plucked alike at 1 N: the shipped forces are levelled already, and a search from them would
    // stop at its first render.
    for (Register& reg : made.document.registers)
      for (InstrumentString& string : reg.strings) string.force = 1;
    made.board = *board;
    recordSearches(made);  // also lets the device compile its kernels before anything is timed
    made.ready = true;
    return made;
  }();
  return s;
}

double gLevelSeconds = -1, gRenderSeconds = -1;
size_t gStrings = 0;

void BM_LevelRegister(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ready) return state.SkipWithError("no OpenCL device or preset");
  double total = 0;
  for (auto _ : state) {
    LevelJob job;
    makeLevelJob(job, s.document, {0}, s.board);
    double start = secondsNow();
    levelStrings(job, {});
    total += secondsNow() - start;
    gStrings = job.items.size();
    benchmark::DoNotOptimize(job.results.data());
  }
  gLevelSeconds = total / static_cast<double>(state.iterations());
}

void BM_RendersOfTheSearches(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ready) return state.SkipWithError("no OpenCL device or preset");
  LevelJob job;
  makeLevelJob(job, s.document, {0}, s.board);
  RenderContextPtr context(createRenderContext());
  double total = 0;
  for (auto _ : state) {
    for (auto [item, force] : s.measured) {
      InstrumentString string = job.items[item].string;
      string.force = force;
      double start = secondsNow();
      std::optional<StereoBuffer> note = renderNote(context.get(), job.duration, string, job.items[item].ramp, s.board);
      total += secondsNow() - start;
      if (!note) return state.SkipWithError("render failed");
    }
  }
  gRenderSeconds = total / static_cast<double>(state.iterations());
}

BENCHMARK(BM_LevelRegister)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RendersOfTheSearches)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void printSummary() {
  Setup& s = setup();
  if (!s.ready || gLevelSeconds < 0 || gRenderSeconds < 0) return;
  const Register& reg = s.document.registers[0];
  size_t renders = s.measured.size();
  std::printf("\nDevice: %s\n", currentOpenCLLabel().c_str());
  std::printf("Levelling \"%s\": %zu strings, %zu renders of %g s (%.2f per string)\n", reg.name.c_str(), gStrings,
              renders, s.document.duration, static_cast<double>(renders) / static_cast<double>(gStrings));
  std::printf("  levelStrings %.2f s, its renders alone %.2f s, ratio %.3f (goal at most 1.3)\n", gLevelSeconds,
              gRenderSeconds, gLevelSeconds / gRenderSeconds);
  std::printf("  per render: renderNote %.1f ms, noteLoudness on %d threads %.2f ms, %.2f of the render (goal at most "
              "0.2); on one %.2f ms, %.2f\n",
              1e3 * gRenderSeconds / renders, s.threads, 1e3 * s.loudnessSeconds / renders,
              s.loudnessSeconds / gRenderSeconds, 1e3 * s.aloneSeconds / renders, s.aloneSeconds / gRenderSeconds);
}

}  // namespace
}  // namespace rellisk

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  rellisk::printSummary();
  benchmark::Shutdown();
  return 0;
}
