// The engine with the Flemish Double preset on the current OpenCL device, side by side in one run:
//   (a) the output chain's block (renderBlock, then the equalizer) at its worst case, 128 voices with
//       64 held strings resonating, reverb and equalizer on, as a share of real time on one core:
//       compute time per block / the block's audio time (512 / 44100 s). Goal: at most 20%.
//   (b) the time from noteOff to the release tails installed (their first stage, which the voice needs
//       first), for the preset's lowest string, beside the 661-sample (15 ms) lead the voice gives its
//       tail; and the time until the whole tail is in.
//   (b2) the same for a 10-key chord released at once with the manuals coupled (every register on the
//       lower keyboard, 30 strings): each tail's time from its key's noteOff, beside the same lead; and
//       the time until every tail of the chord is whole.
//   (b3) renderBlock while another thread holds the engine lock, against the same block with the lock
//       free: the audio thread plays on from the voices it holds instead of waiting.
//   (c) the whole preset rendered from an empty cache, in seconds of wall time. Goal: under 3 s on 15
//       cores. For 2 cores:
//         taskset -c 0,1 env POCL_CPU_MAX_CU_COUNT=2 POCL_MAX_PTHREAD_COUNT=2 build/linux/bin/bench_engine
//       (PoCL before 4 reads the second name, later ones the first).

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
#include "play/output_chain.h"
#include "play/release_tails.h"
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
  double tailMean = -1, tailMax = -1, tailWhole = -1;
  int tails = 0;
  std::string lowestString;
  double chordMean = -1, chordMax = -1;
  int chordTails = 0, chordLate = 0, chordStrings = 0, chordLateStages = 0;
  double chordDampersLate = -1, chordWhole = -1;
  double heldBlock = -1, freeBlock = -1;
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

// Every register on the lower keyboard too, as with the manuals coupled.
Document coupled(const Document& d) {
  Document c = d;
  for (Register& reg : c.registers) reg.keyboards[0] = true;
  return c;
}

// An engine with every string of the preset rendered and its noises ready, its playback settings the
// document's; null with a reason when there is none.
SynthPtr readyEngine(std::string& problem, bool coupledManuals = false) {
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
  requestInstrument(*engine, coupledManuals ? coupled(*d) : *d);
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
  double total = 0, longest = 0, whole = 0;
  int releases = 0;
  auto tailed = [&] {  // every voice of the key has a tail, or has gone
    std::shared_lock hold(engine->engineLock);
    return std::none_of(std::begin(engine->voices), std::end(engine->voices), [&](const Voice& v) {
      return v.active && v.key == low.key && v.keyboard == low.keyboard && !v.tail;
    });
  };
  for (auto _ : state) {
    noteOn(*engine, low.key, 100, low.keyboard);
    for (int i = 0; i < 20; ++i) renderBlock(*engine, left.data(), right.data(), kFrames);  // 0.23 s in
    auto start = std::chrono::steady_clock::now();
    noteOff(*engine, low.key, 64, low.keyboard);
    while (!tailed() && engine->releaseJobsInFlight.load() > 0) std::this_thread::sleep_for(std::chrono::microseconds(20));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    while (engine->releaseJobsInFlight.load() > 0) std::this_thread::yield();
    whole += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
    longest = std::max(longest, seconds);
    ++releases;
    for (int i = 0; i < 40; ++i) renderBlock(*engine, left.data(), right.data(), kFrames);
  }
  figures.tailMean = total / releases;
  figures.tailMax = longest;
  figures.tailWhole = whole / releases;
  figures.tails = static_cast<int>(low.entries);
  figures.lowestString = low.name;
  state.counters["lead_ms"] = kReleaseLead / 44.1;
}
BENCHMARK(BM_ReleaseTailLowestString)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// A spread chord of ten keys from the bass up, each sounding all three registers when coupled.
constexpr int kChord[] = {36, 40, 43, 48, 52, 55, 60, 64, 67, 72};

void BM_ReleaseTailsCoupledChord(benchmark::State& state) {
  static std::string problem;
  static SynthPtr engine = readyEngine(problem, true);
  if (!engine) {
    state.SkipWithError(problem.c_str());
    return;
  }
  // The voices play on in real time meanwhile, as on a device, so that a stage of a tail that comes
  // too late for its voice shows.
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::vector<float> left(kFrames), right(kFrames);
    auto next = std::chrono::steady_clock::now();
    while (!stop.load()) {
      renderBlock(*engine, left.data(), right.data(), kFrames);
      next += std::chrono::microseconds(static_cast<int64_t>(kBlockSeconds * 1e6));
      std::this_thread::sleep_until(next);
    }
  });
  std::vector<double> waits;
  double dampersLate = 0;  // the longest a stage came after the voice needed it
  double whole = 0;        // noteOff to every tail of the chord whole, summed over the chords
  int strings = 0;
  const int32_t cutBefore = engine->lateTailStages.load();
  for (auto _ : state) {
    for (int key : kChord) noteOn(*engine, key, 100, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(230));
    // Each sounding voice of the chord with the moment its key was let go.
    struct Pending {
      uint64_t serial;
      std::chrono::steady_clock::time_point released;
      const SamplesBlob* tail = nullptr;  // the stage it plays
      double needed = kReleaseLead / 44100.0;  // s after the release at which the next stage is needed
    };
    std::vector<Pending> pending;
    auto start = std::chrono::steady_clock::now();
    for (int key : kChord) {
      std::vector<uint64_t> serials;
      {
        std::shared_lock hold(engine->engineLock);
        for (const Voice& v : engine->voices)
          if (v.active && v.key == key && v.keyboard == 1 && v.delay == 0) serials.push_back(v.serial);
      }
      auto released = std::chrono::steady_clock::now();
      noteOff(*engine, key, 64, 1);
      for (uint64_t serial : serials) pending.push_back({serial, released});
    }
    strings = static_cast<int>(pending.size());
    // Watches each tail's stages as they come in, until the whole of it is in.
    while (!pending.empty()) {
      const bool allDone = engine->releaseJobsInFlight.load() == 0;  // read before looking
      {
        std::shared_lock hold(engine->engineLock);
        auto now = std::chrono::steady_clock::now();
        std::erase_if(pending, [&](Pending& p) {
          const Voice* v = nullptr;
          for (const Voice& voice : engine->voices)
            if (voice.active && voice.serial == p.serial) v = &voice;
          if (!v) return true;  // the voice is gone
          if (v->tail == p.tail) return false;
          double at = std::chrono::duration<double>(now - p.released).count();
          if (!p.tail) waits.push_back(at);
          dampersLate = std::max(dampersLate, at - p.needed);
          p.tail = v->tail;
          int32_t length = v->tail->value.count();
          p.needed = (kReleaseLead + length - partialTailFade(length)) / 44100.0;
          return !v->tailPartial;
        });
      }
      if (allDone) break;  // the rest failed to render
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    const double chord = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(chord);
    whole += chord;
    while (engine->releaseJobsInFlight.load() > 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
  }
  stop = true;
  audio.join();
  const double lead = kReleaseLead / 44100.0;
  double total = 0, longest = 0;
  int late = 0;
  for (double w : waits) {
    total += w;
    longest = std::max(longest, w);
    late += w > lead;
  }
  figures.chordTails = static_cast<int>(waits.size());
  figures.chordMean = waits.empty() ? 0 : total / static_cast<double>(waits.size());
  figures.chordMax = longest;
  figures.chordLate = late;
  figures.chordStrings = strings;
  figures.chordLateStages = engine->lateTailStages.load() - cutBefore;
  figures.chordDampersLate = dampersLate;
  figures.chordWhole = whole / static_cast<double>(state.iterations());
  state.counters["tails_late"] = late;
}
BENCHMARK(BM_ReleaseTailsCoupledChord)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Blocks of the chord's voices rendered while another thread holds the engine lock for 20 ms, against
// the same blocks with the lock free.
void BM_BlockWhileTheLockIsHeld(benchmark::State& state) {
  Synth* engine = sharedEngine(state);
  if (!engine) return;
  std::vector<float> left(kFrames), right(kFrames);
  for (int key : kChord) noteOn(*engine, key, 100, 1);
  for (int i = 0; i < 8; ++i) renderBlock(*engine, left.data(), right.data(), kFrames);
  double held = 0, free = 0;
  int blocks = 0;
  auto timedBlock = [&] {
    auto start = std::chrono::steady_clock::now();
    renderBlock(*engine, left.data(), right.data(), kFrames);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (auto _ : state) {
    free += timedBlock();
    std::atomic<bool> locked{false};
    std::thread holder([&] {
      std::unique_lock guard(engine->engineLock);
      locked = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    while (!locked.load()) std::this_thread::yield();
    double seconds = timedBlock();
    held += seconds;
    state.SetIterationTime(seconds);
    holder.join();
    ++blocks;
  }
  for (int key : kChord) noteOff(*engine, key, 64, 1);
  while (engine->releaseJobsInFlight.load() > 0) std::this_thread::yield();
  for (int i = 0; i < 60; ++i) renderBlock(*engine, left.data(), right.data(), kFrames);
  figures.heldBlock = held / blocks;
  figures.freeBlock = free / blocks;
}
BENCHMARK(BM_BlockWhileTheLockIsHeld)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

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
    std::printf("\nDevice: %s, %u compute units; %d processors for this process\n", currentOpenCLLabel().c_str(), units,
                availableProcessors());
    if (figures.blockShare >= 0)
      std::printf("Output chain block, %d voices, %d held strings, reverb and equalizer on, 512 frames: %.1f%% of real "
                  "time on one core (goal <= 20%%)\n",
                  figures.voices, figures.heldStrings, figures.blockShare * 100);
    if (figures.tailMean >= 0)
      std::printf("noteOff to tails installed, %s (lowest string, %d tails): mean %.2f ms, longest %.2f ms, beside "
                  "the %d-sample lead of %.1f ms; the whole tail in %.2f ms\n",
                  figures.lowestString.c_str(), figures.tails, figures.tailMean * 1000, figures.tailMax * 1000,
                  kReleaseLead, kReleaseLead / 44.1, figures.tailWhole * 1000);
    if (figures.chordMean >= 0)
      std::printf("noteOff to tails installed, 10-key chord with the manuals coupled (%d strings), each tail from its "
                  "key's noteOff: mean %.2f ms, longest %.2f ms, %d of %d tails later than the %.1f ms lead; %d "
                  "later stages came after their voice had begun to go back to its note, at worst %.2f ms late; every "
                  "tail whole in %.1f ms\n",
                  figures.chordStrings, figures.chordMean * 1000, figures.chordMax * 1000, figures.chordLate,
                  figures.chordTails, kReleaseLead / 44.1, figures.chordLateStages, figures.chordDampersLate * 1000,
                  figures.chordWhole * 1000);
    if (figures.heldBlock >= 0)
      std::printf("renderBlock, 512 frames, while another thread holds the engine lock for 20 ms: %.3f ms, %.2fx the "
                  "same block with the lock free (%.3f ms)\n",
                  figures.heldBlock * 1000, figures.heldBlock / figures.freeBlock, figures.freeBlock * 1000);
    if (figures.renderSeconds >= 0)
      std::printf("Flemish Double, %d strings from an empty cache: %.2f s of wall time, best of 3 (goal < 3 s on 15 "
                  "cores)\n",
                  figures.strings, figures.renderSeconds);
  });
}
