#include "ui/inspector_rows.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "model/material.h"
#include "ui/commands.h"

namespace rellisk {
namespace {

// Two registers with the second one selected, so that a string's default "Y-Offset" is -5 mm.
struct Fixture {
  Document document;
  InspectorTarget target{document, 1, 0};
  int steps = 0;              // undo steps, opened as beginUndoStep opens them
  int32_t lastKey = 0;
  BeginUndoStep begin = [this](int32_t key) {
    if (key == 0 || key != lastKey) ++steps;
    lastKey = key;
  };

  Fixture() {
    document.registers.resize(2);
    Register& reg = document.registers[1];
    reg.rampScatter = 0.1;
    InstrumentString s;
    s.length = 300;
    s.diameter = 0.25;
    s.tension = 30;
    s.frequency = stringFrequency(300, 30, 0.25, kBrass);
    s.jackDistance = 30;
    s.force = 1;
    reg.strings.push_back(s);
  }
  Register& reg() { return document.registers[1]; }
  InstrumentString& string() { return reg().strings[0]; }
};

using Read = std::function<double(Fixture&)>;

struct FieldCase {
  int row;
  const char* label;
  double shown;    // what the row shows of the fixture, in its unit
  double applied;  // a new value in the row's unit
  Read stored;     // the document field the row names
  double expected;
  unsigned change;
};

constexpr unsigned kKeys = kChangeStructure, kLayout = kChangeFields;

// Every row with a number reads and writes the field it names, in its unit, and reports its change.
const std::vector<FieldCase>& fieldCases() {
  static const std::vector<FieldCase> cases = {
      {2, "Sample duration", 3, 12.5, [](Fixture& f) { return f.document.duration; }, 12.5, kChangeSound},
      {4, "Master volume", -10, -3, [](Fixture& f) { return f.document.masterVolume; }, -3, kChangePlayback},
      {6, "Reverb", 1, 0, [](Fixture& f) { return double(f.document.reverbEnabled); }, 0, kChangePlayback},
      {7, "Level", -6, -12, [](Fixture& f) { return f.document.reverbLevel; }, -12, kChangePlayback},
      {8, "Damper noise", 1, 0, [](Fixture& f) { return double(f.document.damperNoiseEnabled); }, 0, kChangePlayback},
      {9, "Level", -20, -30, [](Fixture& f) { return f.document.damperNoiseLevel; }, -30, kChangePlayback},
      {10, "Pluck noise", 1, 0, [](Fixture& f) { return double(f.document.pluckNoiseEnabled); }, 0, kChangePlayback},
      {11, "Level", -19, -5, [](Fixture& f) { return f.document.pluckNoiseLevel; }, -5, kChangePlayback},
      {12, "Release noise", 1, 0, [](Fixture& f) { return double(f.document.releaseNoiseEnabled); }, 0,
       kChangePlayback},
      {13, "Level", -40, -30, [](Fixture& f) { return f.document.releaseNoiseLevel; }, -30, kChangePlayback},
      {14, "Scrape level", -10, -5, [](Fixture& f) { return f.document.releaseStringScrapeLevel; }, -5,
       kChangePlayback},
      {15, "Sympathetic resonance", 1, 0, [](Fixture& f) { return double(f.document.sympatheticResonanceEnabled); },
       0, kChangePlayback},
      {16, "Level", -20, -10, [](Fixture& f) { return f.document.sympatheticResonanceLevel; }, -10, kChangePlayback},
      {19, "Volume", 0, 3, [](Fixture& f) { return f.reg().volume; }, 3, kChangePlayback | kChangeSound},
      {20, "Shortest delay", 10, 12.5, [](Fixture& f) { return f.reg().delayMin; }, 12.5, kChangeSound},
      {21, "Longest delay", 60, 80, [](Fixture& f) { return f.reg().delayMax; }, 80, kChangeSound},
      {22, "Damping", 700, 900, [](Fixture& f) { return f.reg().damping; }, 900, kChangeSound},
      {23, "Partial ramp", 55, 40, [](Fixture& f) { return f.reg().partialRamp; }, 40, kChangeSound},
      {24, "Ramp scatter", 10, 25, [](Fixture& f) { return f.reg().rampScatter; }, 0.25, kChangeSound},
      {25, "Scatter up to", 6000, 8000, [](Fixture& f) { return f.reg().rampScatterFrequency; }, 8000, kChangeSound},
      {26, "Keyboard A4", 415, 440, [](Fixture& f) { return f.reg().keyboardA4; }, 440, kKeys},
      {30, "Frequency", stringFrequency(300, 30, 0.25, kBrass), 450, [](Fixture& f) { return f.string().frequency; },
       450, kKeys},
      {31, "Length", 300, 320, [](Fixture& f) { return f.string().length; }, 320, kChangeSound},
      {32, "Material", 0, 1, [](Fixture& f) { return double(f.string().material); }, 1, kChangeSound},
      {33, "Diameter", 0.25, 0.27, [](Fixture& f) { return f.string().diameter; }, 0.27, kChangeSound},
      {34, "Tension", 30, 35, [](Fixture& f) { return f.string().tension; }, 35, kKeys},
      {36, "Jack distance", 30, 40.6, [](Fixture& f) { return f.string().jackDistance; }, 41, kChangeSound},
      {37, "Pluck point", 10, 20, [](Fixture& f) { return f.string().jackDistance; }, 60, kChangeSound},
      {38, "X-Offset", 0, -12.5, [](Fixture& f) { return f.string().offset; }, -13, kLayout},
      {39, "Y-Offset", -5, 7, [](Fixture& f) { return f.string().verticalOffset; }, 7, kLayout},
      {40, "Fastest attack", 250, 300, [](Fixture& f) { return f.string().attackRampMin; }, 300, kChangeSound},
      {41, "Slowest attack", 2500, 3000, [](Fixture& f) { return f.string().attackRampMax; }, 3000, kChangeSound},
      {42, "Force", 1, 1.5, [](Fixture& f) { return f.string().force; }, 1.5, kChangeSound},
  };
  return cases;
}

TEST(InspectorRows, EveryNumberRowReadsAndWritesItsFieldInItsUnit) {
  std::set<int> covered;
  for (const FieldCase& c : fieldCases()) {
    SCOPED_TRACE(c.label);
    covered.insert(c.row);
    Fixture f;
    ASSERT_EQ(inspectorRows()[c.row].label, c.label);
    ASSERT_TRUE(rowNumber(c.row, f.target));
    EXPECT_NEAR(*rowNumber(c.row, f.target), c.shown, 1e-9);
    EXPECT_EQ(applyNumber(c.row, f.target, c.applied, 0, f.begin), c.change);
    EXPECT_EQ(f.steps, 1);
    EXPECT_NEAR(c.stored(f), c.expected, 1e-12);
  }
  for (size_t row = 0; row < inspectorRows().size(); ++row) {
    if (inspectorRows()[row].number.get) {
      EXPECT_TRUE(covered.count(static_cast<int>(row))) << "row " << row;
    }
  }
}

TEST(InspectorRows, ValuesBeyondTheLimitsAreClamped) {
  struct Case {
    int row;
    double applied;
    Read stored;
    double expected;
  };
  const Case cases[] = {
      {2, 0.05, [](Fixture& f) { return f.document.duration; }, 0.1},
      {2, 100, [](Fixture& f) { return f.document.duration; }, 60},
      {4, -30, [](Fixture& f) { return f.document.masterVolume; }, -20},
      {22, 0, [](Fixture& f) { return f.reg().damping; }, 1},
      {22, 2e4, [](Fixture& f) { return f.reg().damping; }, 10000},
      {23, -1, [](Fixture& f) { return f.reg().partialRamp; }, 0},
      {23, 600, [](Fixture& f) { return f.reg().partialRamp; }, 500},
      {24, 150, [](Fixture& f) { return f.reg().rampScatter; }, 1},
      {25, 50, [](Fixture& f) { return f.reg().rampScatterFrequency; }, 100},
      // The delays and the keyboard pitch as far as the document keeps them.
      {20, 1e9, [](Fixture& f) { return f.reg().delayMin; }, 1000},
      {21, -1e9, [](Fixture& f) { return f.reg().delayMax; }, -1000},
      {26, 1e9, [](Fixture& f) { return f.reg().keyboardA4; }, 20000},
      {26, -5, [](Fixture& f) { return f.reg().keyboardA4; }, 0},
      {30, 2e9, [](Fixture& f) { return f.string().frequency; }, 1e9},
      {37, 150, [](Fixture& f) { return f.string().jackDistance; }, 300},
      {42, 0, [](Fixture& f) { return f.string().force; }, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    Fixture f;
    EXPECT_NE(applyNumber(c.row, f.target, c.applied, 0, f.begin), 0u);
    EXPECT_DOUBLE_EQ(c.stored(f), c.expected);
  }
}

TEST(InspectorRows, AnUnchangedValueOpensNoStepAndRefusedValuesAreNeverStored) {
  Fixture f;
  // 300.4 mm is stored as 300, which the string already has: nothing happens, the tension stays.
  f.string().tension = 29.5;
  EXPECT_EQ(applyNumber(kRowLength, f.target, 300.4, 0, f.begin), 0u);
  EXPECT_EQ(applyNumber(2, f.target, 3, 0, f.begin), 0u);
  EXPECT_EQ(applyNumber(2, f.target, NAN, 0, f.begin), 0u);
  EXPECT_EQ(applyNumber(2, f.target, INFINITY, 0, f.begin), 0u);
  EXPECT_EQ(f.string().tension, 29.5);
  EXPECT_EQ(f.document.duration, 3);
  EXPECT_EQ(f.steps, 0);

  // A level whose noise is off, and a row whose string is not selected, take nothing.
  f.document.reverbEnabled = false;
  EXPECT_FALSE(rowEnabled(7, f.target));
  EXPECT_EQ(applyNumber(7, f.target, -3, 0, f.begin), 0u);
  EXPECT_EQ(f.document.reverbLevel, -6);
  f.target.stringIndex = 5;
  EXPECT_EQ(applyNumber(kRowTension, f.target, 40, 0, f.begin), 0u);
  EXPECT_FALSE(rowNumber(kRowTension, f.target));
  EXPECT_EQ(f.steps, 0);
}

TEST(InspectorRows, WireAndLengthEditsKeepThePitchAndTensionMovesIt) {
  Fixture f;
  const double f0 = f.string().frequency;
  applyNumber(kRowLength, f.target, 320, 0, f.begin);
  EXPECT_NEAR(stringFrequency(320, f.string().tension, 0.25, kBrass), f0, 1e-9 * f0);
  EXPECT_GT(f.string().tension, 30);
  EXPECT_EQ(f.string().frequency, f0);

  // Iron is lighter: the same pitch needs less tension.
  Fixture iron;
  EXPECT_EQ(applyNumber(kRowMaterial, iron.target, 1, 0, iron.begin), unsigned{kChangeSound});
  EXPECT_EQ(iron.string().frequency, f0);
  EXPECT_LT(iron.string().tension, 30);
  EXPECT_NEAR(stringFrequency(300, iron.string().tension, 0.25, kIron), f0, 1e-9 * f0);

  Fixture tension;
  EXPECT_EQ(applyNumber(kRowTension, tension.target, 35, 0, tension.begin), unsigned{kKeys});
  EXPECT_DOUBLE_EQ(tension.string().frequency, stringFrequency(300, 35, 0.25, kBrass));
  EXPECT_GT(tension.string().frequency, f0);

  // Without a length there is no pitch to keep or move; the tension row still reports keys.
  Fixture noLength;
  noLength.string().length = 0;
  EXPECT_EQ(applyNumber(kRowTension, noLength.target, 35, 0, noLength.begin), unsigned{kKeys});
  EXPECT_EQ(noLength.string().frequency, f0);
  EXPECT_EQ(applyNumber(kRowDiameter, noLength.target, 0.3, 0, noLength.begin), unsigned{kChangeSound});
  EXPECT_EQ(noLength.string().tension, 35);
}

TEST(InspectorRows, CalculateTensionLockedAndTheYOffsetDefault) {
  Fixture f;
  f.string().tension = 25;
  EXPECT_TRUE(rowEnabled(kRowCalculateTension, f.target));
  EXPECT_EQ(pressCalculateTension(f.target, f.begin), unsigned{kChangeSound});
  EXPECT_NEAR(f.string().tension, 30, 1e-9);
  EXPECT_EQ(pressCalculateTension(f.target, f.begin), 0u);  // already there
  EXPECT_EQ(f.steps, 1);

  EXPECT_EQ(applyLocked(f.target, true, f.begin), unsigned{kLayout});
  EXPECT_TRUE(f.string().isLocked);
  EXPECT_EQ(applyLocked(f.target, true, f.begin), 0u);

  // Typing the shown default pins the string there; typing it again changes nothing.
  EXPECT_EQ(applyNumber(39, f.target, -5, 0, f.begin), unsigned{kLayout});
  EXPECT_TRUE(f.string().hasVerticalOffset);
  EXPECT_EQ(f.string().verticalOffset, -5);
  EXPECT_EQ(applyNumber(39, f.target, -5, 0, f.begin), 0u);
  EXPECT_EQ(f.steps, 3);

  f.string().length = 0;
  EXPECT_FALSE(rowEnabled(kRowCalculateTension, f.target));
  EXPECT_FALSE(rowEnabled(37, f.target));  // "Pluck point"
  EXPECT_EQ(*rowNumber(37, f.target), 0);
  EXPECT_EQ(pressCalculateTension(f.target, f.begin), 0u);
}

TEST(InspectorRows, TypedNumbers) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"30", 30},         {"  30", 30},     {"30  ", 30},       {"\t7\t", 7},      {"+5", 5},
      {"-5", -5},         {"-0.25", -0.25}, {".5", 0.5},        {"5.", 5},         {"1e3", 1000},
      {"1.5E-2", 0.015},  {"-2e+2", -200},  {"", {}},           {"   ", {}},       {"abc", {}},
      {"30abc", {}},      {"30 4", {}},     {"3,5", {}},        {"+-5", {}},       {"--5", {}},
      {"1e400", {}},      {"inf", {}},      {"-infinity", {}},  {"nan", {}},       {"0x10", {}},
      {"1e", {}},         {"e5", {}},       {"+", {}},          {"-", {}},         {".", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseNumber(c.text), c.value);
  }
}

TEST(InspectorRows, CommittingTypedText) {
  Fixture f;
  EXPECT_EQ(commitNumberText(2, f.target, "0.05", "3", f.begin), unsigned{kChangeSound});
  EXPECT_EQ(f.document.duration, 0.1);
  EXPECT_EQ(commitNumberText(2, f.target, "4 ", "0.1", f.begin), unsigned{kChangeSound});
  EXPECT_EQ(f.document.duration, 4);
  EXPECT_EQ(f.steps, 2);
  // Letters after the number, or the text last shown, change nothing.
  EXPECT_EQ(commitNumberText(2, f.target, "5s", "4", f.begin), 0u);
  EXPECT_EQ(commitNumberText(2, f.target, "5", "5", f.begin), 0u);
  EXPECT_EQ(f.document.duration, 4);
  EXPECT_EQ(f.steps, 2);

  // The custom diameter takes any number above 0.
  EXPECT_EQ(commitCustomDiameter(f.target, "0", "0.25", f.begin), 0u);
  EXPECT_EQ(commitCustomDiameter(f.target, "-0.3", "0.25", f.begin), 0u);
  EXPECT_EQ(commitCustomDiameter(f.target, "0.234", "0.25", f.begin), unsigned{kChangeSound});
  EXPECT_EQ(f.string().diameter, 0.234);
}

TEST(InspectorRows, NumbersAndEntriesIgnoreTheLocale) {
  const char* commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "German_Germany.1252", "German"};
  const char* chosen = nullptr;
  for (const char* name : commaLocales) {
    if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point[0] == ',') {
      chosen = name;
      break;
    }
  }
  if (!chosen) {
    std::setlocale(LC_ALL, "C");
    GTEST_SKIP() << "no locale with a decimal comma";
  }
  EXPECT_EQ(parseNumber("0.5"), 0.5);
  EXPECT_EQ(parseNumber("0,5"), std::nullopt);
  EXPECT_EQ(formatNumber(2.5, 1), "2.5");
  EXPECT_EQ(memoryText(3 << 19), "1.5 MB");
  std::setlocale(LC_ALL, "C");
}

TEST(InspectorRows, ShownNumbers) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {3, kTrimmed, "3"},         {0.1, kTrimmed, "0.1"},      {2.5, kTrimmed, "2.5"},
      {1234.5678, kTrimmed, "1234.568"}, {-0.0001, kTrimmed, "0"}, {-0.0, kTrimmed, "0"},
      {1e9, kTrimmed, "1000000000"}, {-12.25, kTrimmed, "-12.25"}, {300.4, 0, "300"},
      {-6, 1, "-6.0"},            {440, 3, "440.000"},        {0.255, 2, "0.26"},
      {-0.0, 0, "0"},             {-0.4, 0, "0"},             {-0.004, 2, "0.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatNumber(c.value, c.decimals), c.text) << c.value;

  Fixture f;
  EXPECT_EQ(rowNumberText(24, f.target), "10");      // "Ramp scatter" in percent, no decimals
  EXPECT_EQ(rowNumberText(37, f.target), "10.00");   // "Pluck point"
  EXPECT_EQ(rowNumberText(39, f.target), "-5");      // default "Y-Offset" of the second register
  f.document.registers[0].strings.push_back(f.string());
  EXPECT_EQ(rowNumberText(39, InspectorTarget{f.document, 0, 0}), "0");  // and of the first
  EXPECT_EQ(rowNumberText(30, f.target), formatNumber(f.string().frequency, 3));
  EXPECT_EQ(sliderText(4, -10), "-10.0 dB");
  EXPECT_EQ(sliderText(42, 1.5), "1.50 N");
}

TEST(InspectorRows, SlidersAndOneUndoStepPerDrag) {
  EXPECT_EQ(sliderValue(4, 0), -20);
  EXPECT_EQ(sliderValue(4, 1000), 6);
  EXPECT_EQ(sliderValue(4, 500), -7);
  EXPECT_EQ(sliderValue(19, 333), -12);      // -12.012 dB to one decimal
  EXPECT_EQ(sliderValue(42, 1), 0.1);        // 0.1049 N to two decimals
  EXPECT_EQ(sliderValue(16, 1001), 0);       // past the end
  for (int p : {0, 250, 500, 777, 1000}) EXPECT_EQ(sliderPosition(4, sliderValue(4, p)), p);
  EXPECT_EQ(sliderPosition(4, 100), 1000);
  EXPECT_EQ(sliderText(4, sliderValue(4, 769)), "0.0 dB");  // -0.006 dB shows no minus sign

  Fixture f;
  DragKeys keys;
  int32_t key = keys.beginDrag(4);
  for (int p = 0; p <= 1000; p += 50) applyNumber(4, f.target, sliderValue(4, p), key, f.begin);
  for (int p = 1000; p >= 0; p -= 50) applyNumber(4, f.target, sliderValue(4, p), key, f.begin);
  EXPECT_EQ(f.document.masterVolume, -20);
  EXPECT_EQ(f.steps, 1);
  // The next drag of the same slider is a step of its own.
  int32_t next = keys.beginDrag(4);
  EXPECT_NE(next, key);
  EXPECT_NE(next, 0);
  applyNumber(4, f.target, sliderValue(4, 600), next, f.begin);
  EXPECT_EQ(f.steps, 2);

  // The fine slider moves the tension by up to a semitone either way.
  EXPECT_DOUBLE_EQ(fineTension(30, kFineSliderRest), 30);
  EXPECT_DOUBLE_EQ(fineTension(30, 1000), 30 * std::pow(2.0, 1.0 / 6));
  EXPECT_DOUBLE_EQ(fineTension(30, 0), 30 / std::pow(2.0, 1.0 / 6));
}

TEST(InspectorRows, NamesAreCutToTheirFields) {
  Fixture f;
  const int registerName = 18, stringName = 29;
  EXPECT_EQ(applyText(registerName, f.target, std::string(70, 'a'), f.begin), unsigned{kLayout | kKeys});
  EXPECT_EQ(f.reg().name.view(), std::string(63, 'a'));
  // The same text once cut is no change.
  EXPECT_EQ(applyText(registerName, f.target, std::string(80, 'a'), f.begin), 0u);
  // A cut never splits a character: 30 letters and "é" leave 30 letters in 31 bytes.
  EXPECT_EQ(applyText(stringName, f.target, std::string(30, 'b') + "\xC3\xA9", f.begin), unsigned{kLayout | kKeys});
  EXPECT_EQ(f.string().name.view(), std::string(30, 'b'));
  EXPECT_EQ(applyText(kRowSoundboard, f.target, "rellisk.flemish", f.begin), unsigned{kChangeSound});
  EXPECT_EQ(f.document.soundboard.view(), "rellisk.flemish");
  EXPECT_EQ(applyText(kRowEqualizer, f.target, "Bright", f.begin), unsigned{kChangePlayback});
  EXPECT_EQ(f.steps, 4);
}

// The panel places each extra only beside the kind of row it belongs to, and "…" runs a command
// that the command table has.
TEST(InspectorRows, ExtrasSitOnRowsThatPlaceThem) {
  const std::pair<RowExtra, RowKind> homes[] = {
      {RowExtra::openWindow, RowKind::list},     {RowExtra::locked, RowKind::number},
      {RowExtra::customDiameter, RowKind::list}, {RowExtra::fineSlider, RowKind::number},
      {RowExtra::wireLoad, RowKind::button},     {RowExtra::levelForce, RowKind::value},
      {RowExtra::play, RowKind::button},
  };
  int extras = 0;
  for (const InspectorRow& row : inspectorRows()) {
    SCOPED_TRACE(std::string(row.label));
    if (row.extra == RowExtra::none) continue;
    ++extras;
    bool home = false;
    for (auto [extra, kind] : homes) home |= extra == row.extra && kind == row.kind;
    EXPECT_TRUE(home);
    EXPECT_EQ(row.extra == RowExtra::openWindow, findCommand(row.command) != nullptr);
  }
  EXPECT_EQ(extras, 8);
}

TEST(InspectorRows, GroupsShownBySelection) {
  struct Case {
    bool hasRegister, hasString;
    bool playback, reg, string, noString;
  };
  const Case cases[] = {
      {false, false, true, false, false, false},
      {true, false, true, true, false, true},
      {true, true, true, true, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(groupShown(RowGroup::playback, c.hasRegister, c.hasString), c.playback);
    EXPECT_EQ(groupShown(RowGroup::reg, c.hasRegister, c.hasString), c.reg);
    EXPECT_EQ(groupShown(RowGroup::string, c.hasRegister, c.hasString), c.string);
    EXPECT_EQ(groupShown(RowGroup::noString, c.hasRegister, c.hasString), c.noString);
  }
  // Each playback level follows its own noise; the scrape follows the release noise.
  const std::pair<int, bool Document::*> levels[] = {
      {7, &Document::reverbEnabled},        {9, &Document::damperNoiseEnabled},
      {11, &Document::pluckNoiseEnabled},   {13, &Document::releaseNoiseEnabled},
      {14, &Document::releaseNoiseEnabled}, {16, &Document::sympatheticResonanceEnabled}};
  for (auto [row, flag] : levels) {
    Fixture f;
    EXPECT_TRUE(rowEnabled(row, f.target)) << row;
    f.document.*flag = false;
    EXPECT_FALSE(rowEnabled(row, f.target)) << row;
  }
}

TEST(InspectorRows, Lists) {
  const SoundboardChoice library[] = {{"rellisk.flemish", "Flemish"}, {"rellisk.italian", "Italian"}};
  ListView boards = soundboardList(library, "rellisk.italian");
  EXPECT_EQ(boards.items, (std::vector<std::string>{"Flemish", "Italian"}));
  EXPECT_EQ(boards.selected, 1);
  boards = soundboardList(library, "gone");
  EXPECT_EQ(boards.items.back(), "Missing, playing Flemish");
  EXPECT_EQ(boards.selected, 2);
  EXPECT_EQ(soundboardList({}, "gone").selected, -1);

  const std::vector<std::string> presets = {"Bright", "Warm"};
  EXPECT_EQ(equalizerList(presets, "").selected, 0);
  EXPECT_EQ(equalizerList(presets, "Warm").selected, 2);
  ListView deleted = equalizerList(presets, "Old");
  EXPECT_EQ(deleted.items, (std::vector<std::string>{"App setting", "Bright", "Warm", "Old (deleted)"}));
  EXPECT_EQ(deleted.selected, 3);
  EXPECT_EQ(equalizerChoice(presets, "Old", 0), "");
  EXPECT_EQ(equalizerChoice(presets, "Old", 2), "Warm");
  EXPECT_EQ(equalizerChoice(presets, "Old", 3), "Old");

  EXPECT_EQ(materialList(kIron).selected, 1);
  EXPECT_EQ(materialList(7).selected, 1);  // any other code is iron
  ListView gauges = diameterList(0.30, false);
  ASSERT_EQ(gauges.items.size(), 14u);
  EXPECT_EQ(gauges.items[5], "0.30 mm");
  EXPECT_EQ(gauges.items[13], "Custom");
  EXPECT_EQ(gauges.selected, 5);
  EXPECT_EQ(diameterList(0.301, false).selected, 13);
  EXPECT_EQ(diameterList(0.30, true).selected, 13);
}

TEST(InspectorRows, StatusTexts) {
  struct Case {
    uint64_t bytes;
    const char* text;
  };
  const Case memory[] = {
      {0, "0.0 MB"},
      {3 << 19, "1.5 MB"},
      {(uint64_t{1} << 30) - (uint64_t{1} << 20), "1023.0 MB"},
      {(uint64_t{1} << 30) - 1, "1024.0 MB"},  // still below a gigabyte
      {uint64_t{1} << 30, "1.00 GB"},
      {(uint64_t{5} << 30) / 2, "2.50 GB"},
  };
  for (const Case& c : memory) EXPECT_EQ(memoryText(c.bytes), c.text) << c.bytes;

  EXPECT_EQ(loudnessText(71.26), "71.3 phon");
  EXPECT_EQ(loudnessText(std::nullopt), "\xE2\x80\x93");
  EXPECT_EQ(maxTensionText(kIron, 0.30), "Max: 77.75 N");

  const double max = 100;
  EXPECT_EQ(tensionLoad(101, 0, max), TensionLoad::over);
  EXPECT_EQ(tensionLoad(99, 2, max), TensionLoad::plucking);
  EXPECT_EQ(tensionLoad(95, 1, max), TensionLoad::near);
  EXPECT_EQ(tensionLoad(90, 1, max), TensionLoad::normal);
}

}  // namespace
}  // namespace rellisk
