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

struct TemperamentInfo {
  std::u16string_view name;
  double fifthCents;
};

// Meantone tempers the fifth by a quarter of the syntonic comma so that four fifths make a pure major
// third (1200 × log2(5) / 4); Pythagorean keeps it pure (1200 × log2(3/2)).
constexpr std::array<TemperamentInfo, kTemperamentCount> kTemperaments{{
    {u"Quarter-Comma Meantone", 696.5784284662086},
    {u"12-Tone Equal", 700.0},
    {u"Pythagorean", 701.9550008653874},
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

// Equal temperament needs one string per key: drop the second spellings whose twin is present, and
// let the twin sound.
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

// Unequal temperaments give each black key two pitches: add the missing spelling, silent until a key
// signature chooses it.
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

double temperamentFifthCents(int temperament) {
  return kTemperaments[static_cast<size_t>(isTemperament(temperament) ? temperament : kEqualTemperament)]
      .fifthCents;
}

double notePitchCents(char letter, int32_t accidentals, int32_t octave, int temperament) {
  double fifthsFromA = 7.0 * accidentals + letterFifths(letter) - 3;
  double stacked = fifthsFromA * temperamentFifthCents(temperament);
  double equal = 100.0 * semitonesFromA4(NoteName{letter, accidentals, octave});
  return stacked + 1200.0 * std::round((equal - stacked) / 1200.0);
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

bool retuneRegister(Register& reg, double a4, int temperament, int32_t sharps) {
  if (!isTemperament(temperament)) temperament = kEqualTemperament;
  try {
    // Keep the octave between keys and names (a 4' register plays a string named A5 from key A4). A
    // register whose keyboard pitch gives no octave (zero, negative) keeps none.
    double ratio = reg.keyboardA4 / estimateA4(reg);
    double octaves = std::isfinite(ratio) && ratio > 0 ? std::round(std::log2(ratio)) : 0.0;
    std::vector<InstrumentString> strings = temperament == kEqualTemperament
                                                ? withoutSecondSpellings(reg.strings)
                                                : withSecondSpellings(reg.strings);
    for (InstrumentString& string : strings) {
      std::optional<NoteName> note = parseNoteName(string.name.view());
      if (!note) continue;
      // Names are sounding pitches, so the new standard applies as it stands.
      string.frequency = a4 * std::exp2(notePitchCents(note->letter, note->accidentals, note->octave,
                                                       temperament) / 1200.0);
      if (string.length > 0 && string.diameter > 0) {
        string.tension = tensionForFrequency(string.frequency, string.length, string.diameter,
                                             string.material);
      }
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
