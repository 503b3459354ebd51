// Held notes past their rendered end, on the current OpenCL device: the eight lowest strings of the
// Flemish Double's back 8' held together, their notes 3 s long, side by side in one run:
//   (a) the time from a voice asking for its continuation segment to having it, while the blocks go
//       at the pace of real time, beside the lead the voice gives it (kContinuationLead);
//   (b) the audio thread's cost of the eight continued voices as a share of real time: the median block
//       time with them, less that of the room alone, over the block's audio time (512 / 44100 s), beside
//       the same eight playing their cached notes. Goal: at most 2%.
// For 2 cores:
//   taskset -c 0,1 env POCL_CPU_MAX_CU_COUNT=2 POCL_MAX_PTHREAD_COUNT=2 build/linux/bin/bench_continuation

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_main.h"
#include "geometry/voicing_reader.h"
#include "model/soundboard.h"
#include "platform/platform.h"
#include "platform/processors.h"
#include "play/continuations.h"
#include "play/synth.h"
#include "play/voices.h"
#include "synth/opencl_device.h"
#include "test_support/job_queues.h"

namespace rellisk {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kHeld = 8;
constexpr int32_t kFrames = 512;
constexpr double kBlockSeconds = kFrames / 44100.0;

struct Figures {
  std::string strings;
  int requests = 0;
  double meanWait = -1, longestWait = -1;  // s
  double continuedShare = -1, noteShare = -1, roomShare = -1;
} figures;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int64_t seconds(double s) { return static_cast<int64_t>(s * 44100); }

// Watches the voices from a thread of its own: when each asks for a segment and when it has it.
class Watcher {
 public:
  explicit Watcher(Synth& engine) : engine_(engine), thread_([this] { run(); }) {}
  ~Watcher() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<double> waits() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return waits_;
  }

 private:
  void run() {
    struct Seen {
      uint64_t serial = 0;
      bool asked = false;
      Clock::time_point at;
      const SamplesBlob* more = nullptr;
    } seen[kVoiceCount];
    while (!stop_) {
      {
        std::shared_lock guard(engine_.engineLock);
        for (int i = 0; i < kVoiceCount; ++i) {
          const Voice& v = engine_.voices[i];
          Seen& s = seen[i];
          if (!v.active || v.serial != s.serial) s = Seen{v.serial};
          if (!v.active) continue;
          bool asked = v.continuation == Continuation::wanted || v.continuation == Continuation::rendering;
          if (asked && !s.asked) s.at = Clock::now();
          if (v.more && v.more != s.more) {
            if (s.asked || asked) waits_.push_back(since(s.at));
            s.more = v.more;
            asked = false;
          }
          s.asked = asked;
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  Synth& engine_;
  std::atomic<bool> stop_{false};
  std::vector<double> waits_;
  std::thread thread_;
};

// The Flemish back 8' reduced to its eight lowest strings, and the document.
std::optional<std::pair<Document, Register>> lowestStrings(std::string& problem) {
  scanSoundboards(programFolder() / "soundboards", std::nullopt);
  auto d = readVoicing(programFolder() / "presets" / "Flemish Double.voicing", &problem);
  if (!d) return std::nullopt;
  Register reg = d->registers[0];
  std::erase_if(reg.strings, [&](const InstrumentString& s) { return stringKey(reg, s) < 0; });
  std::sort(reg.strings.begin(), reg.strings.end(),
            [](const InstrumentString& a, const InstrumentString& b) { return a.frequency < b.frequency; });
  if (reg.strings.size() < kHeld) {
    problem = "the back 8' has fewer than eight strings";
    return std::nullopt;
  }
  reg.strings.resize(kHeld);
  return std::make_pair(std::move(*d), std::move(reg));
}

int continuedVoices(Synth& engine) {
  std::shared_lock guard(engine.engineLock);
  return static_cast<int>(
      std::count_if(std::begin(engine.voices), std::end(engine.voices), [](const Voice& v) { return v.more; }));
}

bool anyActive(Synth& engine) {
  std::shared_lock guard(engine.engineLock);
  return std::any_of(std::begin(engine.voices), std::end(engine.voices), [](const Voice& v) { return v.active; });
}

void BM_HeldLowestEight(benchmark::State& state) {
  std::string problem;
  auto instrument = lowestStrings(problem);
  if (!instrument || !ensureOpenCL(&problem)) {
    state.SkipWithError(problem.c_str());
    return;
  }
  const auto& [document, reg] = *instrument;
  SynthPtr engine(createSynthEngine(nullptr, nullptr, 1));
  setPlaybackSettings(*engine, document);
  setSympatheticResonance(*engine, false, 0);  // the voices alone, beside the room
  while (!engine->noiseReady.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  requestRender(*engine, &reg, 1, 3.0, *soundboardOrFirst(document.soundboard.view()));
  flush(engine->renderQueue);
  if (renderStatus(*engine).failed) {
    state.SkipWithError("a string failed to render");
    return;
  }
  figures.strings = std::string(reg.strings.front().name.view()) + " to " + std::string(reg.strings.back().name.view());
  std::vector<float> left(kFrames), right(kFrames);
  int64_t at = 0;
  // Block times over [from, to) of the note's time; between blocks every segment asked for comes in,
  // untimed, so that only the audio thread's own work counts.
  // The median block, which a stray interruption does not move.
  auto timedBlocks = [&](int64_t from, int64_t to) {
    std::vector<double> times;
    for (; at < to; at += kFrames) {
      auto start = Clock::now();
      renderBlock(*engine, left.data(), right.data(), kFrames);
      double s = since(start);
      if (at >= from) times.push_back(s);
      awaitContinuations(*engine);
    }
    if (times.empty()) return 0.0;
    std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
    return times[times.size() / 2] / kBlockSeconds;
  };

  for (auto _ : state) {
    for (const InstrumentString& s : reg.strings) noteOn(*engine, stringKey(reg, s), 100, 1);
    // (b), the reference: the eight playing their notes, before any asks for more.
    figures.noteShare = timedBlocks(seconds(0.5), seconds(2.5));
    // (a) from 2.5 s to 6.5 s, each block at its time as an audio device would ask for it.
    {
      Watcher watcher(*engine);
      const auto start = Clock::now();
      const int64_t first = at;
      for (; at < seconds(6.5); at += kFrames) {
        std::this_thread::sleep_until(start + std::chrono::duration<double>((at - first) / 44100.0));
        renderBlock(*engine, left.data(), right.data(), kFrames);
      }
      std::vector<double> waits = watcher.waits();
      figures.requests = static_cast<int>(waits.size());
      if (!waits.empty()) {
        double sum = 0;
        for (double w : waits) sum += w;
        figures.meanWait = sum / static_cast<double>(waits.size());
        figures.longestWait = *std::max_element(waits.begin(), waits.end());
        state.SetIterationTime(figures.longestWait);
      }
    }
    // (b): the eight continued, then the room alone once they have gone.
    awaitContinuations(*engine);
    if (continuedVoices(*engine) < kHeld) {
      state.SkipWithError("not every voice is continued at 6.5 s");
      return;
    }
    figures.continuedShare = timedBlocks(at, at + seconds(1.5));
    allNotesOff(*engine);
    for (int i = 0; i < 2000 && anyActive(*engine); ++i) renderBlock(*engine, left.data(), right.data(), kFrames);
    figures.roomShare = timedBlocks(at, at + seconds(1.0));
  }
  state.counters["lead_ms"] = kContinuationLead / 44.1;
  state.counters["requests"] = figures.requests;
}
BENCHMARK(BM_HeldLowestEight)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace rellisk

int main(int argc, char** argv) {
  using namespace rellisk;
  return runBenchmarks(argc, argv, [](const BenchFigures&) {
    std::printf("\nDevice: %s; %d processors for this process\n", currentOpenCLLabel().c_str(), availableProcessors());
    if (figures.meanWait >= 0)
      std::printf("Eight held voices (%s), a continuation asked for to installed: mean %.1f ms, longest %.1f ms over "
                  "%d requests, beside the lead of %.0f ms\n",
                  figures.strings.c_str(), figures.meanWait * 1000, figures.longestWait * 1000, figures.requests,
                  kContinuationLead / 44.1);
    if (figures.continuedShare >= 0)
      std::printf("Audio thread, eight continued voices: %.2f%% of real time beyond the room alone (goal <= 2%%), "
                  "%.2f%% with it; the same eight on their notes %.2f%% beyond it; the room alone %.2f%%\n",
                  (figures.continuedShare - figures.roomShare) * 100, figures.continuedShare * 100,
                  (figures.noteShare - figures.roomShare) * 100, figures.roomShare * 100);
  });
}
