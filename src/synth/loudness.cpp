#include "synth/loudness.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>
#include <vector>

#include "synth/fft.h"
#include "synth/simd.h"
#include "synth/string_render.h"
#include "synth/worker_pool.h"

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

// The parts of a note's analysis that may run on different threads, beside the transform's quarters:
// runs of bins, the slope factors of each channel, and its auditory filters (every kFilterParts-th,
// so that each part has as many of the wide high filters as the others).
constexpr int kBinParts = 8, kSlopeParts = 4, kFilterParts = 8;
constexpr size_t kSumRun = 32;  // the powers summed at once in the level around a component

// The bins of part `part` of kBinParts: [first, last) of bins 1 to `bins`.
struct BinRun {
  int32_t first, last;
};
BinRun binRun(int32_t bins, int part) {
  return {1 + (bins - 1) * part / kBinParts, 1 + (bins - 1) * (part + 1) / kBinParts};
}

// One channel's spectral components in rising frequency, a member per quantity so that runs of them
// load as whole vectors. The arrays have room for every bin analysed and kWideLanes more, which
// past the last component are zeros, so that a vector that starts at any component may be loaded
// whole.
struct Components {
  std::vector<float> frequency;  // Hz
  std::vector<float> power;      // weighted by the ear
  // The filters' lower slope p flattens as the level around the component (within half a filter's
  // width) rises: it reaches the filters above it with p times this, whatever p is.
  std::vector<float> slopeFactor;
  std::vector<double> runSums;  // of the powers, kSumRun at a time (see rangePower)
  float flattest[kSlopeParts] = {};  // the least slope factor of each part of the list
  size_t count = 0;
  // The components of each run of bins as found, at the run's first bin (bin k at k - 1), before
  // they are moved together: how many, and where in the list they go.
  std::vector<float> stagedFrequency, stagedPower;
  size_t staged[kBinParts] = {}, placed[kBinParts] = {};
  size_t size() const { return count; }
  void reserve(size_t bins) {
    for (std::vector<float>* v : {&frequency, &power, &slopeFactor}) v->assign(bins + kWideLanes, 0.0f);
    for (std::vector<float>* v : {&stagedFrequency, &stagedPower}) v->assign(bins, 0.0f);
    runSums.reserve((bins + kSumRun - 1) / kSumRun);
  }
  // Once every run is staged: where each goes, the count, and the zeros past it.
  void place() {
    count = 0;
    for (int part = 0; part < kBinParts; ++part) {
      placed[part] = count;
      count += staged[part];
    }
    for (std::vector<float>* v : {&frequency, &power, &slopeFactor})
      std::fill_n(v->begin() + static_cast<std::ptrdiff_t>(count), kWideLanes, 0.0f);
    runSums.resize((count + kSumRun - 1) / kSumRun);  // within the room reserved
  }
};

// The F-point transform of a signal s that is zero from F/2 on, as four transforms of Q = F/4
// points: X[4k + r] is the Q-point transform of y_r[i] = (s[i] + (-i)^r s[i + Q]) w^{ri}, w =
// e^{-2 pi i / F}, which are the first two spans of the F-point transform taken by decimation in
// frequency with the zero half left out. Four transforms that each fit the second-level cache take
// less time than the whole one, which does not. w^{ri} is the product of w^{r a B} and w^{r b}
// with i = a B + b, from two short tables.
constexpr int32_t kTwistRun = 128;  // B
struct QuarterTwist {
  std::vector<float> runRe, runIm;    // w^{r a B}, a < Q/B, for r = 1 to 3 one after the other
  std::vector<float> stepRe, stepIm;  // w^{r b}, b < B, likewise
};

// What the analysis of n samples needs: the transform size F = 2M and the plan of its quarters, the
// window and its energy W, the ear's weight of each bin analysed, the transform's arrays (each
// quarter's input, and the spectrum quarter after quarter), and each filter's specific loudness in
// each channel. Kept per thread between notes, since most notes are analysed at the same n.
struct Analysis {
  int64_t n = 0;
  int32_t F = 0;
  FftPlan plan;  // of F/4 points
  QuarterTwist twist;
  std::vector<float> window;
  double windowEnergy = 0;
  std::vector<double> earWeights;  // bins 1 to the last analysed; entry 0 unused
  // For each of those bins, its frequency, and the factor from the transform's squared magnitudes
  // (as the sums of the two bins of a channel give them) to the power weighted by the ear.
  std::vector<float> binFrequency, binWeight;
  float leastSum = 0;  // the squared magnitude of the least power that counts
  std::vector<float> quarterRe, quarterIm, re, im;
  Components lists[2];  // of the left and right channel
  double specific[2][kErbSteps] = {};
};

// Null when memory runs out.
Analysis* analysisFor(int64_t n) {
  thread_local Analysis cached;
  if (cached.n == n) return &cached;
  cached.n = 0;
  int32_t M = 4;  // so that a quarter of F has at least the 2 points of a plan
  while (M < n) M *= 2;
  const int32_t F = 2 * M, Q = M / 2;
  std::optional<FftPlan> plan = fftPlan(Q);
  if (!plan) return nullptr;
  cached.plan = std::move(*plan);
  const int32_t run = std::min(Q, kTwistRun);
  QuarterTwist& twist = cached.twist;
  for (std::vector<float>* v : {&twist.runRe, &twist.runIm}) v->resize(static_cast<size_t>(3 * (Q / run)));
  for (std::vector<float>* v : {&twist.stepRe, &twist.stepIm}) v->resize(static_cast<size_t>(3 * run));
  for (int32_t r = 1; r <= 3; ++r) {
    auto root = [F, r](int32_t i, std::vector<float>& re, std::vector<float>& im, size_t at) {
      const double angle = -2 * std::numbers::pi * static_cast<double>(r * i) / F;
      re[at] = static_cast<float>(std::cos(angle));
      im[at] = static_cast<float>(std::sin(angle));
    };
    for (int32_t a = 0; a < Q / run; ++a) root(a * run, twist.runRe, twist.runIm, static_cast<size_t>((r - 1) * (Q / run) + a));
    for (int32_t b = 0; b < run; ++b) root(b, twist.stepRe, twist.stepIm, static_cast<size_t>((r - 1) * run + b));
  }
  cached.window.resize(n);
  cached.windowEnergy = 0;
  for (int64_t i = 0; i < n; ++i) {
    double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    cached.window[i] = static_cast<float>(w);
    cached.windowEnergy += w * w;
  }
  const double binWidth = kSampleRate / F;
  cached.earWeights.assign(1, 0.0);
  for (int32_t k = 1; k < M && k * binWidth <= kHighestBin; ++k) cached.earWeights.push_back(earWeight(k * binWidth));
  const double scale = kPowerScale / (4 * cached.windowEnergy * F);  // |X|² is a quarter of these sums
  cached.binFrequency.resize(cached.earWeights.size());
  cached.binWeight.resize(cached.earWeights.size());
  for (size_t k = 0; k < cached.earWeights.size(); ++k) {
    cached.binFrequency[k] = static_cast<float>(static_cast<double>(k) * binWidth);
    cached.binWeight[k] = static_cast<float>(scale * cached.earWeights[k]);
  }
  cached.leastSum = static_cast<float>(kLeastPower / scale);
  for (std::vector<float>* v : {&cached.quarterRe, &cached.quarterIm}) v->assign(F, 0.0f);
  for (std::vector<float>* v : {&cached.re, &cached.im}) v->assign(F, 0.0f);
  for (Components& list : cached.lists) list.reserve(cached.earWeights.size());
  cached.F = F;
  cached.n = n;
  return &cached;
}

// The windowed signal x·w at points [i, i + lanes of T), zero from n on.
template <class T>
[[gnu::always_inline]] inline T windowed(const float* x, const float* w, int64_t i, int64_t n) noexcept {
  constexpr int64_t kLanes = sizeof(T) / sizeof(float);
  if (i + kLanes <= n) return load<T>(x + i) * load<T>(w + i);
  T v{};
  if constexpr (kLanes == 1) {
    if (i < n) v = x[i] * w[i];
  } else {
    for (int64_t l = 0; l < kLanes && i + l < n; ++l) v[l] = x[i + l] * w[i + l];
  }
  return v;
}

// y_r of the note (left as the real part, right as the imaginary part, windowed) for points [from,
// to) (see QuarterTwist), a T (a float or a vector) at a time.
template <class T>
[[gnu::always_inline]] inline void twistQuarter(Analysis& a, const float* left, const float* right, int r,
                                                int32_t from, int32_t to) noexcept {
  const int32_t Q = a.plan.n;
  const int32_t run = std::min(Q, kTwistRun), runs = Q / run;
  constexpr int32_t kLanes = sizeof(T) / sizeof(float);
  const float* w = a.window.data();
  const QuarterTwist& t = a.twist;
  for (int32_t i = from; i < to; i += kLanes) {
    T sr = windowed<T>(left, w, i, a.n), si = windowed<T>(right, w, i, a.n);
    const T ur = windowed<T>(left, w, i + Q, a.n), ui = windowed<T>(right, w, i + Q, a.n);
    // s[i] + (-i)^r s[i + Q]
    switch (r) {
      case 0: sr += ur, si += ui; break;
      case 1: sr += ui, si -= ur; break;
      case 2: sr -= ur, si -= ui; break;
      default: sr -= ui, si += ur; break;
    }
    if (r != 0) {
      const size_t ra = static_cast<size_t>((r - 1) * runs + i / run), rb = static_cast<size_t>((r - 1) * run + i % run);
      const float hr = t.runRe[ra], hi = t.runIm[ra];
      const T lr = load<T>(t.stepRe.data() + rb), li = load<T>(t.stepIm.data() + rb);
      const T wr = hr * lr - hi * li, wi = hr * li + hi * lr;
      const T yr = sr * wr - si * wi;
      si = si * wr + sr * wi;
      sr = yr;
    }
    store(a.quarterRe.data() + r * Q + i, sr);
    store(a.quarterIm.data() + r * Q + i, si);
  }
}

// Quarter r of the F-point transform of the note into re and im: X[4k + r] at r Q + k.
void quarterTransform(Analysis& a, const float* left, const float* right, int r) noexcept {
  const int32_t Q = a.plan.n;
  withLanes(a.plan.wide, [&](auto lanes) {
    using F = Vec<float, decltype(lanes)::value>;
    constexpr int32_t W = decltype(lanes)::value;
    const int32_t whole = std::min(Q, kTwistRun) >= W ? Q : 0;
    twistQuarter<F>(a, left, right, r, 0, whole);
    twistQuarter<float>(a, left, right, r, whole, Q);
  });
  fft(a.plan, a.quarterRe.data() + r * Q, a.quarterIm.data() + r * Q, a.re.data() + r * Q, a.im.data() + r * Q,
      false);
}

// values[0, count) added in four interleaved sums, so that the additions do not wait on each other.
template <class T>
double sumOf(const T* values, size_t count) {
  double sums[4] = {};
  size_t j = 0;
  for (; j + 4 <= count; j += 4) {
    for (size_t u = 0; u < 4; ++u) sums[u] += values[j + u];
  }
  for (; j < count; ++j) sums[0] += values[j];
  return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

// The sum of power[first, last). Sums of runs of kSumRun values, each taken directly, stand in for
// the whole runs inside the range: rounding as small as summing one by one, and no subtraction as
// in a running sum, which would lose quiet ranges beside loud partials.
double rangePower(const std::vector<float>& power, const std::vector<double>& runSums, size_t first, size_t last) {
  const size_t runsFrom = std::min(last, (first + kSumRun - 1) / kSumRun * kSumRun);
  const size_t runsTo = std::max(runsFrom, last / kSumRun * kSumRun);
  return sumOf(power.data() + first, runsFrom - first) +
         sumOf(runSums.data() + runsFrom / kSumRun, (runsTo - runsFrom) / kSumRun) +
         sumOf(power.data() + runsTo, last - runsTo);
}

// The parts of `parts` on the pool's threads, or one after the other on this one without a pool.
template <class Part>
void inParts(WorkerPool* pool, int parts, Part&& part) {
  if (pool) {
    pool->run(parts, part);
  } else {
    for (int i = 0; i < parts; ++i) part(i);
  }
}

// Both channels' components among the bins of part `part` (see `components`), staged. Each is
// written at the end of those kept and kept only if loud enough: no branch on data that no
// predictor could follow.
void stageBins(Analysis& a, int part) noexcept {
  const int32_t F = a.F, Q = a.plan.n;
  auto bin = [Q](int32_t k) { return (k & 3) * Q + (k >> 2); };
  const BinRun run = binRun(static_cast<int32_t>(a.earWeights.size()), part);
  float* frequency[2];
  float* power[2];
  size_t kept[2] = {};
  for (int c = 0; c < 2; ++c) {
    frequency[c] = a.lists[c].stagedFrequency.data() + (run.first - 1);
    power[c] = a.lists[c].stagedPower.data() + (run.first - 1);
  }
  for (int32_t k = run.first; k < run.last; ++k) {
    const int32_t at = bin(k), mirror = bin(F - k);
    const float zr = a.re[at], zi = a.im[at], cr = a.re[mirror], ci = a.im[mirror];
    const float sums[2] = {(zr + cr) * (zr + cr) + (zi - ci) * (zi - ci), (zi + ci) * (zi + ci) + (zr - cr) * (zr - cr)};
    for (int c = 0; c < 2; ++c) {
      frequency[c][kept[c]] = a.binFrequency[k];
      power[c][kept[c]] = sums[c] * a.binWeight[k];
      kept[c] += sums[c] > a.leastSum;
    }
  }
  for (int c = 0; c < 2; ++c) a.lists[c].staged[part] = kept[c];
}

// The staged components of run `part` moved to their place in the list, and the sums of the runs of
// kSumRun that begin among them, read from the staging (a run may reach into the next parts').
void gatherBins(Components& list, int32_t bins, int part) noexcept {
  const size_t from = list.placed[part], count = list.staged[part];
  auto staging = [&](int q) { return static_cast<size_t>(binRun(bins, q).first - 1); };
  std::copy_n(list.stagedFrequency.begin() + staging(part), count, list.frequency.begin() + from);
  std::copy_n(list.stagedPower.begin() + staging(part), count, list.power.begin() + from);
  for (size_t m = (from + kSumRun - 1) / kSumRun; m * kSumRun < from + count; ++m) {
    double sum = 0;
    int q = part;
    for (size_t j = m * kSumRun; j < std::min(list.count, (m + 1) * kSumRun); ++j) {
      while (j >= list.placed[q] + list.staged[q]) ++q;
      sum += list.stagedPower[staging(q) + (j - list.placed[q])];
    }
    list.runSums[m] = sum;
  }
}

// The slope factors of part `part` of the components: each component's level over half a filter
// width either side. Both edges rise with frequency, so the window slides from where the part begins.
void slopeFactors(Components& list, int part) noexcept {
  const float* f = list.frequency.data();
  const size_t size = list.size(), from = size * part / kSlopeParts, to = size * (part + 1) / kSlopeParts;
  size_t first = 0, last = 0;
  if (from < to) {
    const double h = erbHalfWidth(f[from]);
    first = std::partition_point(f, f + from, [&](float x) { return x < f[from] - h; }) - f;
    last = std::partition_point(f + from, f + size, [&](float x) { return x <= f[from] + h; }) - f;
  }
  for (size_t j = from; j < to; ++j) {
    double h = erbHalfWidth(f[j]);
    while (f[first] < f[j] - h) ++first;
    while (last < size && f[last] <= f[j] + h) ++last;
    double level = 10 * std::log10(std::max(rangePower(list.power, list.runSums, first, last), 1e-10));
    list.slopeFactor[j] = static_cast<float>(std::max(0.1, 1 - (level - kLevelOfSlopeChange) * 0.35 / kSlopeAt1k));
  }
  list.flattest[part] = from < to ? *std::min_element(list.slopeFactor.begin() + from, list.slopeFactor.begin() + to)
                                  : std::numeric_limits<float>::infinity();
}

// The spectral components of both channels, with their slope factors. The two real channels go
// through one complex transform, left as the real part and right as the imaginary part, and are
// told apart by the symmetry of a real signal's spectrum.
void components(Analysis& a, const float* left, const float* right, WorkerPool* pool) {
  inParts(pool, 4, [&](int r) { quarterTransform(a, left, right, r); });
  inParts(pool, kBinParts, [&](int part) { stageBins(a, part); });
  for (Components& list : a.lists) list.place();
  const int32_t bins = static_cast<int32_t>(a.earWeights.size());
  inParts(pool, 2 * kBinParts, [&](int part) { gatherBins(a.lists[part / kBinParts], bins, part % kBinParts); });
  inParts(pool, 2 * kSlopeParts, [&](int part) { slopeFactors(a.lists[part / kSlopeParts], part % kSlopeParts); });
}

// e^-w for w from 0 to kLongestSpread, to a few parts in 1e7: 2^k for the nearest integer k of
// w log2 e, from the exponent bits, times the Taylor series of the rest (under half an octave).
template <int W>
[[gnu::always_inline]] inline Vec<float, W> expOfNegative(const Vec<float, W>& w) noexcept {
  using F = Vec<float, W>;
  using I = Vec<int32_t, W>;
  constexpr float kRounder = 12582912.0f;  // 1.5 * 2^23: adding it leaves only the integer part
  const F t = w * -1.44269504088896341f;
  const F k = (t + kRounder) - kRounder;
  const F x = (t - k) * 0.693147180559945309f;
  const F series = 1 + x * (1 + x * (1.0f / 2 + x * (1.0f / 6 + x * (1.0f / 24 + x * (1.0f / 120 +
                   x * (1.0f / 720 + x * (1.0f / 5040)))))));
  const I exponent = (__builtin_convertvector(k, I) + 127) << 23;
  return series * (F)exponent;
}

// What the components [first, last) give the filter at fc: with the distance g = |fc - f| / fc and
// the filter's slope p (times each component's factor below the centre, where it flattens), w = g p
// and each adds (1 + w) P exp(-w) while w is below the spread past which it adds nothing. `perHz` is
// p / fc. Summed a vector at a time, in float within runs of a few hundred and in double across them.
template <int W, bool belowCentre>
[[gnu::always_inline]] inline double spreadSum(const Components& list, size_t first, size_t last, double fc,
                                               double perHz) noexcept {
  using F = Vec<float, W>;
  using I = Vec<int32_t, W>;
  constexpr size_t kRunVectors = 64;
  const float* f = list.frequency.data();
  const float* power = list.power.data();
  const float* factor = list.slopeFactor.data();
  const F centre = splat<F>(static_cast<float>(fc)), slope = splat<F>(static_cast<float>(perHz));
  const F spread = splat<F>(static_cast<float>(kLongestSpread));
  I lane;
  for (int i = 0; i < W; ++i) lane[i] = i;
  double sum = 0;
  for (size_t run = first; run < last; run += kRunVectors * W) {
    const size_t runEnd = std::min(last, run + kRunVectors * W);
    F partial{};
    for (size_t j = run; j < runEnd; j += W) {
      const F distance = belowCentre ? centre - load<F>(f + j) : load<F>(f + j) - centre;
      F w = distance * slope;
      if constexpr (belowCentre) w *= load<F>(factor + j);
      const I counted = (w < spread) & (lane < static_cast<int32_t>(runEnd - j));
      const F term = (1 + w) * load<F>(power + j) * expOfNegative<W>(w < spread ? w : spread);
      partial += counted ? term : F{};
    }
    for (int i = 0; i < W; ++i) sum += partial[i];
  }
  return sum;
}

// The specific loudness in sone of the filters from `first` on, every kFilterParts-th, from one
// channel's components (not none).
template <int W>
[[gnu::always_inline]] inline void filterLoudness(const Components& list, int first, double* specific) noexcept {
  const float* f = list.frequency.data();
  const float* fEnd = f + list.size();
  const float flattest = *std::min_element(std::begin(list.flattest), std::end(list.flattest));
  const double floorSone = std::pow(kSoneOffset, kSoneExponent);
  for (int step = first; step < kErbSteps; step += kFilterParts) {
    double e = kFirstErb + kErbStep * step;
    double fc = (std::pow(10.0, e / kErbNumberScale) - 1) * 1000 / kErbPerKHz;
    double p = 4 * fc / (2 * erbHalfWidth(fc));
    double perHz = p / fc;  // the upper slope's exponent per Hz from the centre
    // The loudest component's flattened lower slope reaches furthest up.
    double lower = fc * (1 - kLongestSpread / (p * flattest));
    double upper = fc * (1 + kLongestSpread / p);
    size_t begin = std::upper_bound(f, fEnd, lower) - f;
    size_t centre = std::lower_bound(f + begin, fEnd, fc) - f;
    size_t end = std::upper_bound(f + centre, fEnd, upper) - f;
    double excitation =
        spreadSum<W, true>(list, begin, centre, fc, perHz) + spreadSum<W, false>(list, centre, end, fc, perHz);
    specific[step] = kSoneScale * (std::pow(excitation + kSoneOffset, kSoneExponent) - floorSone);
  }
}

// Loudness in sone of both channels, their filters' loudness added in one order whatever thread
// found each.
double soneOfBoth(Analysis& a, WorkerPool* pool) {
  inParts(pool, 2 * kFilterParts, [&](int part) {
    const int c = part / kFilterParts;
    if (a.lists[c].size() == 0) return;
    withLanes(a.plan.wide, [&](auto lanes) {
      filterLoudness<decltype(lanes)::value>(a.lists[c], part % kFilterParts, a.specific[c]);
    });
  });
  double sone = 0;
  for (int c = 0; c < 2; ++c) {
    double channel = 0;
    if (a.lists[c].size() != 0) {
      for (double specific : a.specific[c]) {
        if (specific > 0) channel += kErbStep * specific;
      }
    }
    sone += channel;
  }
  return sone;
}

}  // namespace

double noteLoudness(const float* left, const float* right, int64_t count, WorkerPool* pool) {
  double sone = 0;
  int64_t n = std::min(count, kLoudnessSamples);
  if (n >= 2) {  // one sample has no spectrum to speak of
    try {
      Analysis* analysis = analysisFor(n);
      if (!analysis) return NAN;
      components(*analysis, left, right, pool);
      sone = soneOfBoth(*analysis, pool);
    } catch (const std::bad_alloc&) {
      return NAN;
    }
  }
  return sone >= 1 ? 40 + 33.22 * std::log10(sone) : 40 * std::pow(sone + 0.0005, 0.35);
}

int loudnessHelpers() { return helpersFor(7); }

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
                                   double duration, const RampSettings& ramp, const Soundboard& board,
                                   WorkerPool* pool) {
  PreviewRender render{string, duration, ramp, board, {}, 0};
  render.string.force = force;
  std::optional<StereoBuffer> samples = renderNote(context, duration, render.string, ramp, board);
  if (!samples) return nullptr;
  render.loudness = noteLoudness(samples->left(), samples->right(), samples->count, pool);
  if (!std::isfinite(render.loudness)) return nullptr;
  render.samples = std::move(*samples);
  return PreviewRenderRef(makeShared<PreviewRender>(std::move(render)));
}

}  // namespace rellisk
