#pragma once
// Builds the shipped presets from the scalings of scalings.h: one string per key and register, named by
// the note it sounds, tuned in the instrument's temperament, its tension the one that gives that pitch
// on its length, gauge and wire, plucked with the force that levelled_forces.h gives it (measured on the
// preset's soundboard, so that every key speaks at the common loudness), and the case curves of the
// default layout. Used by the make_presets
// program, which writes them to data/presets, and by the preset tests, which check that the shipped
// files are what these rules give today. Any thread; the curve fits go through the shared fit cache.
//
// Identifiers are derived from the names (file, register, string), so that building twice gives the
// same files and a regenerated preset differs from the old one only where its physics or rules did.

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/default_layout.h"
#include "model/document.h"
#include "model/material.h"
#include "model/pitch.h"
#include "model/temperament.h"
#include "levelled_forces.h"
#include "scalings.h"

namespace rellisk::presets {

struct RegisterRecipe {
  const char* name;
  std::array<bool, 3> keyboards;
  bool isFourFoot;  // sounds an octave above its keys, named by what it sounds
  double (*length)(int key);  // mm, rounded to whole millimetres as Fit Strings reads them
  double (*jack)(int key);    // mm from the nut, likewise
  std::span<const GaugeStep> gauges;
  int ironFromKey;  // brass below
};

struct PresetRecipe {
  const char* fileName;  // the presets menu shows it without its extension
  const char* soundboard;
  const char* description;  // shown by the New Document dialog in about four lines
  double a4;                // Hz
  int temperament;
  int lowKey;
  int highKey;
  bool hasSplitKeys;  // a second string for D#/Eb and G#/Ab in every octave
  std::vector<RegisterRecipe> registers;
};

// Back 8' and 4' on the lower manual (keyboard 1), front 8' on the upper (keyboard 2).
template <class Scale>
std::vector<RegisterRecipe> doubleRegisters() {
  using R = DoubleManual<Scale>;
  return {{"8' back (lower manual)", {true, false, false}, false, R::backLength, R::backJack,
           Scale::kEightFootGauges, Scale::kEightFootIronFrom},
          {"8' front (upper manual)", {false, true, false}, false, R::frontLength, R::frontJack,
           Scale::kEightFootGauges, Scale::kEightFootIronFrom},
          {"4' (lower manual)", {true, false, false}, true, R::fourFootLength, R::fourFootJack,
           Scale::kFourFootGauges, Scale::kFourFootIronFrom}};
}

// A string that levelled_forces.h does not know yet (a key added to a scaling since the presets were
// last levelled) is plucked at this force until they are levelled again.
inline constexpr double kUnlevelledForce = 1.0;  // N

// The force that levels a string of a preset, by the names of the file, register and string.
inline std::optional<double> levelledForce(std::string_view fileName, std::string_view registerName,
                                           std::string_view stringName) {
  for (const LevelledForce& entry : kLevelledForces) {
    if (entry.preset == fileName && entry.registerName == registerName && entry.stringName == stringName)
      return entry.force;
  }
  return std::nullopt;
}

inline std::vector<PresetRecipe> presetRecipes() {
  return {
      {"Flemish Double.voicing", "rellisk.antwerp",
       "Flemish double after Ruckers, Antwerp, enlarged to G1\u2013D6. Lower manual (keyboard 1): back 8' and "
       "4'; upper manual (keyboard 2): front 8', more nasal. To couple, add keyboard 1 to the front 8'. "
       "Quarter-comma meantone at A4 = 415 Hz: Sweelinck, Byrd, Frescobaldi, Froberger.",
       415, kQuarterCommaMeantone, Flemish::kLowKey, Flemish::kHighKey, false,
       doubleRegisters<Flemish>()},
      {"French Double.voicing", "rellisk.antwerp",
       "French double after Goermans and Taskin, Paris, 1760s, F1\u2013F6. Lower manual (keyboard 1): back 8' "
       "and 4'; upper manual (keyboard 2): front 8', the brighter choir. To couple, add keyboard 1 to the "
       "front 8'. Equal temperament, as Rameau urged, at A4 = 415 Hz: Couperin, Rameau, Royer, Duphly, Bach.",
       415, kEqualTemperament, French::kLowKey, French::kHighKey, false,
       doubleRegisters<French>()},
      {"Italian Single.voicing", "rellisk.neapolitan",
       "Italian single after a Neapolitan harpsichord of about 1620, C2\u2013C6, two brass 8' choirs on "
       "keyboard 1: both for fullness, one alone for colour. Quarter-comma meantone at A4 = 415 Hz with split "
       "keys: the key signature picks D# (4 or more sharps) or Eb, Ab (3 or more flats) or G#. Frescobaldi, "
       "Trabaci, Storace.",
       415, kQuarterCommaMeantone, italian::kLowKey, italian::kHighKey, true,
       {{"8' front", {true, false, false}, false, italian::longLength, italian::longJack, italian::kGauges,
         italian::kHighKey + 1},
        {"8' back", {true, false, false}, false, italian::secondLength, italian::secondJack, italian::kGauges,
         italian::kHighKey + 1}}},
  };
}

// A stable identifier from a text: two 64-bit FNV-1a hashes, marked as a name-based (version 8,
// RFC 4122 variant) UUID.
inline Uuid uuidFromName(std::string_view text) {
  auto fnv = [text](uint64_t hash) {
    for (unsigned char c : text) hash = (hash ^ c) * 0x100000001B3ull;
    return hash;
  };
  uint64_t halves[2] = {fnv(0xCBF29CE484222325ull), fnv(0x84222325CBF29CE4ull)};
  Uuid id;
  for (int i = 0; i < 16; ++i) id.bytes[i] = static_cast<uint8_t>(halves[i / 8] >> (8 * (7 - i % 8)));
  id.bytes[6] = static_cast<uint8_t>((id.bytes[6] & 0x0F) | 0x80);
  id.bytes[8] = static_cast<uint8_t>((id.bytes[8] & 0x3F) | 0x80);
  return id;
}

// The name of a key as the usual spelling of the black keys in meantone (C# Eb F# G# Bb) writes it.
inline std::string keyName(int key) {
  static constexpr std::array<const char*, 12> kNames{"C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B"};
  return std::string(kNames[static_cast<size_t>(key % 12)]) + std::to_string(key / 12 - 1);
}

// The pitch and tension of a string named by a note, as Retune Register sets them.
inline void tuneString(InstrumentString& string, double a4, int temperament) {
  std::optional<NoteName> note = parseNoteName(string.name.view());
  if (!note) return;
  string.frequency =
      a4 * std::exp2(notePitchCents(note->letter, note->accidentals, note->octave, temperament) / 1200.0);
  string.tension = tensionForFrequency(string.frequency, string.length, string.diameter, string.material);
}

inline Register buildRegister(const PresetRecipe& preset, const RegisterRecipe& recipe) {
  std::string prefix = std::string(preset.fileName) + "/" + recipe.name;
  Register reg;
  reg.id = uuidFromName(prefix);
  reg.name = recipe.name;
  reg.keyboards = recipe.keyboards;
  reg.keyboardA4 = preset.a4 * (recipe.isFourFoot ? 2 : 1);
  for (int key = preset.lowKey; key <= preset.highKey; ++key) {
    InstrumentString string;
    string.name = keyName(key + (recipe.isFourFoot ? 12 : 0));
    string.id = uuidFromName(prefix + "/" + std::string(string.name.view()));
    string.length = std::round(recipe.length(key));
    string.diameter = gaugeAt(recipe.gauges, key);
    string.material = key >= recipe.ironFromKey ? kIron : kBrass;
    string.jackDistance = std::round(recipe.jack(key));
    tuneString(string, preset.a4, preset.temperament);
    string.force = levelledForce(preset.fileName, recipe.name, string.name.view()).value_or(kUnlevelledForce);
    reg.strings.push_back(string);
    // The second string of a split key is a copy of the first under the other name, waiting for a key
    // signature that asks for it.
    int spelling = spellingOf(string.name.view());
    if (preset.hasSplitKeys && (spelling == kSpellEFlat || spelling == kSpellGSharp)) {
      InstrumentString twin = string;
      twin.name = twinName(string.name.view()).value_or("");
      twin.id = uuidFromName(prefix + "/" + std::string(twin.name.view()));
      twin.isActive = false;
      tuneString(twin, preset.a4, preset.temperament);
      twin.force = levelledForce(preset.fileName, recipe.name, twin.name.view()).value_or(kUnlevelledForce);
      reg.strings.push_back(twin);
    }
  }
  return reg;
}

struct BuiltPreset {
  std::string fileName;
  Document document;
};

// Nothing when memory runs out laying out the case.
inline std::optional<BuiltPreset> buildPreset(const PresetRecipe& recipe) {
  BuiltPreset built{recipe.fileName, Document{}};
  Document& document = built.document;
  document.description = recipe.description;
  document.soundboard = recipe.soundboard;
  for (const RegisterRecipe& reg : recipe.registers) document.registers.push_back(buildRegister(recipe, reg));
  if (!fillMissingCurves(document)) return std::nullopt;
  return built;
}

}  // namespace rellisk::presets
