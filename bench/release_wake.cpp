// The engine's helper threads, woken by the audio thread rather than polling, side by side in one run:
//   (a) a note-off posted for the audio thread, from the block that played it to its release tail
//       posted to a worker by the release thread, beside the 1 ms sleep that a thread polling every
//       millisecond would take between looks (on Windows that sleep lasts a 15.6 ms timer tick unless
//       the timer resolution is raised: as long as the tail's 15 ms lead);
//   (b) an idle engine, asked for a block of silence every 10 ms as a device asks: how often its
//       threads wake a second (voluntary context switches of the threads other than this one), beside
//       the same second with no engine.

#include <benchmark/benchmark.h>

#ifdef __linux__
#include <sys/resource.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench_main.h"
#include "platform/processors.h"
#include "play/synth.h"
#include "play/voices.h"
#include "synth/opencl_device.h"
#include "test_support/job_queues.h"
#include "test_support/plain_board.h"
#include "test_support/strings.h"

namespace rellisk {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kReleases = 50;
constexpr int kKey = 60;

struct Figures {
  double meanTail = -1, longestTail = -1, meanSleep = -1;  // s
  double idleWakes = -1, baselineWakes = -1;               // a second
} figures;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The other threads' voluntary context switches so far: each one a thread gone back to sleep.
long othersSlept() {
#ifdef __linux__
  rusage process{}, self{};
  getrusage(RUSAGE_SELF, &process);
  getrusage(RUSAGE_THREAD, &self);
  return process.ru_nvcsw - self.ru_nvcsw;
#else
  return 0;
#endif
}

// Wake-ups a second over one second of blocks of silence, 441 frames every 10 ms.
double wakesOverASecond(Synth* engine) {
  std::vector<float> left(441), right(441);
  const long before = othersSlept();
  const auto start = Clock::now();
  for (int block = 0; block < 100; ++block) {
    if (engine) renderBlock(*engine, left.data(), right.data(), 441);
    std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * (block + 1)));
  }
  return static_cast<double>(othersSlept() - before) / since(start);
}

void BM_ReleaseThread(benchmark::State& state) {
  figures.baselineWakes = wakesOverASecond(nullptr);
  SynthPtr engine(createSynthEngine(nullptr, nullptr, 3));
  if (!engine || renderStatus(*engine).failed) {
    state.SkipWithError("no engine or no OpenCL device");
    return;
  }
  Register reg;
  reg.keyboardA4 = 440;
  reg.partialRamp = 5;
  InstrumentString s = tunedString(440 * std::pow(2.0, (kKey - 69) / 12.0), 300, 0.25, kBrass, 100, 1);
  s.id.bytes[1] = 1;
  reg.strings.push_back(s);
  requestRender(*engine, &reg, 1, 1.0, plainBoard());
  flush(engine->renderQueue);
  flush(engine->secondStage);
  while (!engine->noiseReady.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (JobQueue& worker : engine->workers) flush(worker);
  for (JobQueue& worker : engine->continuers) flush(worker);
  figures.idleWakes = wakesOverASecond(engine.get());

  std::vector<float> left(256), right(256);
  auto block = [&] { renderBlock(*engine, left.data(), right.data(), 256); };
  for (auto _ : state) {
    std::vector<double> tails, sleeps;
    for (int i = 0; i < kReleases; ++i) {
      postNoteEvent(*engine, {NoteEventKind::on, kKey, 90, 1, 0}, 0);
      for (int b = 0; b < 20; ++b) block();  // past the pluck's delay, well inside the note
      postNoteEvent(*engine, {NoteEventKind::off, kKey, 64, 1, 0}, 0);
      block();
      const auto played = Clock::now();
      while (engine->releaseJobsInFlight.load() == 0 && since(played) < 1) std::this_thread::yield();
      tails.push_back(since(played));
      while (engine->releaseJobsInFlight.load() > 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
      for (int b = 0; b < 20; ++b) block();  // the tail played out
      const auto slept = Clock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      sleeps.push_back(since(slept));
    }
    double sum = 0;
    for (double t : tails) sum += t;
    figures.meanTail = sum / kReleases;
    figures.longestTail = *std::max_element(tails.begin(), tails.end());
    sum = 0;
    for (double t : sleeps) sum += t;
    figures.meanSleep = sum / kReleases;
    state.SetIterationTime(figures.meanTail);
  }
}
BENCHMARK(BM_ReleaseThread)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1);

}  // namespace
}  // namespace rellisk

int main(int argc, char** argv) {
  using namespace rellisk;
  return runBenchmarks(argc, argv, [](const BenchFigures&) {
    std::printf("\nDevice: %s; %d processors for this process\n", currentOpenCLLabel().c_str(), availableProcessors());
    if (figures.meanTail >= 0)
      std::printf("Posted note-off, from its block to its tail posted: mean %.3f ms, longest %.3f ms over %d; "
                  "a 1 ms poll's sleep here %.3f ms (ratio %.2f); the tail's lead %.1f ms\n",
                  figures.meanTail * 1000, figures.longestTail * 1000, kReleases, figures.meanSleep * 1000,
                  figures.meanTail / figures.meanSleep, kReleaseLead / 44.1);
    if (figures.idleWakes >= 0)
      std::printf("Idle engine, a block of silence every 10 ms: its threads wake %.0f times a second "
                  "(this process without an engine: %.0f)\n",
                  figures.idleWakes - figures.baselineWakes, figures.baselineWakes);
  });
}
