// Note renders and release tails of a low brass string (55 Hz, 3 s) and a treble iron string on the
// current OpenCL device, in mode-samples per second, beside the direct per-sample evaluation of
// string_render_reference.cl in the same run; then the ratios, the largest sample difference from
// the reference, and the low string's tail time against the 661-sample (15 ms) release lead.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "bench_main.h"
#include "model/material.h"
#include "platform/platform.h"
#include "synth/release.h"
#include "synth/string_render.h"
#include "test_support/strings.h"

extern const char kStringRenderReferenceSource[];

namespace rellisk {
namespace {

constexpr double kDuration = 3;
constexpr int64_t kReleaseSample = 22050;  // key let go after 0.5 s
constexpr double kDamping = 700;           // dB/s, the register default
constexpr double kReleaseLead = 661 / kSampleRate;

struct Case {
  const char* name;
  InstrumentString string;
  RampSettings ramp;
};


Case makeCase(const char* name, const InstrumentString& string) {
  Register reg;
  reg.keyboardA4 = 415;
  reg.strings = {string};
  return {name, string, registerRampSettings(reg)};
}

const Case& lowCase() {
  static const Case c = makeCase("low brass 55 Hz", tunedString(55, 1700, 0.6, kBrass, 150, 1));
  return c;
}
const Case& trebleCase() {
  static const Case c = makeCase("treble iron 1047 Hz", tunedString(1047, 140, 0.2, kIron, 30, 1));
  return c;
}

Soundboard benchSoundboard() {
  for (const auto& path : listFiles(programFolder() / "soundboards", "*.soundboard")) {
    if (auto board = readSoundboard(path, nullptr)) return *board;
  }
  Soundboard board;  // the data folder is missing: a plain board with a few resonances
  board.lowFrequency = 50;
  board.highFrequency = 16000;
  board.resonanceCount = 3;
  board.resonances[0] = {120, 30, 6};
  board.resonances[1] = {260, 40, 4};
  board.resonances[2] = {540, 60, 3};
  return board;
}

const Soundboard& soundboard() {
  static const Soundboard board = benchSoundboard();
  return board;
}

// The reference: the kernel text with the direct kernels appended, run through a render context of
// its own, one work item per sample.
RenderProgram referenceProgram() {
  RenderProgram program;
  program.source = std::string(kStringSynthesisSource) + "\n" + kStringRenderReferenceSource;
  program.kernelNames = {"computeModes", "computeBodyModes", "synthesizeDirect", "synthesizeReleaseDirect"};
  program.sampleRange = perSampleKernelRange;
  return program;
}

struct Bench {
  RenderContextPtr context;
  RenderContextPtr reference;
  bool ready = false;
};

Bench& bench() {
  static Bench b = [] {
    Bench made;
    std::string message;
    if (!ensureOpenCL(&message)) {
      std::fprintf(stderr, "%s\n", message.c_str());
      return made;
    }
    made.context.reset(createRenderContext());
    made.reference.reset(createRenderContext(referenceProgram()));
    if (!made.reference) std::fprintf(stderr, "The reference kernels did not build\n");
    made.ready = made.context && made.reference;
    return made;
  }();
  return b;
}

// One render of a case: the records and what it costs.
struct Job {
  StringParams params;
  ReleaseParams release;
  bool isRelease;
};

Job makeJob(const Case& c, bool isRelease) {
  int64_t n = noteSampleCount(kDuration);
  Job job{};
  job.isRelease = isRelease;
  if (!isRelease) {
    job.params = noteParams(c.string, c.ramp, soundboard(), static_cast<uint32_t>(n));
    return job;
  }
  ReleaseSettings settings = releaseSettings(kDamping, true, -20, 0);
  auto tail = static_cast<uint32_t>(releaseTailCount(n, kReleaseSample, kDamping, settings.feltRamp));
  job.params = noteParams(c.string, c.ramp, soundboard(), tail);
  job.release = releaseParams(c.string, settings, kReleaseSample, tail);
  return job;
}

std::optional<StereoBuffer> render(RenderContext* context, const Job& job) {
  return renderStringParams(context, job.params, soundboard(), job.isRelease ? &job.release : nullptr);
}
std::optional<StereoBuffer> renderOurs(const Job& job) { return render(bench().context.get(), job); }
std::optional<StereoBuffer> renderReference(const Job& job) { return render(bench().reference.get(), job); }

double audibleModeSamples(const Job& job) {
  renderOurs(job);
  static Mode modes[kModeCapacity];
  readRenderModes(bench().context.get(), modes);
  int audible = 0;
  for (const Mode& m : modes) {
    if (m.amplitude[0] != 0 || m.amplitude[1] != 0 || m.quadrature[0] != 0 || m.quadrature[1] != 0) ++audible;
  }
  return static_cast<double>(audible) * job.params.sampleCount;
}

std::map<std::string, double> gSecondsPerRender;  // benchmark name -> mean seconds
std::map<std::string, double> gModeSamples;

void runCase(benchmark::State& state, const std::string& name, const Case& c, bool isRelease, bool reference) {
  if (!bench().ready) {
    state.SkipWithError("no OpenCL device");
    return;
  }
  Job job = makeJob(c, isRelease);
  double modeSamples = audibleModeSamples(job);
  RenderContext* context = reference ? bench().reference.get() : bench().context.get();
  render(context, job);  // the device compiles a kernel on its first launch
  double total = 0;
  for (auto _ : state) {
    double start = secondsNow();
    auto out = render(context, job);
    total += secondsNow() - start;
    if (!out) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(out);
  }
  state.counters["mode-samples/s"] = benchmark::Counter(modeSamples, benchmark::Counter::kIsIterationInvariantRate);
  gSecondsPerRender[name] = total / static_cast<double>(state.iterations());
  gModeSamples[name] = modeSamples;
}

const char* const kNames[2][2] = {{"note", "tail"}, {"note/reference", "tail/reference"}};

void registerAll() {
  for (const Case* c : {&lowCase(), &trebleCase()}) {
    for (bool isRelease : {false, true}) {
      for (bool reference : {false, true}) {
        std::string name = std::string(c->name) + "/" + kNames[reference][isRelease];
        benchmark::RegisterBenchmark(name.c_str(), [name, c, isRelease, reference](benchmark::State& s) {
          runCase(s, name, *c, isRelease, reference);
        })->Unit(benchmark::kMillisecond)->UseRealTime();
      }
    }
  }
}

// Largest |ours − reference| over both channels, as a share of the note's peak.
double largestDifference(const Case& c, bool isRelease, double notePeak) {
  Job job = makeJob(c, isRelease);
  auto ours = renderOurs(job);
  auto ref = renderReference(job);
  if (!ours || !ref) return NAN;
  double largest = 0;
  for (int64_t i = 0; i < 2 * static_cast<int64_t>(ours->count); ++i)
    largest = std::max(largest, std::fabs(static_cast<double>(ours->samples[i]) - ref->samples[i]));
  return largest / notePeak;
}

double notePeak(const Case& c) {
  auto ref = renderReference(makeJob(c, false));
  double peak = 0;
  for (int64_t i = 0; ref && i < 2 * static_cast<int64_t>(ref->count); ++i) peak = std::max(peak, std::fabs(double(ref->samples[i])));
  return peak;
}

void printSummary() {
  if (!bench().ready) return;
  std::printf("\nDevice: %s, soundboard %s\n", currentOpenCLLabel().c_str(), soundboard().name.c_str());
  std::printf("%-22s %-5s %14s %14s %8s %12s\n", "string", "render", "ours Gmode/s", "direct Gmode/s", "ratio",
              "max diff/peak");
  for (const Case* c : {&lowCase(), &trebleCase()}) {
    double peak = notePeak(*c);
    for (bool isRelease : {false, true}) {
      std::string ours = std::string(c->name) + "/" + kNames[0][isRelease];
      std::string ref = std::string(c->name) + "/" + kNames[1][isRelease];
      if (!gSecondsPerRender.count(ours) || !gSecondsPerRender.count(ref)) continue;
      double oursRate = gModeSamples[ours] / gSecondsPerRender[ours] / 1e9;
      double refRate = gModeSamples[ref] / gSecondsPerRender[ref] / 1e9;
      std::printf("%-22s %-5s %14.2f %14.3f %8.1f %12.2e\n", c->name, kNames[0][isRelease], oursRate, refRate,
                  oursRate / refRate, largestDifference(*c, isRelease, peak));
    }
  }
  std::string tail = std::string(lowCase().name) + "/tail";
  if (gSecondsPerRender.count(tail)) {
    std::printf("\nLow string release tail: %u samples in %.2f ms, lead %.1f ms (%s)\n",
                makeJob(lowCase(), true).params.sampleCount, gSecondsPerRender[tail] * 1e3, kReleaseLead * 1e3,
                gSecondsPerRender[tail] <= kReleaseLead ? "on time" : "late");
  }
}

}  // namespace
}  // namespace rellisk

int main(int argc, char** argv) {
  return rellisk::runBenchmarks(argc, argv, [](const rellisk::BenchFigures&) { rellisk::printSummary(); },
                                rellisk::registerAll);
}
