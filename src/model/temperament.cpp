#include "model/temperament.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/material.h"
#include "model/pitch.h"

namespace rellisk {

namespace {

// How much a fifth is narrowed from the pure 3/2, in fractions of the two commas the authors counted
// in: the syntonic (81/80, four fifths against a pure third) and the Pythagorean (twelve pure fifths
// against seven octaves). Negative fractions widen it.
struct Tempering {
  double syntonic;
  double pythagorean;
};

constexpr Tempering kPure{0, 0};
constexpr Tempering kQuarterSyntonic{0.25, 0};
constexpr Tempering kQuarterPythagorean{0, 0.25};
constexpr Tempering kSixthPythagorean{0, 1.0 / 6};
constexpr Tempering kSixthSyntonic{1.0 / 6, 0};
constexpr Tempering kEqual{0, 1.0 / 12};
// The schisma, by which the Pythagorean comma exceeds the syntonic.
constexpr Tempering kSchisma{-1, 1};
// Rameau's two last fifths share what the seven meantone fifths took beyond the Pythagorean comma:
// each is wide by (7/4 syntonic - 1 Pythagorean) / 2.
constexpr Tempering kRameauWide{-7.0 / 8, 0.5};

enum class Spellings { kTwoPerBlackKey, kOnePerKey };

struct TemperamentInfo {
  std::u16string_view name;
  Spellings spellings;
  // C-G, G-D, D-A, A-E, E-B, B-F#, F#-C#, C#-G#, G#-Eb, Eb-Bb, Bb-F, F-C.
  std::array<Tempering, 12> fifths;
};

constexpr std::array<Tempering, 12> regular(Tempering t) { return {t, t, t, t, t, t, t, t, t, t, t, t}; }

// The circulating temperaments close the circle: their narrowings add up to one Pythagorean comma, so
// the twelve fifths make seven octaves and Ab is G#. A regular meantone never closes it.
constexpr std::array<TemperamentInfo, kTemperamentCount> kTemperaments{{
    // Four fifths a quarter of the syntonic comma narrow make a pure major third.
    {u"Quarter-Comma Meantone", Spellings::kTwoPerBlackKey, regular(kQuarterSyntonic)},
    {u"12-Tone Equal", Spellings::kOnePerKey, regular(kEqual)},
    {u"Pythagorean", Spellings::kTwoPerBlackKey, regular(kPure)},
    // Andreas Werckmeister, Musicalische Temperatur (1691), his third temperament: C-G, G-D, D-A and
    // B-F# a quarter of the Pythagorean comma narrow, the other eight pure.
    {u"Werckmeister III", Spellings::kOnePerKey,
     {kQuarterPythagorean, kQuarterPythagorean, kQuarterPythagorean, kPure, kPure, kQuarterPythagorean, kPure,
      kPure, kPure, kPure, kPure, kPure}},
    // Johann Philipp Kirnberger, letter to Forkel (1779), later Kirnberger III: C-G-D-A-E a quarter of
    // the syntonic comma narrow (C-E pure), F#-C# a schisma narrow, the rest pure.
    {u"Kirnberger III", Spellings::kOnePerKey,
     {kQuarterSyntonic, kQuarterSyntonic, kQuarterSyntonic, kQuarterSyntonic, kPure, kPure, kSchisma, kPure, kPure,
      kPure, kPure, kPure}},
    // Francescantonio Vallotti, Della scienza teorica e pratica della moderna musica (1779): the six
    // fifths F-C-G-D-A-E-B a sixth of the Pythagorean comma narrow, the six others pure.
    {u"Vallotti", Spellings::kOnePerKey,
     {kSixthPythagorean, kSixthPythagorean, kSixthPythagorean, kSixthPythagorean, kSixthPythagorean, kPure, kPure,
      kPure, kPure, kPure, kPure, kSixthPythagorean}},
    // Thomas Young, Outlines of experiments and inquiries respecting sound and light (Philosophical
    // Transactions, 1800), his second temperament: C-G-D-A-E-B-F# a sixth of the Pythagorean comma
    // narrow, the other six pure.
    {u"Young (1800)", Spellings::kOnePerKey,
     {kSixthPythagorean, kSixthPythagorean, kSixthPythagorean, kSixthPythagorean, kSixthPythagorean,
      kSixthPythagorean, kPure, kPure, kPure, kPure, kPure, kPure}},
    // Every fifth a sixth of the syntonic comma narrow: thirds a little wide, a milder diesis between G#
    // and Ab than quarter-comma's. The regular meantone Sorge (1748) said Gottfried Silbermann tuned.
    {u"Sixth-Comma Meantone", Spellings::kTwoPerBlackKey, regular(kSixthSyntonic)},
    // Jean-Philippe Rameau, Nouveau système de musique théorique (1726), ch. 24, the temperament
    // "ordinaire": seven fifths from C to C# a quarter of the syntonic comma narrow, then from C#-G# on
    // the fifths made more just, and the last two wider than pure to meet C again. Rameau gives no
    // figures; we make the three after C# pure and the two last equally wide. Though it starts as
    // meantone, it closes the circle: Ab is reached from C# as G#, so a key has one pitch and no second
    // spelling, as in equal temperament.
    {u"Rameau (Ordinaire)", Spellings::kOnePerKey,
     {kQuarterSyntonic, kQuarterSyntonic, kQuarterSyntonic, kQuarterSyntonic, kQuarterSyntonic, kQuarterSyntonic,
      kQuarterSyntonic, kPure, kPure, kPure, kRameauWide, kRameauWide}},
}};

bool isTemperament(int temperament) { return temperament >= 0 && temperament < kTemperamentCount; }

double semitonesFromA4(const NoteName& note) { return static_cast<double>(noteMidiKey(note) - 69); }

using NameSet = std::unordered_set<std::string_view>;

// Names are looked up in sets so that retuning stays linear in the string count.
NameSet namesOf(const std::vector<InstrumentString>& strings) {
  NameSet names;
  names.reserve(strings.size());
  for (const InstrumentString& string : strings) names.insert(string.name.view());
  return names;
}

// A temperament of one pitch per key needs one string per key: drop the second spellings whose twin is
// present, and let the twin sound.
std::vector<InstrumentString> withoutSecondSpellings(const std::vector<InstrumentString>& strings) {
  uint32_t kept = spellingMask(0);
  NameSet present = namesOf(strings);
  std::vector<bool> removed(strings.size(), false);
  NameSet removedNames;
  for (size_t i = 0; i < strings.size(); ++i) {
    int spelling = spellingOf(strings[i].name.view());
    if (spelling >= 0 && (kept >> spelling & 1u)) continue;
    std::optional<std::string> twin = twinName(strings[i].name.view());
    removed[i] = twin && present.count(*twin) > 0;
    if (removed[i]) removedNames.insert(strings[i].name.view());
  }
  std::vector<InstrumentString> result;
  result.reserve(strings.size());
  for (size_t i = 0; i < strings.size(); ++i) {
    if (removed[i]) continue;
    result.push_back(strings[i]);
    std::optional<std::string> twin = twinName(strings[i].name.view());
    if (twin && removedNames.count(*twin) > 0) result.back().isActive = true;
  }
  return result;
}

// Regular unequal temperaments give each black key two pitches: add the missing spelling, silent until a
// key signature chooses it.
std::vector<InstrumentString> withSecondSpellings(const std::vector<InstrumentString>& strings) {
  std::vector<InstrumentString> result;
  result.reserve(strings.size() * 2);
  std::vector<std::string> added;  // owns the names of the new strings for the set below
  added.reserve(strings.size());
  NameSet present = namesOf(strings);
  for (const InstrumentString& string : strings) {
    result.push_back(string);
    std::optional<std::string> twin = twinName(string.name.view());
    if (!twin || present.count(*twin) > 0) continue;
    InstrumentString copy = string;
    copy.id = newUuid();
    copy.name.set(*twin);
    copy.isActive = false;
    result.push_back(copy);
    added.push_back(std::move(*twin));
    present.insert(added.back());
  }
  return result;
}

}  // namespace

std::u16string temperamentName(int temperament) {
  return isTemperament(temperament) ? std::u16string(kTemperaments[static_cast<size_t>(temperament)].name)
                                    : std::u16string();
}

std::array<double, 12> temperamentFifths(int temperament) {
  const double pure = 1200 * std::log2(1.5);
  const double syntonic = 1200 * std::log2(81.0 / 80);
  const double pythagorean = 1200 * (12 * std::log2(1.5) - 7);
  const TemperamentInfo& info = kTemperaments[static_cast<size_t>(isTemperament(temperament) ? temperament
                                                                                             : kEqualTemperament)];
  std::array<double, 12> cents{};
  for (size_t i = 0; i < 12; ++i) {
    cents[i] = pure - info.fifths[i].syntonic * syntonic - info.fifths[i].pythagorean * pythagorean;
  }
  return cents;
}

bool temperamentHasOnePitchPerKey(int temperament) {
  return !isTemperament(temperament) ||
         kTemperaments[static_cast<size_t>(temperament)].spellings == Spellings::kOnePerKey;
}

double notePitchCents(char letter, int32_t accidentals, int32_t octave, int temperament) {
  std::array<double, 12> fifths = temperamentFifths(temperament);
  // Stack the fifths from C along the circle, whole turns at once (a name may carry many accidentals).
  auto stacked = [&](int64_t fifthsFromC) {
    int64_t turns = fifthsFromC >= 0 ? fifthsFromC / 12 : -((11 - fifthsFromC) / 12);
    double cents = 0;
    for (int64_t i = 0; i < fifthsFromC - 12 * turns; ++i) cents += fifths[static_cast<size_t>(i)];
    double turn = 0;
    for (double fifth : fifths) turn += fifth;
    return static_cast<double>(turns) * turn + cents;
  };
  double fromA = stacked(7 * int64_t{accidentals} + letterFifths(letter)) - stacked(3);
  double equal = 100.0 * semitonesFromA4(NoteName{letter, accidentals, octave});
  return fromA + 1200.0 * std::round((equal - fromA) / 1200.0);
}

double estimateA4(const Register& reg) {
  std::vector<double> fromA;
  std::vector<double> fromAll;
  for (const InstrumentString& string : reg.strings) {
    std::optional<NoteName> note = parseNoteName(string.name.view());
    if (!note || !(string.frequency > 0)) continue;
    double equivalent = string.frequency / std::exp2(semitonesFromA4(*note) / 12.0);
    if (note->letter == 'A' && note->accidentals == 0) fromA.push_back(equivalent);
    fromAll.push_back(equivalent);
  }
  std::vector<double>& values = fromA.empty() ? fromAll : fromA;
  if (values.empty()) return reg.keyboardA4;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double keyboardOctaves(const Register& reg) {
  // A register whose keyboard pitch gives no octave (zero, negative) keeps none.
  double ratio = reg.keyboardA4 / estimateA4(reg);
  return std::isfinite(ratio) && ratio > 0 ? std::round(std::log2(ratio)) : 0.0;
}

void setStringPitch(InstrumentString& string, double frequency) {
  string.frequency = frequency;
  if (string.length > 0 && string.diameter > 0) {
    string.tension = tensionForFrequency(string.frequency, string.length, string.diameter, string.material);
  }
}

bool retuneRegister(Register& reg, double a4, int temperament, int32_t sharps) {
  if (!isTemperament(temperament)) temperament = kEqualTemperament;
  try {
    double octaves = keyboardOctaves(reg);
    std::vector<InstrumentString> strings = temperamentHasOnePitchPerKey(temperament)
                                                ? withoutSecondSpellings(reg.strings)
                                                : withSecondSpellings(reg.strings);
    for (InstrumentString& string : strings) {
      std::optional<NoteName> note = parseNoteName(string.name.view());
      if (!note) continue;
      // Names are sounding pitches, so the new standard applies as it stands.
      setStringPitch(string, a4 * std::exp2(notePitchCents(note->letter, note->accidentals, note->octave,
                                                           temperament) / 1200.0));
    }
    reg.strings.swap(strings);
    reg.keyboardA4 = std::exp2(octaves) * a4;
  } catch (const std::bad_alloc&) {
    return false;
  }
  applyKeySignature(reg, sharps);
  return true;
}

}  // namespace rellisk
