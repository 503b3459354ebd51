#pragma once
// The stringing of the shipped presets as the published rules of historical instruments: speaking
// lengths, plucking points, gauges and where iron takes over from brass, per key (MIDI numbers; "c2" of
// the harpsichord literature is C5, key 72). The tensions are not here: they follow from these numbers
// and the pitch through the string physics when the presets are built (build_presets.h).
//
// Pitch is A4 = 415 Hz throughout. At that pitch a string's stress ratio (tension over its largest safe
// tension) is about 4·ρ·(L·f)²/σ whatever its gauge, so the scalings below were chosen for L·f, and
// the gauges only set how hard each string pulls. Every ratio stays below 0.87; see each instrument.

#include <array>
#include <cmath>
#include <span>
#include <vector>

namespace rellisk::presets {

// A value given at a key; tables run by ascending key.
struct Anchor {
  int key;
  double value;
};

// A gauge used from `fromKey` up to the next step; the first step also serves the keys below it.
struct GaugeStep {
  int fromKey;
  double diameter;  // mm
};

enum class Interpolation { linear, logarithmic };

// Piecewise interpolation over the anchors, held at the end values outside them. Logarithmic
// interpolation suits lengths, which shrink by a constant factor per semitone between anchors.
inline double interpolate(std::span<const Anchor> anchors, double key, Interpolation mode) {
  auto value = [mode](double v) { return mode == Interpolation::logarithmic ? std::log(v) : v; };
  auto result = [mode](double v) { return mode == Interpolation::logarithmic ? std::exp(v) : v; };
  if (key <= anchors.front().key) return anchors.front().value;
  if (key >= anchors.back().key) return anchors.back().value;
  size_t i = 1;
  while (anchors[i].key < key) ++i;
  const Anchor& a = anchors[i - 1];
  const Anchor& b = anchors[i];
  double t = (key - a.key) / static_cast<double>(b.key - a.key);
  return result(value(a.value) + t * (value(b.value) - value(a.value)));
}

inline double gaugeAt(std::span<const GaugeStep> steps, int key) {
  double diameter = steps.front().diameter;
  for (const GaugeStep& step : steps) {
    if (key >= step.fromKey) diameter = step.diameter;
  }
  return diameter;
}

// Length from the c2 length by Pythagorean doubling per octave (the string of key `key` in a scale
// that is exact at c2).
inline double doubling(double c2Length, int key) { return c2Length * std::exp2((72 - key) / 12.0); }

// ---------------------------------------------------------------------------------------------------
// Flemish double, Ruckers type, enlarged to GG–d3 (G1–D6). G. O'Brien's drawings of the "French
// Ruckers" (A = 415.3 Hz), the Couchet of c.1650 at the Metropolitan Museum (89.4.2363) for the
// plucking points. The historical c2 of 356 mm was strung for about A = 392–397 Hz; 345 mm keeps
// every string at or below 0.85 at 415 Hz.
struct Flemish {
  static constexpr int kLowKey = 31;   // G1
  static constexpr int kHighKey = 86;  // D6
  static constexpr double kC2Length = 345;  // mm, back 8'

  // The 8' back length is kC2Length · 2^((72 − key)/12) · F(key): Pythagorean doubling toward the
  // treble, shortened in the bass, where brass takes over.
  static constexpr std::array<Anchor, 9> kForeshortening{{
      {31, 0.50}, {36, 0.60}, {41, 0.70}, {48, 0.83}, {53, 0.92}, {60, 0.985}, {66, 1.0}, {72, 1.0}, {86, 0.975}}};
  static constexpr double kFrontShare = 0.992;  // the front 8' bridge pins stand a little nearer the nut
  // The 4' is the 8' length times this share: 0.46 from c1 up, rising to 0.55 at GG.
  static constexpr std::array<Anchor, 2> kFourFootShare{{{31, 0.55}, {60, 0.46}}};

  // Plucking points, mm from the nut: back 8' 104 + 1.36·(72 − key); front 8' 13 mm nearer the nut;
  // 4' 28 + 0.72·(72 − key) below c2 and 28 − 0.25·(key − 72) above.
  static constexpr std::array<Anchor, 2> kBackJack{{{31, 104 + 1.36 * 41}, {86, 104 - 1.36 * 14}}};
  static constexpr double kFrontJackShift = -13;
  static constexpr std::array<Anchor, 3> kFourFootJack{{{31, 28 + 0.72 * 41}, {72, 28}, {86, 28 - 0.25 * 14}}};

  // Gauges from O'Brien's stringing graph, by key of the register.
  static constexpr std::array<GaugeStep, 11> kEightFootGauges{{
      {31, 0.56}, {33, 0.52}, {36, 0.48}, {38, 0.44}, {41, 0.40}, {43, 0.36}, {45, 0.33},  // brass
      {52, 0.30}, {57, 0.27}, {67, 0.25}, {79, 0.23}}};                                   // iron from A#2
  static constexpr int kEightFootIronFrom = 46;  // A#2
  static constexpr std::array<GaugeStep, 9> kFourFootGauges{{
      {31, 0.40}, {34, 0.36}, {38, 0.33}, {42, 0.30},                         // brass
      {47, 0.27}, {52, 0.25}, {59, 0.23}, {67, 0.21}, {77, 0.19}}};          // iron from A2
  static constexpr int kFourFootIronFrom = 45;  // A2

  static double backLength(int key) {
    return doubling(kC2Length, key) * interpolate(kForeshortening, key, Interpolation::linear);
  }
};

// ---------------------------------------------------------------------------------------------------
// Italian single with two 8' choirs in brass, after the Neapolitan harpsichord of c.1620 in the Russell
// Collection, Edinburgh (its restringing data sheet), with the gauge runs of Italian stringing practice
// (trasuntino.blogspot.com, 2009). Chromatic C–c3 (C2–C6); the short octave C/E of the original cannot
// be kept, since a string answers to the key of its own pitch. Brass stays at or below 0.80 at 415 Hz.
namespace italian {

inline constexpr int kLowKey = 36;   // C2
inline constexpr int kHighKey = 84;  // C6

// Measured lengths of the long 8', mm: close to doubling per octave down to about F (c at 0.95 of
// doubling, F at 0.89), then nearly level to C.
inline constexpr std::array<Anchor, 7> kLength{{
    {36, 1480}, {41, 1412}, {48, 1010.5}, {53, 768}, {60, 517.5}, {72, 265.5}, {84, 129}}};
inline constexpr double kSecondShare = 0.992;  // the second choir's pins, as on the Flemish bridge
// Plucking points of the long 8', mm from the nut; the second row plucks about 10 mm further on.
inline constexpr std::array<Anchor, 7> kJack{{
    {36, 141.5}, {41, 136}, {48, 129}, {53, 121.5}, {60, 112}, {72, 90}, {84, 67}}};
inline constexpr double kSecondJackShift = 10;

// Counting down from c3: 10 keys of 0.20 mm (the nearest shipped gauge is 0.21), 9 of 0.23, 8 of
// 0.25, 7 of 0.27, then runs of 6, 5 and 4 keys of 0.30, 0.33 and 0.36.
inline constexpr std::array<GaugeStep, 7> kGauges{{
    {36, 0.36}, {40, 0.33}, {45, 0.30}, {51, 0.27}, {58, 0.25}, {66, 0.23}, {75, 0.21}}};

inline double longLength(int key) { return interpolate(kLength, key, Interpolation::logarithmic); }
inline double secondLength(int key) { return kSecondShare * longLength(key); }
inline double longJack(int key) { return interpolate(kJack, key, Interpolation::linear); }
inline double secondJack(int key) { return longJack(key) + kSecondJackShift; }

}  // namespace italian

// ---------------------------------------------------------------------------------------------------
// French double after Goermans and Taskin, Paris, 1760s (St Cecilia's Hall, Edinburgh, record 96081;
// Russell Collection, Goermans 1763 stringing), FF–f3 (F1–F6). The measured 8' (c2 366 mm) was strung
// for a lower pitch; scaled to c2 = 340 mm it keeps iron at or below 0.87 at 415 Hz, the highest ratios
// falling in the long Taskin treble.
struct French {
  static constexpr int kLowKey = 29;   // F1
  static constexpr int kHighKey = 89;  // F6
  static constexpr double kMeasuredC2 = 366;  // mm
  static constexpr double kC2Length = 340;    // mm

  // Lengths of the measured 8', mm, from f up.
  static constexpr std::array<Anchor, 7> kMeasuredLength{{
      {53, 993}, {60, 713}, {65, 550}, {72, 366}, {77, 271}, {84, 184}, {89, 142}}};
  // Below f the scale is foreshortened as in the Ruckers bass these instruments grew from: doubling from
  // the measured c2 times these factors (c a little shorter than the Flemish 0.83, so that the yellow
  // brass of B stays at 0.79).
  static constexpr std::array<Anchor, 4> kBassForeshortening{{{29, 0.46}, {36, 0.60}, {41, 0.70}, {48, 0.80}}};
  static constexpr double kFrontShare = 0.992;
  // The 4' at 0.46 of the 8' from c1 up, rising to 0.50 at FF (the Flemish proportion).
  static constexpr std::array<Anchor, 2> kFourFootShare{{{29, 0.50}, {60, 0.46}}};

  // Plucking points of the back 8', mm, measured from c1 up; below c1 they grow by the Flemish
  // 1.36 mm per key. The front 8' plucks 13 mm nearer the nut; the 4' as on the Flemish.
  static constexpr std::array<Anchor, 7> kBackJack{{
      {29, 124 + 1.36 * 31}, {60, 124}, {65, 113}, {72, 105}, {77, 98}, {84, 87}, {89, 80}}};
  static constexpr double kFrontJackShift = -13;
  static constexpr std::array<Anchor, 3> kFourFootJack{{{29, 28 + 0.72 * 43}, {72, 28}, {89, 28 - 0.25 * 17}}};

  // No gauges survive with the measurements: the Flemish ones, whose lengths these nearly match. Red and
  // yellow brass (one brass here) FF–B, iron from c; the 4' in iron from its B.
  static constexpr std::span<const GaugeStep> kEightFootGauges = Flemish::kEightFootGauges;
  static constexpr int kEightFootIronFrom = 48;  // C3
  static constexpr std::span<const GaugeStep> kFourFootGauges = Flemish::kFourFootGauges;
  static constexpr int kFourFootIronFrom = 35;  // B1, sounding B2

  // The measured and the foreshortened anchors as one scale, interpolated per semitone ratio and
  // shortened to the c2 of 415 Hz.
  static double backLength(int key) {
    std::vector<Anchor> anchors;
    for (const Anchor& a : kBassForeshortening) anchors.push_back({a.key, doubling(kMeasuredC2, a.key) * a.value});
    anchors.insert(anchors.end(), kMeasuredLength.begin(), kMeasuredLength.end());
    return kC2Length / kMeasuredC2 * interpolate(anchors, key, Interpolation::logarithmic);
  }
};

// ---------------------------------------------------------------------------------------------------
// The registers of a double, derived alike from its back 8' for the Flemish and the French: the front
// 8' on a bridge a little nearer the nut, the 4' as a share of the 8', each plucked at its own distance.
template <class Scale>
struct DoubleManual {
  static double backLength(int key) { return Scale::backLength(key); }
  static double frontLength(int key) { return Scale::kFrontShare * Scale::backLength(key); }
  static double fourFootLength(int key) {
    return Scale::backLength(key) * interpolate(Scale::kFourFootShare, key, Interpolation::linear);
  }
  static double backJack(int key) { return interpolate(Scale::kBackJack, key, Interpolation::linear); }
  static double frontJack(int key) { return backJack(key) + Scale::kFrontJackShift; }
  static double fourFootJack(int key) { return interpolate(Scale::kFourFootJack, key, Interpolation::linear); }
};

}  // namespace rellisk::presets
