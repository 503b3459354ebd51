// The room on the audio path, on one core: the convolver on a stereo 512-frame block as a share of
// real time (compute time per block / the block's audio time, 512 / 44100 s; goal at most 3%), and our
// 1024-point real transforms against FFTW's real transforms of the same size, measured in the same run,
// on this processor's path and on the 4-lane one.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_main.h"
#include "synth/fft.h"
#include "synth/room.h"
#include "test_support/noise.h"

namespace {

using namespace rellisk;

constexpr int kFrames = 512;
constexpr int kFftSize = 1024;
constexpr double kBlockSeconds = kFrames / 44100.0;

void BM_RoomConvolverStereoBlock(benchmark::State& state) {
  std::unique_ptr<RoomConvolver> convolver = createRoomConvolver(kFrames);
  if (!convolver) {
    state.SkipWithError("no room convolver");
    return;
  }
  const std::vector<float> inLeft = whiteNoise(kFrames, 1), inRight = whiteNoise(kFrames, 2);
  std::vector<float> left(kFrames), right(kFrames);
  for (auto _ : state) {
    left = inLeft;
    right = inRight;
    convolveBlock(*convolver, left.data(), right.data(), kFrames, 0.5f);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  state.counters["realTimeShare"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBlockSeconds,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RoomConvolverStereoBlock);

// Our transforms on the path this processor takes (8 lanes where it has AVX2), and on the 4-lane
// path of every x86-64 processor.
void realForward1024(benchmark::State& state, bool wide) {
  std::optional<FftPlan> plan = fftPlan(kFftSize);
  plan->wide = plan->wide && wide;
  const std::vector<float> input = whiteNoise(kFftSize, 3);
  std::vector<float> re(kFftSize / 2 + 1), im(kFftSize / 2 + 1);
  for (auto _ : state) {
    realForward(*plan, input.data(), re.data(), im.data());
    benchmark::DoNotOptimize(re.data());
    benchmark::DoNotOptimize(im.data());
  }
}
void BM_RealForward1024(benchmark::State& state) { realForward1024(state, true); }
void BM_RealForward1024FourLanes(benchmark::State& state) { realForward1024(state, false); }
BENCHMARK(BM_RealForward1024);
BENCHMARK(BM_RealForward1024FourLanes);

void halfSpectrumInverse1024(benchmark::State& state, bool wide) {
  std::optional<FftPlan> plan = fftPlan(kFftSize);
  plan->wide = plan->wide && wide;
  const std::vector<float> re = whiteNoise(kFftSize / 2 + 1, 4), im = whiteNoise(kFftSize / 2 + 1, 5);
  std::vector<float> out(kFftSize);
  for (auto _ : state) {
    halfSpectrumInverse(*plan, re.data(), im.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
void BM_HalfSpectrumInverse1024(benchmark::State& state) { halfSpectrumInverse1024(state, true); }
void BM_HalfSpectrumInverse1024FourLanes(benchmark::State& state) { halfSpectrumInverse1024(state, false); }
BENCHMARK(BM_HalfSpectrumInverse1024);
BENCHMARK(BM_HalfSpectrumInverse1024FourLanes);

void BM_FftwRealForward1024(benchmark::State& state) {
  float* input = fftwf_alloc_real(kFftSize);
  fftwf_complex* output = fftwf_alloc_complex(kFftSize / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(kFftSize, input, output, FFTW_MEASURE);
  const std::vector<float> values = whiteNoise(kFftSize, 3);
  std::copy(values.begin(), values.end(), input);
  for (auto _ : state) {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(output);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(output);
  fftwf_free(input);
}
BENCHMARK(BM_FftwRealForward1024);

void BM_FftwRealInverse1024(benchmark::State& state) {
  fftwf_complex* input = fftwf_alloc_complex(kFftSize / 2 + 1);
  float* output = fftwf_alloc_real(kFftSize);
  // FFTW's complex-to-real transform overwrites its input, so it runs on a copy each time, as ours
  // builds its full spectrum each time.
  fftwf_complex* spectrum = fftwf_alloc_complex(kFftSize / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_c2r_1d(kFftSize, input, output, FFTW_MEASURE);
  const std::vector<float> re = whiteNoise(kFftSize / 2 + 1, 4), im = whiteNoise(kFftSize / 2 + 1, 5);
  for (int k = 0; k <= kFftSize / 2; ++k) {
    spectrum[k][0] = re[static_cast<size_t>(k)];
    spectrum[k][1] = im[static_cast<size_t>(k)];
  }
  for (auto _ : state) {
    std::memcpy(input, spectrum, sizeof(fftwf_complex) * (kFftSize / 2 + 1));
    fftwf_execute(plan);
    benchmark::DoNotOptimize(output);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(spectrum);
  fftwf_free(output);
  fftwf_free(input);
}
BENCHMARK(BM_FftwRealInverse1024);

}  // namespace

int main(int argc, char** argv) {
  return runBenchmarks(argc, argv, [](const BenchFigures& figures) {
    const auto& s = figures.seconds;
    if (figures.has("BM_RoomConvolverStereoBlock"))
      std::printf("room convolver, stereo 512-frame block: %.2f%% of real time (goal at most 3%%)\n",
                  100.0 * s.at("BM_RoomConvolverStereoBlock") / kBlockSeconds);
    auto ratio = [&](const char* what, const std::string& ours, const char* fftw) {
      const std::string fourLanes = ours + "FourLanes";
      if (!figures.has(ours) || !figures.has(fourLanes) || !figures.has(fftw)) return;
      std::printf("1024-point %s real transform: ours %.0f ns, FFTW %.0f ns, ours / FFTW = %.2f (goal at most 2)"
                  "; on 4 lanes %.0f ns, %.2f\n",
                  what, 1e9 * s.at(ours), 1e9 * s.at(fftw), s.at(ours) / s.at(fftw), 1e9 * s.at(fourLanes),
                  s.at(fourLanes) / s.at(fftw));
    };
    ratio("forward", "BM_RealForward1024", "BM_FftwRealForward1024");
    ratio("inverse", "BM_HalfSpectrumInverse1024", "BM_FftwRealInverse1024");
  });
}
