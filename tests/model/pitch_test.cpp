#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "model/document.h"
#include "model/material.h"
#include "model/pitch.h"
#include "model/temperament.h"

namespace rellisk {
namespace {

// ---- note names ----

TEST(NoteNames, ParseAcceptsTheGrammarAndNothingElse) {
  struct Case {
    const char* text;
    char letter;
    int accidentals;
    int octave;
  };
  for (const Case& c : {Case{"C#4", 'C', 1, 4}, Case{"Bbb3", 'B', -2, 3}, Case{"F-1", 'F', 0, -1},
                        Case{"B#10", 'B', 1, 10}, Case{"G####0", 'G', 4, 0}, Case{"A4", 'A', 0, 4}}) {
    std::optional<NoteName> note = parseNoteName(c.text);
    ASSERT_TRUE(note) << c.text;
    EXPECT_EQ(note->letter, c.letter) << c.text;
    EXPECT_EQ(note->accidentals, c.accidentals) << c.text;
    EXPECT_EQ(note->octave, c.octave) << c.text;
  }
  for (const char* text : {"c4", "C#b4", "C", "C4 ", " C4", "H4", "", "C-", "C+4", "C4b", "Cb", "C99999999999"}) {
    EXPECT_FALSE(parseNoteName(text)) << '"' << text << '"';
  }
}

TEST(NoteNames, MidiKeyOfANameCountsOctavesFromMinusOne) {
  EXPECT_EQ(noteMidiKey(*parseNoteName("C4")), 60);
  EXPECT_EQ(noteMidiKey(*parseNoteName("A4")), 69);
  EXPECT_EQ(noteMidiKey(*parseNoteName("Cb4")), 59);
  EXPECT_EQ(noteMidiKey(*parseNoteName("B#3")), 60);
  EXPECT_EQ(noteMidiKey(*parseNoteName("C-1")), 0);
}

TEST(NoteNames, TwinsSwapSpellingAndCrossTheOctaveAtC) {
  struct Case {
    const char* name;
    const char* twin;
  };
  for (const Case& c : {Case{"C4", "B#3"}, Case{"B#3", "C4"}, Case{"Cb4", "B3"}, Case{"B3", "Cb4"},
                        Case{"E4", "Fb4"}, Case{"Fb4", "E4"}, Case{"F2", "E#2"}, Case{"E#2", "F2"},
                        Case{"Db4", "C#4"}, Case{"G#5", "Ab5"}, Case{"Bb-1", "A#-1"}, Case{"C0", "B#-1"}}) {
    EXPECT_EQ(twinName(c.name).value_or("none"), c.twin) << c.name;
  }
  for (const char* name : {"D4", "G3", "A4", "C##4", "Dbb4", "Bass 1", "c4"}) {
    EXPECT_FALSE(twinName(name)) << name;
  }
}

TEST(NoteNames, EveryTwinSoundsTheSameKeyAndTwinsBack) {
  for (const char* letters : {"C", "C#", "Db", "D#", "Eb", "E", "Fb", "F", "E#", "F#", "Gb", "G#", "Ab",
                              "A#", "Bb", "B", "Cb", "B#"}) {
    for (int octave = -1; octave <= 9; ++octave) {
      std::string name = letters + std::to_string(octave);
      std::optional<std::string> twin = twinName(name);
      ASSERT_TRUE(twin) << name;
      EXPECT_EQ(noteMidiKey(*parseNoteName(*twin)), noteMidiKey(*parseNoteName(name))) << name;
      EXPECT_EQ(twinName(*twin).value_or(""), name) << name;
    }
  }
}

TEST(Spellings, SpellingIsTheLeadingRunOfLettersAndAccidentals) {
  EXPECT_EQ(spellingOf("G#4"), kSpellGSharp);
  EXPECT_EQ(spellingOf("Bb"), kSpellBFlat);
  EXPECT_EQ(spellingOf("B#3"), kSpellBSharp);
  EXPECT_EQ(spellingOf("Cb"), kSpellCFlat);
  EXPECT_EQ(spellingOf("D4"), -1);
  EXPECT_EQ(spellingOf("G##4"), -1);
  EXPECT_EQ(spellingOf("Ab3 back"), kSpellAFlat);
  EXPECT_EQ(spellingOf("Bass 1"), kSpellB);  // the run stops at the a
  EXPECT_EQ(spellingOf(""), -1);
}

TEST(Spellings, PreferredSpellingsFollowTheKeySignature) {
  struct Case {
    int sharps;
    const char* text;
  };
  // The rows of the table of preferred spellings, written out by hand.
  const Case cases[] = {
      {-9, "C Db Eb Fb F Gb Ab Bb Cb"}, {-7, "C Db Eb Fb F Gb Ab Bb Cb"}, {-6, "C Db Eb E F Gb Ab Bb Cb"},
      {-5, "C Db Eb E F Gb Ab Bb B"},   {-4, "C Db Eb E F F# Ab Bb B"},   {-3, "C C# Eb E F F# Ab Bb B"},
      {-2, "C C# Eb E F F# G# Bb B"},   {0, "C C# Eb E F F# G# Bb B"},    {3, "C C# Eb E F F# G# Bb B"},
      {4, "C C# D# E F F# G# Bb B"},    {5, "C C# D# E F F# G# A# B"},    {6, "C C# D# E E# F# G# A# B"},
      {7, "B# C# D# E E# F# G# A# B"},  {12, "B# C# D# E E# F# G# A# B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spellingsText(c.sharps), c.text) << c.sharps;
    uint32_t expected = 0;
    std::string text = c.text;
    for (size_t start = 0; start < text.size();) {
      size_t end = std::min(text.find(' ', start), text.size());
      expected |= 1u << spellingOf(text.substr(start, end - start));
      start = end + 1;
    }
    EXPECT_EQ(spellingMask(c.sharps), expected) << c.sharps;
  }
}

TEST(KeySignatures, NamesGiveTonicModeAndCount) {
  struct Case {
    int sharps;
    bool isMinor;
    std::u16string name;
  };
  for (const Case& c : {Case{0, false, u"C major"}, Case{0, true, u"A minor"}, Case{2, false, u"D major, 2♯"},
                        Case{-3, true, u"C minor, 3♭"}, Case{-3, false, u"E♭ major, 3♭"},
                        Case{7, true, u"A♯ minor, 7♯"}, Case{9, false, u"C♯ major, 9♯"},
                        Case{-8, true, u"A♭ minor, 8♭"}}) {
    EXPECT_TRUE(keySignatureName({c.sharps, c.isMinor}) == c.name) << c.sharps << ' ' << c.isMinor;
  }
}

InstrumentString noteString(const char* name, double frequency) {
  InstrumentString s;
  s.id = newUuid();
  s.name.set(name);
  s.frequency = frequency;
  return s;
}

std::string soundingName(const Register& reg) {
  std::vector<bool> sounding = soundingStrings(reg);
  std::string names;
  for (size_t i = 0; i < sounding.size(); ++i) {
    if (sounding[i]) names += std::string(names.empty() ? "" : " ") + std::string(reg.strings[i].name.view());
  }
  return names;
}

TEST(KeySignatures, ApplyingOneChoosesItsSpellingOnSharedKeys) {
  Register reg;
  reg.strings = {noteString("F4", 349.2), noteString("G#4", 388.5), noteString("Ab4", 397.9)};
  applyKeySignature(reg, -3);
  EXPECT_EQ(soundingName(reg), "F4 Ab4");
  applyKeySignature(reg, 0);
  EXPECT_EQ(soundingName(reg), "F4 G#4");
  // A key whose strings carry no preferred spelling keeps its choice.
  reg.strings = {noteString("D4", 277), noteString("D4 back", 277)};
  reg.strings[0].isActive = false;
  applyKeySignature(reg, 0);
  EXPECT_EQ(soundingName(reg), "D4 back");
}

// ---- temperaments ----

double centsOf(const char* name, int temperament) {
  NoteName note = *parseNoteName(name);
  return notePitchCents(note.letter, note.accidentals, note.octave, temperament);
}

double hertz(double a4, double cents) { return a4 * std::exp2(cents / 1200); }

TEST(Temperaments, NamesAndFifths) {
  // Stored settings and documents hold these indices.
  const char16_t* names[] = {u"Quarter-Comma Meantone", u"12-Tone Equal",  u"Pythagorean",
                             u"Werckmeister III",       u"Kirnberger III", u"Vallotti",
                             u"Young (1800)",           u"Sixth-Comma Meantone", u"Rameau (Ordinaire)"};
  for (int t = 0; t < kTemperamentCount; ++t) EXPECT_TRUE(temperamentName(t) == names[t]) << t;
  EXPECT_TRUE(temperamentName(kTemperamentCount).empty());
  EXPECT_TRUE(temperamentName(-1).empty());
  for (double fifth : temperamentFifths(kQuarterCommaMeantone)) EXPECT_NEAR(fifth, 1200 * std::log2(5.0) / 4, 1e-9);
  for (double fifth : temperamentFifths(kPythagorean)) EXPECT_NEAR(fifth, 1200 * std::log2(1.5), 1e-9);
  for (double fifth : temperamentFifths(kEqualTemperament)) EXPECT_NEAR(fifth, 700, 1e-9);
}

// The published tables, in cents above C for C C# D Eb E F F# G G# A Bb B, to the precision given.
struct PublishedTable {
  int temperament;
  const char* source;
  double cents[12];
};
const PublishedTable kPublishedTables[] = {
    {kWerckmeisterIII, "Werckmeister III: Musicalische Temperatur (1691), its standard cents table",
     {0, 90.225, 192.180, 294.135, 390.225, 498.045, 588.270, 696.090, 792.180, 888.270, 996.090, 1092.180}},
    {kKirnbergerIII, "Kirnberger III: letter to Forkel (1779), its standard cents table",
     {0, 90.225, 193.157, 294.135, 386.314, 498.045, 590.224, 696.578, 792.180, 889.735, 996.090, 1088.269}},
    {kVallotti, "Vallotti: Della scienza teorica e pratica (1779), its standard cents table",
     {0, 94.135, 196.090, 298.045, 392.180, 501.955, 592.180, 698.045, 796.090, 894.135, 1000.000, 1090.225}},
    {kYoung1800, "Young: Philosophical Transactions 90 (1800), second temperament, its standard cents table",
     {0, 90.225, 196.090, 294.135, 392.180, 498.045, 588.270, 698.045, 792.180, 894.135, 996.090, 1090.225}},
    {kSixthCommaMeantone, "sixth-comma meantone as commonly tabulated, to a tenth of a cent",
     {0, 88.6, 196.7, 304.9, 393.5, 501.6, 590.2, 698.4, 787.0, 895.1, 1003.3, 1091.9}},
    // Rameau gave no figures: this is the reading the temperament takes (the seven fifths C to C# a
    // quarter comma narrow, C#-G#, G#-Eb and Eb-Bb pure, Bb-F and F-C equally wide), worked by hand.
    {kRameauOrdinaire, "Rameau, Nouveau système (1726), ch. 24, as read here",
     {0, 76.049, 193.157, 279.959, 386.314, 490.957, 579.471, 696.578, 778.004, 889.735, 981.914, 1082.892}},
};

TEST(Temperaments, PitchesMatchTheirPublishedTables) {
  const char* keys[] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B"};
  for (const PublishedTable& table : kPublishedTables) {
    SCOPED_TRACE(table.source);
    double largest = 0;
    for (int octave : {1, 4, 6}) {
      double c = centsOf(("C" + std::to_string(octave)).c_str(), table.temperament);
      for (int i = 0; i < 12; ++i) {
        double above = centsOf((keys[i] + std::to_string(octave)).c_str(), table.temperament) - c;
        EXPECT_NEAR(above, table.cents[i], 0.1) << keys[i] << octave;
        largest = std::max(largest, std::abs(above - table.cents[i]));
      }
    }
    std::u16string name = temperamentName(table.temperament);
    std::printf("%-22s largest deviation from its table: %.4f cent\n", std::string(name.begin(), name.end()).c_str(),
                largest);
  }
}

TEST(Temperaments, CirculatingOnesCloseTheCircleAndRegularOnesSplitTheBlackKeys) {
  for (int t = 0; t < kTemperamentCount; ++t) {
    std::array<double, 12> fifths = temperamentFifths(t);
    double sum = 0;
    for (double fifth : fifths) sum += fifth;
    bool regular = std::all_of(fifths.begin(), fifths.end(), [&](double f) { return std::abs(f - fifths[0]) < 1e-9; });
    if (temperamentHasOnePitchPerKey(t)) {
      EXPECT_NEAR(sum, 8400, 1e-9) << t;  // exactly seven octaves
      // Every spelling of a key is one pitch, across the octave boundary too.
      for (auto [a, b] : {std::pair{"G#4", "Ab4"}, {"C#3", "Db3"}, {"B#3", "C4"}, {"E#5", "F5"}, {"Cb2", "B1"},
                          {"D#4", "Eb4"}, {"F##4", "G4"}, {"Abbb4", "F#4"}}) {
        EXPECT_NEAR(centsOf(a, t), centsOf(b, t), 1e-9) << t << ' ' << a << ' ' << b;
      }
    } else {
      EXPECT_TRUE(regular) << t;
      EXPECT_GT(std::abs(sum - 8400), 10) << t;  // the wolf, were the circle closed
      EXPECT_GT(std::abs(centsOf("G#4", t) - centsOf("Ab4", t)), 10) << t;
    }
  }
}

TEST(Temperaments, PitchesOfMiddleCAtBaroquePitch) {
  EXPECT_NEAR(centsOf("C4", kQuarterCommaMeantone), -889.74, 0.005);
  EXPECT_NEAR(hertz(415, centsOf("C4", kQuarterCommaMeantone)), 248.23, 0.005);
  EXPECT_NEAR(hertz(415, centsOf("C4", kEqualTemperament)), 246.76, 0.005);
  EXPECT_NEAR(centsOf("C4", kPythagorean), -905.87, 0.005);
  EXPECT_NEAR(hertz(415, centsOf("C4", kPythagorean)), 245.93, 0.005);
}

TEST(Temperaments, IntervalsHaveTheirDefiningRatios) {
  double pureThird = 1200 * std::log2(5.0 / 4);
  double pureFifth = 1200 * std::log2(3.0 / 2);
  // Meantone: pure major thirds; G#4 lies 41 cents (a lesser diesis, 128/125 tempered) below Ab4.
  EXPECT_NEAR(centsOf("E4", 0) - centsOf("C4", 0), pureThird, 1e-9);
  EXPECT_NEAR(centsOf("F#3", 0) - centsOf("D3", 0), pureThird, 1e-9);
  EXPECT_NEAR(centsOf("Ab4", 0) - centsOf("G#4", 0), 1200 - 3 * pureThird, 1e-9);
  EXPECT_NEAR(centsOf("Ab4", 0) - centsOf("G#4", 0), 41.06, 0.01);
  // Pythagorean: pure fifths, D4 a fifth below A4.
  EXPECT_NEAR(centsOf("A4", 2) - centsOf("D4", 2), pureFifth, 1e-9);
  EXPECT_NEAR(centsOf("E5", 2) - centsOf("A4", 2), pureFifth, 1e-9);
  // Equal temperament: every spelling of a key lands on the equal-tempered note.
  for (const char* name : {"C4", "B#3", "Db4", "C#4", "Fb-1", "G#9", "A4", "Bb2", "E#7"}) {
    double semitones = static_cast<double>(noteMidiKey(*parseNoteName(name)) - 69);
    EXPECT_NEAR(centsOf(name, kEqualTemperament), 100 * semitones, 1e-9) << name;
  }
  // Every temperament keeps each note within half an octave of its equal-tempered place.
  for (int t = 0; t < kTemperamentCount; ++t) {
    for (const char* name : {"C-1", "Cb4", "B#3", "Gb8", "F#2", "A0"}) {
      double equal = 100.0 * static_cast<double>(noteMidiKey(*parseNoteName(name)) - 69);
      EXPECT_LE(std::abs(centsOf(name, t) - equal), 600) << name << ' ' << t;
    }
  }
}

TEST(Temperaments, EstimatedA4IsTheMedianOverTheAStrings) {
  Register reg;
  reg.keyboardA4 = 392;
  EXPECT_EQ(estimateA4(reg), 392);
  reg.strings = {noteString("A3", 207.5), noteString("A4", 415), noteString("C4", 262)};
  EXPECT_DOUBLE_EQ(estimateA4(reg), 415);  // the upper of the two middle values
  reg.strings = {noteString("C4", 246.76), noteString("Bass 1", 50), noteString("D4", 0)};
  EXPECT_NEAR(estimateA4(reg), 415, 0.01);
  reg.strings = {noteString("A2", 110), noteString("A3", 220), noteString("A4", 880)};
  EXPECT_DOUBLE_EQ(estimateA4(reg), 440);
}

// A register of C4, C#4 and D4 in equal temperament at 415 Hz, with real wire.
Register chromaticRegister() {
  Register reg;
  reg.name.set("8' front");
  reg.keyboardA4 = 415;
  for (const char* name : {"C4", "C#4", "D4"}) {
    InstrumentString s = noteString(name, hertz(415, centsOf(name, kEqualTemperament)));
    s.length = 540;
    s.diameter = 0.3;
    s.material = kIron;
    s.tension = tensionForFrequency(s.frequency, s.length, s.diameter, s.material);
    reg.strings.push_back(s);
  }
  return reg;
}

std::string names(const Register& reg) {
  std::string text;
  for (const InstrumentString& s : reg.strings) {
    text += std::string(text.empty() ? "" : " ") + std::string(s.name.view()) + (s.isActive ? "" : "-");
  }
  return text;
}

TEST(Retune, MeantoneAddsSecondSpellingsAndEqualRemovesThem) {
  Register reg = chromaticRegister();
  ASSERT_TRUE(retuneRegister(reg, 415, kQuarterCommaMeantone, 0));
  EXPECT_EQ(names(reg), "C4 B#3- C#4 Db4- D4");
  std::set<std::string> ids;
  for (const InstrumentString& s : reg.strings) ids.insert(uuidToText(s.id));
  EXPECT_EQ(ids.size(), 5u);
  for (const InstrumentString& s : reg.strings) {
    NoteName note = *parseNoteName(s.name.view());
    EXPECT_NEAR(s.frequency, hertz(415, notePitchCents(note.letter, note.accidentals, note.octave, 0)), 1e-9);
    EXPECT_NEAR(stringFrequency(s.length, s.tension, s.diameter, s.material), s.frequency, 1e-6) << s.name.c_str();
  }
  EXPECT_NEAR(reg.strings[0].frequency, 248.23, 0.005);

  // Running it again adds nothing: both spellings are there.
  ASSERT_TRUE(retuneRegister(reg, 415, kPythagorean, 0));
  EXPECT_EQ(names(reg), "C4 B#3- C#4 Db4- D4");

  // Four flats prefer Db; the key signature is applied after the retune.
  ASSERT_TRUE(retuneRegister(reg, 415, kQuarterCommaMeantone, -4));
  EXPECT_EQ(names(reg), "C4 B#3- C#4- Db4 D4");

  ASSERT_TRUE(retuneRegister(reg, 440, kEqualTemperament, 0));
  EXPECT_EQ(names(reg), "C4 C#4 D4");
  EXPECT_NEAR(reg.strings[0].frequency, 261.626, 0.001);
  EXPECT_DOUBLE_EQ(reg.keyboardA4, 440);
}

TEST(Retune, EveryTemperamentSplitsTheBlackKeysOnlyWhenItsSpellingsDiffer) {
  for (int t = 0; t < kTemperamentCount; ++t) {
    Register reg = chromaticRegister();
    ASSERT_TRUE(retuneRegister(reg, 415, kQuarterCommaMeantone, 0));  // both spellings present
    ASSERT_TRUE(retuneRegister(reg, 415, t, -4));
    bool split = t == kQuarterCommaMeantone || t == kPythagorean || t == kSixthCommaMeantone;
    EXPECT_EQ(names(reg), split ? "C4 B#3- C#4- Db4 D4" : "C4 C#4 D4") << t;
    for (const InstrumentString& s : reg.strings) {
      EXPECT_NEAR(s.frequency, hertz(415, centsOf(s.name.c_str(), t)), 1e-9) << t << s.name.c_str();
      EXPECT_NEAR(stringFrequency(s.length, s.tension, s.diameter, s.material), s.frequency, 1e-6) << t;
    }
  }
}

TEST(Retune, EqualTemperamentKeepsALoneSecondSpelling) {
  Register reg = chromaticRegister();
  reg.strings[1].name.set("Db4");
  ASSERT_TRUE(retuneRegister(reg, 415, kEqualTemperament, 0));
  EXPECT_EQ(names(reg), "C4 Db4 D4");
}

TEST(Retune, KeepsTheOctaveBetweenKeysAndNames) {
  Register reg = chromaticRegister();
  reg.keyboardA4 = 830;  // a 4' register: its strings sound an octave above the keys
  ASSERT_TRUE(retuneRegister(reg, 440, kEqualTemperament, 0));
  EXPECT_DOUBLE_EQ(reg.keyboardA4, 880);
  EXPECT_NEAR(reg.strings[0].frequency, 261.626, 0.001);  // names are sounding pitches
}

TEST(Retune, LeavesStringsWithoutANoteNameAlone) {
  Register reg = chromaticRegister();
  reg.strings[2].name.set("Bass 1");
  double frequency = reg.strings[2].frequency;
  double tension = reg.strings[2].tension;
  ASSERT_TRUE(retuneRegister(reg, 392, kQuarterCommaMeantone, 0));
  EXPECT_EQ(names(reg), "C4 B#3- C#4 Db4- Bass 1");
  EXPECT_EQ(reg.strings[4].frequency, frequency);
  EXPECT_EQ(reg.strings[4].tension, tension);
  // Without a usable wire the tension stays too, while the pitch moves.
  reg.strings[0].length = 0;
  reg.strings[0].tension = 12;
  ASSERT_TRUE(retuneRegister(reg, 415, kEqualTemperament, 0));
  EXPECT_EQ(reg.strings[0].tension, 12);
  EXPECT_NEAR(reg.strings[0].frequency, 246.76, 0.005);
}

}  // namespace
}  // namespace rellisk
