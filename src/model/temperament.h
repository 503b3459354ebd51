#pragma once
// The temperaments, the pitch of a note name in each, the pitch standard a register is tuned to, and
// Retune Register. Any thread, on data the caller owns.

#include <array>
#include <cstdint>
#include <string>

#include "model/document.h"

namespace rellisk {

// Indices as offered to the user and passed around; stored settings and documents hold them, so new
// temperaments only ever go at the end.
enum Temperament : int {
  kQuarterCommaMeantone = 0,
  kEqualTemperament = 1,
  kPythagorean = 2,
  kWerckmeisterIII = 3,
  kKirnbergerIII = 4,
  kVallotti = 5,
  kYoung1800 = 6,
  kSixthCommaMeantone = 7,
  kRameauOrdinaire = 8,
  kTemperamentCount = 9
};

// Empty for an index outside the table.
std::u16string temperamentName(int temperament);
// The twelve fifths in cents, from C-G round the circle to F-C. A regular temperament has twelve of one
// size, and its chain of fifths never closes: G# and Ab are different pitches. An index outside the
// table counts as equal temperament.
std::array<double, 12> temperamentFifths(int temperament);
// Whether the temperament gives every key one pitch (its fifths close the circle, as equal temperament
// and the circulating temperaments do), so that a split key's second string would only double the first.
bool temperamentHasOnePitchPerKey(int temperament);

// Cents of the note relative to A4: its stack of fifths from A brought into the octave nearest to the
// equal-tempered note.
double notePitchCents(char letter, int32_t accidentals, int32_t octave, int temperament);

// The A4 in Hz that the register's note-named strings are tuned to (the median over its A strings, or
// over all note-named strings when it has none); `keyboardA4` when no string tells.
double estimateA4(const Register& reg);

// The octaves between the register's keys and the names of its strings (1 for a 4' register whose
// string A5 answers key A4), kept through a retune; 0 when the keyboard pitch gives none.
double keyboardOctaves(const Register& reg);
// Sets the string's sounding frequency and, when it has a length and a gauge, the tension that gives it.
void setStringPitch(InstrumentString& string, double frequency);

// Tunes every note-named string to A4 = `a4` Hz in `temperament`, recomputing tensions, adds the second
// spellings of the black keys for the regular unequal temperaments (or removes them for those with one
// pitch per key),
// and applies the key signature of `sharps`. False only when memory runs out; the register is then
// unchanged.
bool retuneRegister(Register& reg, double a4, int temperament, int32_t sharps);

}  // namespace rellisk
