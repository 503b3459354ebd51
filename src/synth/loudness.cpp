#include "synth/loudness.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <system_error>
#include <thread>
#include <vector>

#include "synth/fft.h"
#include "synth/string_render.h"

namespace rellisk {

namespace {

// Weighting of the outer and middle ear by frequency: A and B in dB, added. Between rows both are
// interpolated linearly in the logarithm of frequency.
struct EarRow {
  double hz, a, b;
};
constexpr EarRow kEar[] = {
    {20, -39.6, 0.0},    {25, -32.0, 0.0},    {31.5, -25.85, 0.0}, {40, -21.4, 0.0},    {50, -18.5, 0.0},
    {63, -15.9, 0.0},    {80, -14.1, 0.0},    {100, -12.4, 0.0},   {125, -11.0, 0.1},   {160, -9.6, 0.3},
    {200, -8.3, 0.5},    {250, -7.4, 0.9},    {315, -6.2, 1.4},    {400, -4.8, 1.6},    {500, -3.8, 1.7},
    {630, -3.3, 2.5},    {750, -2.9, 2.7},    {800, -2.6, 2.6},    {1000, -2.6, 2.6},   {1250, -4.5, 3.2},
    {1500, -5.4, 5.2},   {1600, -6.1, 6.6},   {2000, -8.5, 12.0},  {2500, -10.4, 16.8}, {3000, -7.3, 15.3},
    {3150, -7.0, 15.2},  {4000, -6.6, 14.2},  {5000, -7.0, 10.7},  {6000, -9.2, 7.1},   {6300, -10.2, 6.4},
    {8000, -12.2, 1.8},  {9000, -10.8, -0.9}, {10000, -10.1, -1.6}, {11200, -12.7, 1.9}, {12500, -15.0, 4.9},
    {14000, -18.2, 2.0}, {15000, -23.8, -2.0}, {16000, -32.3, 2.5},
};
constexpr int kEarRows = static_cast<int>(std::size(kEar));
static_assert(kEarRows == 38);

constexpr double kHighestBin = 16000;  // Hz: the ear table's last row
// Full scale on the power scale: a digital sine of amplitude a has power 1e9·a², so amplitude 1 is
// 90 dB SPL.
constexpr double kPowerScale = 4e9;
constexpr double kLeastPower = 0.01;  // -20 dB: bins below add nothing that can be heard

constexpr double kErbWidth = 24.673;     // Hz: an auditory filter's bandwidth at 0 Hz
constexpr double kErbPerKHz = 4.368;     // its growth per kHz
constexpr double kErbNumberScale = 21.366;
constexpr double kFirstErb = 1.75, kErbStep = 0.25;
constexpr int kErbSteps = 150;  // to 39.0
constexpr double kSlopeAt1k = 30.20129221664982;  // the lower slope p of the filter at 1 kHz
constexpr double kLevelOfSlopeChange = 51;       // dB
constexpr double kLongestSpread = 30;            // slopes·distance past which a filter takes nothing
constexpr double kSoneScale = 0.046871, kSoneOffset = 4.62, kSoneExponent = 0.2;
constexpr int32_t kFollowedGap = 8;  // bins: a component further from the one before gets exp afresh

double earWeight(double frequency) {
  double h = std::max(kEar[0].hz, frequency);
  int r = static_cast<int>(std::upper_bound(std::begin(kEar), std::end(kEar), h,
                                            [](double x, const EarRow& row) { return x < row.hz; }) -
                           std::begin(kEar)) -
          1;
  r = std::min(r, kEarRows - 2);
  const EarRow& lo = kEar[r];
  const EarRow& hi = kEar[r + 1];
  double t = std::log(h / lo.hz) / std::log(hi.hz / lo.hz);
  double db = lo.a + t * (hi.a - lo.a) + lo.b + t * (hi.b - lo.b);
  return std::pow(10.0, db / 10);
}

double erbHalfWidth(double frequency) { return kErbWidth * (kErbPerKHz * frequency / 1000 + 1) / 2; }

// One channel's spectral components in rising frequency, a member per quantity so that runs of them
// load as whole vectors.
struct Components {
  std::vector<int32_t> bin;
  std::vector<double> frequency;  // Hz
  std::vector<double> power;      // weighted by the ear
  // The filters' lower slope p flattens as the level around the component (within half a filter's
  // width) rises: it reaches the filters above it with p times this, whatever p is.
  std::vector<double> slopeFactor;
  size_t size() const { return bin.size(); }
  void clear() {
    bin.clear();
    frequency.clear();
    power.clear();
    slopeFactor.clear();
  }
  void add(int32_t k, double f, double p) {
    bin.push_back(k);
    frequency.push_back(f);
    power.push_back(p);
  }
};

// What the analysis of n samples needs: the plan of F = 2M points, the window and its energy W, the
// ear's weight of each bin analysed, and the transform's arrays. Kept per thread between notes,
// since most notes are analysed at the same n.
struct Analysis {
  int64_t n = 0;
  FftPlan plan;
  std::vector<float> window;
  double windowEnergy = 0;
  std::vector<double> earWeights;  // bins 1 to the last analysed; entry 0 unused
  std::vector<float> re, im;
};

// Null when memory runs out.
Analysis* analysisFor(int64_t n) {
  thread_local Analysis cached;
  if (cached.n == n) return &cached;
  cached.n = 0;
  int32_t M = 1;
  while (M < n) M *= 2;
  std::optional<FftPlan> plan = fftPlan(2 * M);
  if (!plan) return nullptr;
  cached.plan = std::move(*plan);
  cached.window.resize(n);
  cached.windowEnergy = 0;
  for (int64_t i = 0; i < n; ++i) {
    double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    cached.window[i] = static_cast<float>(w);
    cached.windowEnergy += w * w;
  }
  const double binWidth = kSampleRate / (2 * M);
  cached.earWeights.assign(1, 0.0);
  for (int32_t k = 1; k < M && k * binWidth <= kHighestBin; ++k) cached.earWeights.push_back(earWeight(k * binWidth));
  cached.re.resize(2 * M);
  cached.im.resize(2 * M);
  cached.n = n;
  return &cached;
}

// The sum of power[first, last). Sums of runs of kSumRun values, each taken directly, stand in for
// the whole runs inside the range: rounding as small as summing one by one, and no subtraction as
// in a running sum, which would lose quiet ranges beside loud partials.
constexpr size_t kSumRun = 32;
double rangePower(const std::vector<double>& power, const std::vector<double>& runSums, size_t first, size_t last) {
  double sum = 0;
  size_t j = first;
  for (; j < last && j % kSumRun != 0; ++j) sum += power[j];
  for (; j + kSumRun <= last; j += kSumRun) sum += runSums[j / kSumRun];
  for (; j < last; ++j) sum += power[j];
  return sum;
}

// The spectral components of both channels. The two real channels go through one complex
// transform, left as the real part and right as the imaginary part, and are told apart by the
// symmetry of a real signal's spectrum.
void components(Analysis& a, const float* left, const float* right, Components (&lists)[2]) {
  const int64_t n = a.n;
  const int32_t F = a.plan.n;
  // Written straight into bit-reversed order, which the transform would otherwise make first.
  std::fill(a.re.begin(), a.re.end(), 0.0f);
  std::fill(a.im.begin(), a.im.end(), 0.0f);
  const int32_t* rev = a.plan.bitReverse.data();
  for (int64_t i = 0; i < n; ++i) {
    a.re[rev[i]] = left[i] * a.window[i];
    a.im[rev[i]] = right[i] * a.window[i];
  }
  fftOfBitReversed(a.plan, a.re.data(), a.im.data(), false);

  const double binWidth = kSampleRate / F;
  const double scale = kPowerScale / (4 * a.windowEnergy * F);  // |X|² is a quarter of these sums
  for (Components& list : lists) list.clear();
  const int32_t bins = static_cast<int32_t>(a.earWeights.size());
  for (int32_t k = 1; k < bins; ++k) {
    double zr = a.re[k], zi = a.im[k], cr = a.re[F - k], ci = a.im[F - k];
    double powers[2] = {scale * ((zr + cr) * (zr + cr) + (zi - ci) * (zi - ci)),
                        scale * ((zi + ci) * (zi + ci) + (zr - cr) * (zr - cr))};
    for (int c = 0; c < 2; ++c) {
      if (powers[c] > kLeastPower) lists[c].add(k, k * binWidth, powers[c] * a.earWeights[k]);
    }
  }

  // Each component's level over half a filter width either side. Both edges rise with frequency, so
  // the window slides.
  std::vector<double> runSums;
  for (Components& list : lists) {
    const std::vector<double>& f = list.frequency;
    runSums.assign((list.size() + kSumRun - 1) / kSumRun, 0.0);
    for (size_t j = 0; j < list.size(); ++j) runSums[j / kSumRun] += list.power[j];
    list.slopeFactor.resize(list.size());
    size_t first = 0, last = 0;
    for (size_t j = 0; j < list.size(); ++j) {
      double h = erbHalfWidth(f[j]);
      while (f[first] < f[j] - h) ++first;
      while (last < list.size() && f[last] <= f[j] + h) ++last;
      double level = 10 * std::log10(std::max(rangePower(list.power, runSums, first, last), 1e-10));
      list.slopeFactor[j] = std::max(0.1, 1 - (level - kLevelOfSlopeChange) * 0.35 / kSlopeAt1k);
    }
  }
}

// The excitation the components below a filter's centre fc give it: with g = (fc - f) / fc and the
// lower slope p times each one's factor, w = g * p * factor, and each adds (1 + w) P exp(-w) while
// w is below the spread past which it adds nothing. `perHz` is p / fc.
double excitationFromBelow(const Components& list, size_t first, size_t last, double fc, double perHz) {
  const double* f = list.frequency.data();
  const double* power = list.power.data();
  const double* factor = list.slopeFactor.data();
  double sum = 0;
  for (size_t j = first; j < last; ++j) {
    const double w = (fc - f[j]) * perHz * factor[j];
    if (w < kLongestSpread) sum += (1 + w) * power[j] * std::exp(-w);
  }
  return sum;
}

// Loudness in sone of one channel's components, over the filters whose step is `part` modulo
// `parts` (so that parts of one channel can be summed on threads of their own, each with as many
// high filters, which reach the most components, as low ones).
double channelSone(const Components& list, double binWidth, int part, int parts) {
  if (list.size() == 0) return 0;
  const std::vector<double>& f = list.frequency;
  const double flattest = *std::min_element(list.slopeFactor.begin(), list.slopeFactor.end());
  const double floorSone = std::pow(kSoneOffset, kSoneExponent);
  double sone = 0;
  for (int step = part; step < kErbSteps; step += parts) {
    double e = kFirstErb + kErbStep * step;
    double fc = (std::pow(10.0, e / kErbNumberScale) - 1) * 1000 / kErbPerKHz;
    double p = 4 * fc / (2 * erbHalfWidth(fc));
    double perHz = p / fc;  // the upper slope's exponent per Hz from the centre
    // The loudest component's flattened lower slope reaches furthest up.
    double lower = fc * (1 - kLongestSpread / (p * flattest));
    double upper = fc * (1 + kLongestSpread / p);
    size_t begin = std::upper_bound(f.begin(), f.end(), lower) - f.begin();
    size_t centre = std::lower_bound(f.begin() + begin, f.end(), fc) - f.begin();
    size_t end = std::upper_bound(f.begin() + centre, f.end(), upper) - f.begin();
    double excitation = excitationFromBelow(list, begin, centre, fc, perHz);
    // Above the centre the slope is the same for every component and the bins are evenly spaced, so
    // exp(-w) falls by one factor a bin: components a few bins apart follow from the one before.
    if (centre != end) {
      const double perBin = std::exp(-binWidth * perHz);
      int32_t bin = list.bin[centre];
      double fall = std::exp(-(f[centre] - fc) * perHz);
      for (size_t j = centre; j != end; ++j) {
        int32_t gap = list.bin[j] - bin;
        if (gap > kFollowedGap) {
          fall = std::exp(-(f[j] - fc) * perHz);
        } else {
          for (; gap > 0; --gap) fall *= perBin;
        }
        bin = list.bin[j];
        double w = (f[j] - fc) * perHz;
        if (w < kLongestSpread) excitation += (1 + w) * list.power[j] * fall;
      }
    }
    double specific = kSoneScale * (std::pow(excitation + kSoneOffset, kSoneExponent) - floorSone);
    if (specific > 0) sone += kErbStep * specific;
  }
  return sone;
}

// The sone of both channels. The filters' sums are most of the work and independent of each other,
// so they are shared among a few threads while this one takes its own share; a thread that cannot
// be started leaves its share to this one. The parts are added in a fixed order.
double soneOfBoth(const Components (&lists)[2], double binWidth) {
  constexpr int kPartsPerChannel = 2, kTasks = 2 * kPartsPerChannel;
  double partial[kTasks] = {};
  auto task = [&](int t) {
    partial[t] = channelSone(lists[t / kPartsPerChannel], binWidth, t % kPartsPerChannel, kPartsPerChannel);
  };
  std::vector<std::thread> helpers;
  int started = 1;  // task 0 is this thread's
  try {
    helpers.reserve(kTasks - 1);
    for (; started < kTasks; ++started) helpers.emplace_back(task, started);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  task(0);
  for (int t = started; t < kTasks; ++t) task(t);
  for (std::thread& helper : helpers) helper.join();
  double sone = 0;
  for (double part : partial) sone += part;
  return sone;
}

}  // namespace

double noteLoudness(const float* left, const float* right, int64_t count) {
  double sone = 0;
  int64_t n = std::min(count, kLoudnessSamples);
  if (n >= 2) {  // F = 2M of at least 4 points
    try {
      Analysis* analysis = analysisFor(n);
      if (!analysis) return NAN;
      Components lists[2];
      components(*analysis, left, right, lists);
      sone = soneOfBoth(lists, kSampleRate / analysis->plan.n);
    } catch (const std::bad_alloc&) {
      return NAN;
    }
  }
  return sone >= 1 ? 40 + 33.22 * std::log10(sone) : 40 * std::pow(sone + 0.0005, 0.35);
}

double snapLevelForce(double force) {
  if (!(force >= kMinLevelForce)) return kMinLevelForce;
  return std::round(std::min(force, kMaxLevelForce) * 100) / 100;
}

double levelForce(double force, double loudness, const LoudnessMeasure& measure) {
  double a = force, b = loudness;
  // A note already within the tolerance keeps its force (on the grid): a correction of up to 0.05 phon
  // would move a strong force by a grid step, so that levelling a levelled string would move it again.
  const bool reached = std::fabs(b - kLoudnessTarget) <= kLoudnessTolerance;
  double x1 = snapLevelForce(reached ? a : a * std::pow(10.0, (kLoudnessTarget - b) / 20));
  double d1 = measure(x1);
  for (int step = 1; step <= 3; ++step) {
    if (std::fabs(d1 - kLoudnessTarget) <= kLoudnessTolerance || x1 == a || d1 == b) break;
    double x2 = snapLevelForce(x1 * std::exp((kLoudnessTarget - d1) * std::log(x1 / a) / (d1 - b)));
    double d2 = measure(x2);
    if (step == 3) return x2;
    a = x1, b = d1;
    x1 = x2, d1 = d2;
  }
  return x1;
}

PreviewRenderRef renderForLoudness(RenderContext* context, const InstrumentString& string, double force,
                                   double duration, const RampSettings& ramp, const Soundboard& board) {
  PreviewRender render{string, duration, ramp, board, {}, 0};
  render.string.force = force;
  std::optional<StereoBuffer> samples = renderNote(context, duration, render.string, ramp, board);
  if (!samples) return nullptr;
  render.loudness = noteLoudness(samples->left(), samples->right(), samples->count);
  if (!std::isfinite(render.loudness)) return nullptr;
  render.samples = std::move(*samples);
  return PreviewRenderRef(makeShared<PreviewRender>(std::move(render)));
}

}  // namespace rellisk
