#pragma once
// The three temperaments, the pitch of a note name in each, the pitch standard a register is tuned to,
// and Retune Register. Any thread, on data the caller owns.

#include <cstdint>
#include <string>

#include "model/document.h"

namespace rellisk {

// Indices as offered to the user and passed around.
enum Temperament : int {
  kQuarterCommaMeantone = 0,
  kEqualTemperament = 1,
  kPythagorean = 2,
  kTemperamentCount = 3
};

// Empty for an index outside the table.
std::u16string temperamentName(int temperament);
// Size of the temperament's fifth in cents; an index outside the table counts as equal temperament.
double temperamentFifthCents(int temperament);

// Cents of the note relative to A4: its stack of fifths from A brought into the octave nearest to the
// equal-tempered note.
double notePitchCents(char letter, int32_t accidentals, int32_t octave, int temperament);

// The A4 in Hz that the register's note-named strings are tuned to (the median over its A strings, or
// over all note-named strings when it has none); `keyboardA4` when no string tells.
double estimateA4(const Register& reg);

// Tunes every note-named string to A4 = `a4` Hz in `temperament`, recomputing tensions, adds the second
// spellings of the black keys for the unequal temperaments (or removes them for equal temperament),
// and applies the key signature of `sharps`. False only when memory runs out; the register is then
// unchanged.
bool retuneRegister(Register& reg, double a4, int temperament, int32_t sharps);

}  // namespace rellisk
