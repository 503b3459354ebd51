#include "model/pitch.h"

#include <array>
#include <limits>

namespace rellisk {

namespace {

struct LetterInfo {
  char letter;
  int semitone;
  int fifths;  // from C along the line of fifths
};

constexpr std::array<LetterInfo, 7> kLetters{{
    {'C', 0, 0}, {'D', 2, 2}, {'E', 4, 4}, {'F', 5, -1}, {'G', 7, 1}, {'A', 9, 3}, {'B', 11, 5}}};

const LetterInfo* findLetter(char letter) {
  for (const LetterInfo& info : kLetters) {
    if (info.letter == letter) return &info;
  }
  return nullptr;
}

// Indexed by spelling bit; bits 2i and 2i + 1 are the two names of one pitch class, so each is the
// other's twin.
constexpr std::array<std::string_view, kSpellingCount> kSpellingNames{
    "C", "B#", "C#", "Db", "D#", "Eb", "E", "Fb", "F", "E#", "F#", "Gb", "G#", "Ab", "A#", "Bb", "B", "Cb"};

// Which name of each two-named pitch class a key signature uses: the sharp-side name from
// `sharpsFrom` sharps upward, the flat-side name below. Ordered C/B# to B/Cb.
struct SpellingChoice {
  int sharpSide;
  int flatSide;
  int sharpsFrom;
};

constexpr std::array<SpellingChoice, 9> kSpellingChoices{{
    {kSpellBSharp, kSpellC, 7},
    {kSpellCSharp, kSpellDFlat, -3},
    {kSpellDSharp, kSpellEFlat, 4},
    {kSpellE, kSpellFFlat, -6},
    {kSpellESharp, kSpellF, 6},
    {kSpellFSharp, kSpellGFlat, -4},
    {kSpellGSharp, kSpellAFlat, -2},
    {kSpellASharp, kSpellBFlat, 5},
    {kSpellB, kSpellCFlat, -5},
}};

int preferredSpelling(const SpellingChoice& choice, int32_t sharps) {
  return sharps >= choice.sharpsFrom ? choice.sharpSide : choice.flatSide;
}

int spellingIndex(std::string_view run) {
  for (int i = 0; i < kSpellingCount; ++i) {
    if (kSpellingNames[static_cast<size_t>(i)] == run) return i;
  }
  return -1;
}

// Tonics indexed by sharps + 7.
constexpr std::array<std::u16string_view, 15> kMajorTonics{
    u"C\u266D", u"G\u266D", u"D\u266D", u"A\u266D", u"E\u266D", u"B\u266D", u"F", u"C",
    u"G",       u"D",       u"A",       u"E",       u"B",       u"F\u266F", u"C\u266F"};
constexpr std::array<std::u16string_view, 15> kMinorTonics{
    u"A\u266D", u"E\u266D", u"B\u266D", u"F",       u"C",       u"G",       u"D",       u"A",
    u"E",       u"B",       u"F\u266F", u"C\u266F", u"G\u266F", u"D\u266F", u"A\u266F"};

std::u16string decimalText(int64_t value) {
  std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

int letterSemitone(char letter) {
  const LetterInfo* info = findLetter(letter);
  return info ? info->semitone : 0;
}

int letterFifths(char letter) {
  const LetterInfo* info = findLetter(letter);
  return info ? info->fifths : 0;
}

int64_t noteMidiKey(const NoteName& note) {
  return 12 * (int64_t{note.octave} + 1) + letterSemitone(note.letter) + note.accidentals;
}

std::optional<NoteName> parseNoteName(std::string_view text) {
  if (text.empty() || !findLetter(text[0])) return std::nullopt;
  NoteName note;
  note.letter = text[0];
  size_t i = 1;
  if (i < text.size() && (text[i] == '#' || text[i] == 'b')) {
    char sign = text[i];
    size_t start = i;
    while (i < text.size() && text[i] == sign) ++i;
    size_t run = i - start;
    if (run > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
    note.accidentals = sign == '#' ? static_cast<int32_t>(run) : -static_cast<int32_t>(run);
  }
  bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  if (i == text.size()) return std::nullopt;
  int64_t octave = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    octave = octave * 10 + (text[i] - '0');
    if (octave > int64_t{std::numeric_limits<int32_t>::max()}) return std::nullopt;
  }
  note.octave = static_cast<int32_t>(negative ? -octave : octave);
  return note;
}

std::optional<std::string> twinName(std::string_view name) {
  std::optional<NoteName> note = parseNoteName(name);
  if (!note || note->accidentals > 1 || note->accidentals < -1) return std::nullopt;
  std::string spelled(1, note->letter);
  if (note->accidentals != 0) spelled += note->accidentals > 0 ? '#' : 'b';
  int spelling = spellingIndex(spelled);
  if (spelling < 0) return std::nullopt;
  std::string_view twin = kSpellingNames[static_cast<size_t>(spelling ^ 1)];
  int twinAccidentals = twin.size() == 1 ? 0 : (twin[1] == '#' ? 1 : -1);
  // Same key, so the octave moves where the twin lies across the C boundary (C4 -> B#3).
  int64_t octave = (noteMidiKey(*note) - letterSemitone(twin[0]) - twinAccidentals) / 12 - 1;
  return std::string(twin) + std::to_string(octave);
}

int spellingOf(std::string_view name) {
  size_t run = name.find_first_not_of("ABCDEFG#b");
  return spellingIndex(name.substr(0, run));
}

uint32_t spellingMask(int32_t sharps) {
  uint32_t mask = 0;
  for (const SpellingChoice& choice : kSpellingChoices) mask |= 1u << preferredSpelling(choice, sharps);
  return mask;
}

std::string spellingsText(int32_t sharps) {
  std::string text;
  for (const SpellingChoice& choice : kSpellingChoices) {
    if (!text.empty()) text += ' ';
    text += kSpellingNames[static_cast<size_t>(preferredSpelling(choice, sharps))];
  }
  return text;
}

std::u16string keySignatureName(const KeySignature& key) {
  int64_t sharps = key.sharps;
  size_t index = static_cast<size_t>(sharps < -7 ? 0 : sharps > 7 ? 14 : sharps + 7);
  std::u16string name(key.isMinor ? kMinorTonics[index] : kMajorTonics[index]);
  name += key.isMinor ? u" minor" : u" major";
  if (sharps > 0) name += u", " + decimalText(sharps) + u"\u266F";
  if (sharps < 0) name += u", " + decimalText(-sharps) + u"\u266D";
  return name;
}

void applyKeySignature(Register& reg, int32_t sharps) {
  // Selecting string after string leaves each key with the last preferred string selected, so find
  // that one per key and select it once: linear in the string count.
  uint32_t mask = spellingMask(sharps);
  std::array<int, 128> chosen;
  chosen.fill(-1);
  for (size_t i = 0; i < reg.strings.size(); ++i) {
    int spelling = spellingOf(reg.strings[i].name.view());
    int key = stringKey(reg, reg.strings[i]);
    if (spelling >= 0 && (mask >> spelling & 1u) && key >= 0) chosen[static_cast<size_t>(key)] = static_cast<int>(i);
  }
  for (size_t i = 0; i < reg.strings.size(); ++i) {
    int key = stringKey(reg, reg.strings[i]);
    if (key >= 0 && chosen[static_cast<size_t>(key)] >= 0) {
      reg.strings[i].isActive = chosen[static_cast<size_t>(key)] == static_cast<int>(i);
    }
  }
}

}  // namespace rellisk
