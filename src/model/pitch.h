#pragma once
// Note names of strings (C#4, Ab3), their enharmonic twins, the spelling each key signature prefers,
// and the names of key signatures. Pure functions over names and registers; any thread, on data the
// caller owns.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/document.h"

namespace rellisk {

// A setting of the program, not of the document.
struct KeySignature {
  int32_t sharps = 0;  // -7 to 7; negative counts flats
  bool isMinor = false;
};

// A parsed note name: letter F C G D A E B, a run of sharps (+) or flats (-), and an octave (4 holds
// middle C and A4).
struct NoteName {
  char letter = 'C';
  int32_t accidentals = 0;
  int32_t octave = 4;
};

// Nothing unless the whole text is a note name. Octave numbers beyond the range of int32 do not parse.
std::optional<NoteName> parseNoteName(std::string_view text);
// Semitone of the letter above C (C 0 ... B 11) and its distance from C in fifths (F -1 ... B 5).
int letterSemitone(char letter);
int letterFifths(char letter);
// 12 × (octave + 1) + semitone + accidentals; may lie outside 0..127.
int64_t noteMidiKey(const NoteName& note);

// The other spelling of the same pitch class (C4 -> B#3, Db4 -> C#4), or nothing for names with two or
// more accidentals, natural D, G and A, and texts that are not note names.
std::optional<std::string> twinName(std::string_view name);

// The 18 spellings of the nine pitch classes with two names; the value is the spelling's bit number.
enum Spelling : int {
  kSpellC, kSpellBSharp, kSpellCSharp, kSpellDFlat, kSpellDSharp, kSpellEFlat, kSpellE, kSpellFFlat,
  kSpellF, kSpellESharp, kSpellFSharp, kSpellGFlat, kSpellGSharp, kSpellAFlat, kSpellASharp,
  kSpellBFlat, kSpellB, kSpellCFlat, kSpellingCount
};
// The spelling of the leading letters and accidentals of a string name (G#4 -> G#, Bb -> Bb), or -1
// when that run is not one of the 18 (D4, G##4). A name that is no note name may still have one: the
// run of "Bass 1" is B.
int spellingOf(std::string_view name);
// One bit per spelling: the nine spellings that a key signature of `sharps` prefers.
uint32_t spellingMask(int32_t sharps);
// The preferred spellings from C/B# to B/Cb, separated by spaces ("C C# Eb E F F# G# Bb B" for 0).
std::string spellingsText(int32_t sharps);

// "D major, 2♯", "C minor, 3♭", "A minor".
std::u16string keySignatureName(const KeySignature& key);

// Makes each string spelled as `sharps` prefers the one that sounds for its key; keys whose strings
// carry no preferred spelling keep their choice.
void applyKeySignature(Register& reg, int32_t sharps);

}  // namespace rellisk
