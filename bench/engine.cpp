// The engine with the Flemish Double preset on the current OpenCL device, side by side in one run:
//   (a) the output chain's block (renderBlock, then the equalizer) at its worst case, 128 voices with
//       64 held strings resonating, reverb and equalizer on, as a share of real time on one core:
//       compute time per block / the block's audio time (512 / 44100 s). Goal: at most 20%.
//   (b) the time from noteOff to the release tails installed, for the preset's lowest string, beside
//       the 661-sample (15 ms) lead the voice gives its tail.
//   (c) the whole preset rendered from an empty cache, in seconds of wall time. Goal: under 3 s on 15
//       cores. For 2 cores:
//         taskset -c 0,1 env POCL_CPU_MAX_CU_COUNT=2 POCL_MAX_PTHREAD_COUNT=2 build/linux/bin/bench_engine
//       (PoCL before 4 reads the second name, later ones the first).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

#include "bench_main.h"
#include "geometry/voicing_reader.h"
#include "model/soundboard.h"
#include "platform/platform.h"
#include "play/output_chain.h"
#include "play/synth.h"
#include "play/voices.h"
#include "synth/opencl_device.h"
#include "test_support/job_queues.h"

namespace rellisk {
namespace {

constexpr int32_t kFrames = 512;
constexpr double kBlockSeconds = kFrames / 44100.0;
constexpr int kVoicesWanted = kVoiceCount;
constexpr int kBlocksPerPress = 86;  // about a second between fresh plucks of every key

struct Figures {
  double blockShare = -1;
  int voices = 0, heldStrings = 0;
  double tailMean = -1, tailMax = -1;
  int tails = 0;
  std::string lowestString;
  double renderSeconds = -1;
  int strings = 0;
} figures;

// The preset with its soundboard, loaded once; nothing with the reason printed when it cannot be.
const Document* flemish() {
  static std::optional<Document> document = [] {
    scanSoundboards(programFolder() / "soundboards", std::nullopt);
    std::string message;
    auto d = readVoicing(programFolder() / "presets" / "Flemish Double.voicing", &message);
    if (!d) std::fprintf(stderr, "Flemish Double: %s\n", message.c_str());
    return d;
  }();
  return document ? &*document : nullptr;
}

void requestInstrument(Synth& engine, const Document& d) {
  std::vector<Register> registers;
  for (const Register& reg : d.registers)
    if (reg.keyboardA4 > 0) registers.push_back(reg);
  requestRender(engine, registers.data(), static_cast<int>(registers.size()), d.duration,
                *soundboardOrFirst(d.soundboard.view()));
}

// An engine with every string of the preset rendered and its noises ready, its playback settings the
// document's; null with a reason when there is none.
SynthPtr readyEngine(std::string& problem) {
  const Document* d = flemish();
  std::string message;
  if (!d || !ensureOpenCL(&message)) {
    problem = d ? message : "the preset cannot be read";
    return nullptr;
  }
  SynthPtr engine(createSynthEngine(nullptr, nullptr));
  if (!engine) {
    problem = "no engine";
    return nullptr;
  }
  setPlaybackSettings(*engine, *d);
  requestInstrument(*engine, *d);
  flush(engine->renderQueue);
  flush(engine->secondStage);
  while (!engine->noiseReady.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (renderStatus(*engine).failed) {
    problem = "a string failed to render";
    return nullptr;
  }
  return engine;
}

// One engine for (a) and (b), made on first use.
Synth* sharedEngine(benchmark::State& state) {
  static std::string problem;
  static SynthPtr engine = readyEngine(problem);
  if (!engine) state.SkipWithError(problem.c_str());
  return engine.get();
}

int activeVoices(Synth& engine) {
  std::shared_lock hold(engine.engineLock);
  return static_cast<int>(std::count_if(std::begin(engine.voices), std::end(engine.voices),
                                         [](const Voice& v) { return v.active; }));
}

int heldStrings(Synth& engine) {
  std::lock_guard hold(engine.resonanceLock);
  return static_cast<int>(std::count_if(std::begin(engine.resonator->slots), std::end(engine.resonator->slots),
                                        [](const ResonatorSlot& s) { return s.set && s.holdCount > 0; }));
}

// Presses keys on keyboards 1 and 2 in turn, from the bass up, until 128 voices have started; the
// keys pressed, keyboard and key.
std::vector<std::pair<int, int>> pressUntilFull(Synth& engine) {
  std::vector<std::pair<int, int>> pressed;
  int started = 0;
  for (int key = 0; key < kKeys && started < kVoicesWanted; ++key)
    for (int keyboard = 1; keyboard <= 2 && started < kVoicesWanted; ++keyboard) {
      size_t sounding = 0;
      {
        std::shared_lock hold(engine.engineLock);
        for (const KeyMapEntry& e : engine.keyMap->keys[keyboard - 1][key]) sounding += e.sounding;
      }
      if (sounding == 0) continue;
      noteOn(engine, key, 100, keyboard);
      pressed.emplace_back(keyboard, key);
      started += static_cast<int>(sounding);
    }
  return pressed;
}

void BM_BlockWorstCase(benchmark::State& state) {
  Synth* engine = sharedEngine(state);
  if (!engine) return;
  EqualizerStage* equalizer = createEqualizerStage();
  const float gains[kEqualizerBandCount] = {3, -2, 1, 0, -3, 2, 4, -1, 2, -4};
  designEqualizer(equalizer, true, gains, kEqualizerBandCount, kEqualizerFrequencies);
  setReverb(*engine, true, flemish()->reverbLevel);
  setSympatheticResonance(*engine, true, flemish()->sympatheticResonanceLevel);
  OutputChain chain;
  chain.render = [](void* user, float* left, float* right, int32_t n) { renderBlock(*static_cast<Synth*>(user), left, right, n); };
  chain.renderUser = engine;
  chain.equalizer = equalizer;
  std::vector<float> left(kFrames), right(kFrames);
  const auto pressed = pressUntilFull(*engine);
  // Past the pluck delays, so that every voice sounds and every held string rings.
  for (int i = 0; i < 8; ++i) runOutputChain(&chain, left.data(), right.data(), kFrames);
  figures.voices = activeVoices(*engine);
  figures.heldStrings = heldStrings(*engine);
  double seconds = 0;
  int blocks = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    runOutputChain(&chain, left.data(), right.data(), kFrames);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(left.data());
    if (++blocks % kBlocksPerPress == 0) pressUntilFull(*engine);  // fresh plucks steal the oldest voices
  }
  figures.blockShare = seconds / (blocks * kBlockSeconds);
  state.counters["share_of_real_time"] = figures.blockShare;
  state.counters["voices"] = figures.voices;
  state.counters["held_strings"] = figures.heldStrings;
  for (auto [keyboard, key] : pressed) noteOff(*engine, key, 64, keyboard);
  allNotesOff(*engine);
  for (int i = 0; i < 40; ++i) runOutputChain(&chain, left.data(), right.data(), kFrames);
  destroyEqualizerStage(equalizer);
}
BENCHMARK(BM_BlockWorstCase)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The key whose strings are the lowest of the preset, the one of fewest registers among equals.
struct LowestKey {
  int keyboard = 0, key = -1;
  size_t entries = 0;
  double frequency = 1e9;
  std::string name;
};

LowestKey lowestKey(Synth& engine) {
  LowestKey best;
  std::shared_lock hold(engine.engineLock);
  for (int keyboard = 1; keyboard <= kKeyboards; ++keyboard)
    for (int key = 0; key < kKeys; ++key) {
      const auto& entries = engine.keyMap->keys[keyboard - 1][key];
      for (const KeyMapEntry& e : entries) {
        if (!e.sounding) continue;
        bool lower = e.string.frequency < best.frequency - 1e-9;
        bool fewer = e.string.frequency < best.frequency + 1e-9 && entries.size() < best.entries;
        if (lower || fewer) best = {keyboard, key, entries.size(), e.string.frequency, std::string(e.string.name.view())};
      }
    }
  return best;
}

void BM_ReleaseTailLowestString(benchmark::State& state) {
  Synth* engine = sharedEngine(state);
  if (!engine) return;
  LowestKey low = lowestKey(*engine);
  if (low.key < 0) {
    state.SkipWithError("the preset sounds no key");
    return;
  }
  std::vector<float> left(kFrames), right(kFrames);
  double total = 0, longest = 0;
  int releases = 0;
  for (auto _ : state) {
    noteOn(*engine, low.key, 100, low.keyboard);
    for (int i = 0; i < 20; ++i) renderBlock(*engine, left.data(), right.data(), kFrames);  // 0.23 s in
    auto start = std::chrono::steady_clock::now();
    noteOff(*engine, low.key, 64, low.keyboard);
    while (engine->releaseJobsInFlight.load() > 0) std::this_thread::yield();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
    longest = std::max(longest, seconds);
    ++releases;
    for (int i = 0; i < 40; ++i) renderBlock(*engine, left.data(), right.data(), kFrames);
  }
  figures.tailMean = total / releases;
  figures.tailMax = longest;
  figures.tails = static_cast<int>(low.entries);
  figures.lowestString = low.name;
  state.counters["lead_ms"] = kReleaseLead / 44.1;
}
BENCHMARK(BM_ReleaseTailLowestString)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_WholePresetFromEmptyCache(benchmark::State& state) {
  const Document* d = flemish();
  std::string message;
  if (!d || !ensureOpenCL(&message)) {
    state.SkipWithError(d ? message.c_str() : "the preset cannot be read");
    return;
  }
  double best = 1e9;
  for (auto _ : state) {
    SynthPtr engine(createSynthEngine(nullptr, nullptr));
    while (!engine->noiseReady.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto start = std::chrono::steady_clock::now();
    requestInstrument(*engine, *d);
    flush(engine->renderQueue);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    best = std::min(best, seconds);
    RenderStatus status = renderStatus(*engine);
    figures.strings = status.total;
    if (status.failed || status.remaining != 0) state.SkipWithError("not every string rendered");
  }
  figures.renderSeconds = best;
}
BENCHMARK(BM_WholePresetFromEmptyCache)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The processors this process may run on.
unsigned processorsAllowed() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  return std::thread::hardware_concurrency();
}

}  // namespace
}  // namespace rellisk

int main(int argc, char** argv) {
  using namespace rellisk;
  return runBenchmarks(argc, argv, [](const BenchFigures&) {
    unsigned units = 0;
    if (OpenCLDevice* device = acquireCurrentDevice()) {
      units = device->value.computeUnits;
      dropReference(device);
    }
    std::printf("\nDevice: %s, %u compute units; %u processors for this process\n", currentOpenCLLabel().c_str(), units,
                processorsAllowed());
    if (figures.blockShare >= 0)
      std::printf("Output chain block, %d voices, %d held strings, reverb and equalizer on, 512 frames: %.1f%% of real "
                  "time on one core (goal <= 20%%)\n",
                  figures.voices, figures.heldStrings, figures.blockShare * 100);
    if (figures.tailMean >= 0)
      std::printf("noteOff to tails installed, %s (lowest string, %d tails): mean %.2f ms, longest %.2f ms, beside "
                  "the %d-sample lead of %.1f ms\n",
                  figures.lowestString.c_str(), figures.tails, figures.tailMean * 1000, figures.tailMax * 1000,
                  kReleaseLead, kReleaseLead / 44.1);
    if (figures.renderSeconds >= 0)
      std::printf("Flemish Double, %d strings from an empty cache: %.2f s of wall time, best of 3 (goal < 3 s on 15 "
                  "cores)\n",
                  figures.strings, figures.renderSeconds);
  });
}
