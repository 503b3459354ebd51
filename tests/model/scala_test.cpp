#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "model/document.h"
#include "model/material.h"
#include "model/pitch.h"
#include "model/scala.h"
#include "model/temperament.h"
#include "model/voicing.h"

namespace rellisk {
namespace {

double centsOf(std::string_view name, int temperament) {
  NoteName note = *parseNoteName(name);
  return notePitchCents(note.letter, note.accidentals, note.octave, temperament);
}

double centsBetween(double a, double b) { return 1200 * std::log2(a / b); }

// Two octaves of brass and iron strings from C3 with both spellings of the black keys, in equal
// temperament at `a4`.
Register chromaticRegister(double a4 = 440) {
  Register reg;
  reg.keyboardA4 = a4;
  const char* names[] = {"C", "C#", "Db", "D", "Eb", "E", "F", "F#", "G", "G#", "Ab", "A", "Bb", "B"};
  for (int octave = 3; octave <= 4; ++octave) {
    for (const char* letters : names) {
      InstrumentString s;
      s.id = newUuid();
      s.name.set(letters + std::to_string(octave));
      s.frequency = a4 * std::exp2(centsOf(s.name.view(), kEqualTemperament) / 1200);
      s.length = 900 - 150 * (octave - 3);
      s.diameter = 0.3;
      s.material = octave == 3 ? kBrass : kIron;
      s.tension = tensionForFrequency(s.frequency, s.length, s.diameter, s.material);
      reg.strings.push_back(s);
    }
  }
  return reg;
}

ScalaScale scale(const std::string& text) {
  std::string message;
  std::optional<ScalaScale> parsed = parseScl(text, &message);
  EXPECT_TRUE(parsed) << message;
  return parsed.value_or(ScalaScale{});
}

TEST(ScalaFiles, ReadCommentsDescriptionsCentsAndRatios) {
  ScalaScale s = scale(
      "! pure.scl\r\n!\r\n\r\n 4 notes, text after the count\r\n 3/2 the fifth\r\n700.0 cents\r\n!\r\n  -5.5\r\n2\r\n\r\n");
  EXPECT_EQ(s.description, "");
  ASSERT_EQ(s.cents.size(), 4u);
  EXPECT_NEAR(s.cents[0], 701.955, 0.0005);
  EXPECT_EQ(s.cents[1], 700);
  EXPECT_EQ(s.cents[2], -5.5);
  EXPECT_NEAR(s.cents[3], 1200, 1e-9);

  std::string message;
  std::optional<KeyboardMapping> m = parseKbm(
      "! a mapping\n5\n21\n108\n60\n69 ! A\n415.3\tHz\n12\n0\nx\n2\n! the rest are left out\n\n", &message);
  ASSERT_TRUE(m) << message;
  EXPECT_EQ(m->size, 5);
  EXPECT_EQ(m->firstKey, 21);
  EXPECT_EQ(m->lastKey, 108);
  EXPECT_EQ(m->middleKey, 60);
  EXPECT_EQ(m->referenceKey, 69);
  EXPECT_EQ(m->referenceFrequency, 415.3);
  EXPECT_EQ(m->octaveDegree, 12);
  EXPECT_EQ(m->degrees, (std::vector<int32_t>{0, kUnmappedKey, 2}));
}

TEST(ScalaFiles, MalformedFilesNameTheLineAndWhatWasExpected) {
  struct Case {
    bool isMapping;
    std::string text;
    const char* message;
  };
  const std::string header = "5\n0\n127\n60\n69\n440\n12\n";
  const Case cases[] = {
      {false, "", "Line 1: expected the description."},
      {false, "! only comments\n", "Line 2: expected the description."},
      {false, "missing count\n", "Line 2: expected the number of notes, 1 to 1024."},
      {false, "x\ntwelve\n", "Line 2: expected the number of notes, 1 to 1024."},
      {false, "x\n0\n", "Line 2: expected the number of notes, 1 to 1024."},
      {false, "x\n-3\n", "Line 2: expected the number of notes, 1 to 1024."},
      {false, "x\n1025\n", "Line 2: expected the number of notes, 1 to 1024."},
      {false, "x\n99999999999999999999\n", "Line 2: expected the number of notes, 1 to 1024."},
      {false, "x\n3\n100.0\n2/1\n", "Line 5: expected pitch 3 of 3, found the end of the file."},
      {false, "x\n2\n0/1\n2/1\n", "Line 3: the ratio must be above 0."},
      {false, "x\n2\n3/2\n-2/1\n", "Line 4: the ratio must be above 0."},
      {false, "x\n2\n3/0\n2\n", "Line 3: the ratio must be above 0."},
      {false, "x\n2\n3/2\n0\n", "Line 4: the ratio must be above 0."},
      {false, "x\n1\nfifth\n", "Line 3: expected pitch 1 of 1, in cents (with a '.') or as a ratio."},
      {false, "x\n1\n3/\n", "Line 3: expected pitch 1 of 1, in cents (with a '.') or as a ratio."},
      {false, "x\n1\ninf.\n", "Line 3: expected pitch 1 of 1, in cents (with a '.') or as a ratio."},
      {false, "x\n1\n-.\n", "Line 3: expected pitch 1 of 1, in cents (with a '.') or as a ratio."},
      {false, "x\n1\n99999999.0\n", "Line 3: the pitch lies more than 64 octaves from the tonic."},
      {false, "x\n1\n" + std::string(400, '9') + "/1\n", "Line 3: expected pitch 1 of 1, in cents (with a '.') or as a ratio."},
      {false, "x\n1\n1" + std::string(30, '0') + "/1\n", "Line 3: the pitch lies more than 64 octaves from the tonic."},
      // A value runs to a blank, a comment or the line's end: an exponent or a glued word is no value.
      {false, "x\n1e1\n", "Line 2: expected the number of notes, 1 to 1024."},
      {false, "x\n1\n7.0e2\n", "Line 3: expected pitch 1 of 1, in cents (with a '.') or as a ratio."},
      {false, "x\n2\n100.0\n2e0\n", "Line 4: expected pitch 2 of 2, in cents (with a '.') or as a ratio."},
      {false, "x\n1\n3/2fifth\n", "Line 3: expected pitch 1 of 1, in cents (with a '.') or as a ratio."},
      {false, "x\n1\n1200.0c\n", "Line 3: expected pitch 1 of 1, in cents (with a '.') or as a ratio."},
      {true, "12\n0\n127\n60\n69\n1e300\n", "Line 6: expected the reference frequency in Hz, above 0."},
      {true, "12\n0\n127\n60\n69\n440Hz\n", "Line 6: expected the reference frequency in Hz, above 0."},
      {true, "12\n0\n127\n6e1\n", "Line 4: expected the middle key, 0 to 127."},
      {true, header + "0\n3.5\n", "Line 9: expected a scale degree, 0 to 1024, or x."},
      {true, header + "xx\n", "Line 8: expected a scale degree, 0 to 1024, or x."},
      {true, "", "Line 1: expected the map size, 0 to 1024."},
      {true, "twelve\n", "Line 1: expected the map size, 0 to 1024."},
      {true, "12\n0\n", "Line 3: expected the last MIDI key to retune, from the first to 127."},
      {true, "12\n60\n59\n", "Line 3: expected the last MIDI key to retune, from the first to 127."},
      {true, "12\n0\n128\n", "Line 3: expected the last MIDI key to retune, from the first to 127."},
      {true, "12\n0\n127\n60\n-1\n", "Line 5: expected the reference key, 0 to 127."},
      {true, "12\n0\n127\n60\n69\n0.0\n", "Line 6: expected the reference frequency in Hz, above 0."},
      {true, "12\n0\n127\n60\n69\nA440\n", "Line 6: expected the reference frequency in Hz, above 0."},
      {true, "12\n0\n127\n60\n69\n440\n", "Line 7: expected the formal octave degree, 0 to 1024."},
      {true, header + "0\n1\nthree\n", "Line 10: expected a scale degree, 0 to 1024, or x."},
      {true, header + "0\n1\n2\n3\n4\n5\n", "Line 13: the mapping is longer than its size of 5 keys."},
      {true, "! empty pattern\n0\n0\n127\n60\n69\n440\n12\nx\n", "Line 9: the mapping is longer than its size of 0 keys."},
  };
  for (const Case& c : cases) {
    std::string message;
    bool parsed = c.isMapping ? parseKbm(c.text, &message).has_value() : parseScl(c.text, &message).has_value();
    EXPECT_FALSE(parsed) << c.text;
    EXPECT_EQ(message, c.message) << c.text;
  }
}

TEST(ScalaFiles, FilesBeyondTheLimitAreRefusedBeforeReading) {
  std::string huge = "x\n1\n2/1\n" + std::string(kMaxScalaFileBytes, '!');
  std::string message;
  EXPECT_FALSE(parseScl(huge, &message));
  EXPECT_EQ(message, "The file is larger than 1 MB, too large for a tuning file.");
  std::filesystem::path path = std::filesystem::temp_directory_path() / "rellisk_scala_test_huge.kbm";
  {
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(huge.data(), 1, huge.size(), file);
    std::fclose(file);
  }
  message.clear();
  EXPECT_FALSE(readKbm(path, &message));
  EXPECT_EQ(message, "The file is larger than 1 MB, too large for a tuning file.");
  std::filesystem::remove(path);
  EXPECT_FALSE(readScl(path, &message));
  EXPECT_EQ(message, "The file could not be read.");
  EXPECT_FALSE(readScl(std::filesystem::temp_directory_path(), &message));
  EXPECT_EQ(message, "The file could not be read. It is a folder.");
}

std::string equalScale() {
  std::string text = "! 12-TET\n12 equal\n 12\n!\n";
  for (int i = 1; i < 12; ++i) text += std::to_string(100 * i) + ".0\n";
  return text + "2/1\n";
}

TEST(ScaleRetune, TwelveEqualScaleReproducesEqualTemperament) {
  Register reg = chromaticRegister();
  std::string message;
  std::optional<ScaleRetune> result = retuneRegisterToScale(reg, scale(equalScale()), standardMapping(415), 0, &message);
  ASSERT_TRUE(result) << message;
  EXPECT_EQ(result->retuned, 28);
  EXPECT_EQ(result->unmapped, 0);
  EXPECT_EQ(scaleRetuneText(*result), "Retuned 28 strings.");
  EXPECT_NEAR(reg.keyboardA4, 415, 1e-9);
  for (const InstrumentString& s : reg.strings) {
    EXPECT_NEAR(centsBetween(s.frequency, 415 * std::exp2(centsOf(s.name.view(), kEqualTemperament) / 1200)), 0, 0.01)
        << s.name.c_str();
    EXPECT_NEAR(stringFrequency(s.length, s.tension, s.diameter, s.material) / s.frequency, 1, 1e-9) << s.name.c_str();
  }
}

TEST(ScaleRetune, QuarterCommaScaleReproducesTheBuiltInMeantone) {
  // Quarter-comma meantone from C, C# Eb F# G# Bb as the black keys, as the Scala archive gives it
  // (meanquar.scl, cents to the thousandth; the third as the ratio it is).
  std::string text =
      "! meanquar.scl\n1/4-comma meantone scale. Pietro Aaron's temperament (1523)\n 12\n!\n"
      " 76.04900\n 193.15686\n 310.26471\n 5/4\n 503.42157\n 579.47057\n 696.57843\n 772.62743\n 889.73529\n"
      " 1006.84314\n 1082.89214\n 2/1\n";
  Register reg = chromaticRegister();
  reg.keyboardA4 = 830;  // a 4' register: names sound an octave above the keys, and stay so
  std::string message;
  ASSERT_TRUE(retuneRegisterToScale(reg, scale(text), standardMapping(415), 0, &message)) << message;
  EXPECT_NEAR(reg.keyboardA4, 830, 1e-9);
  for (const InstrumentString& s : reg.strings) {
    std::string_view name = s.name.view();
    // The scale has one pitch per key: the spellings it chose get meantone's pitches, their twins the same.
    bool spelledAsTheScale = spellingOf(name) < 0 || (spellingMask(0) >> spellingOf(name) & 1u);
    std::string asScale = spelledAsTheScale ? std::string(name) : *twinName(name);
    EXPECT_NEAR(centsBetween(s.frequency, 415 * std::exp2(centsOf(asScale, kQuarterCommaMeantone) / 1200)), 0, 0.001)
        << name;
  }
}

// 31 equal divisions of the octave, five keys a pattern of which play its meantone degrees.
std::string thirtyOneScale() {
  std::string text = "31-tone equal temperament\n31\n";
  char line[32];
  for (int i = 1; i <= 31; ++i) {
    std::snprintf(line, sizeof line, "%.6f\n", 1200.0 * i / 31);
    text += line;
  }
  return text;
}

TEST(ScaleRetune, ThirtyOneNoteScalePlacesItsDegreesWhereTheMappingSays) {
  const int degrees[12] = {0, 2, 5, 8, 10, 13, 15, 18, 20, 23, -1, 28};  // Bb left unmapped
  std::string kbm = "! 31 from 12 keys\n12\n0\n127\n60\n69\n415\n31\n";
  for (int d : degrees) kbm += d < 0 ? "x\n" : std::to_string(d) + "\n";
  std::string message;
  std::optional<KeyboardMapping> mapping = parseKbm(kbm, &message);
  ASSERT_TRUE(mapping) << message;

  Register reg = chromaticRegister(415);
  Register before = reg;
  std::optional<ScaleRetune> result = retuneRegisterToScale(reg, scale(thirtyOneScale()), *mapping, 0, &message);
  ASSERT_TRUE(result) << message;
  EXPECT_EQ(result->unmapped, 2);
  EXPECT_EQ(scaleRetuneText(*result), "Retuned 26 strings; 2 unmapped keep their pitch.");
  for (size_t i = 0; i < reg.strings.size(); ++i) {
    const InstrumentString& s = reg.strings[i];
    int key = static_cast<int>(noteMidiKey(*parseNoteName(s.name.view())));
    int degree = degrees[key % 12];
    if (degree < 0) {
      EXPECT_EQ(s.frequency, before.strings[i].frequency) << s.name.c_str();
      EXPECT_EQ(s.tension, before.strings[i].tension) << s.name.c_str();
      continue;
    }
    double cents = (degree - 23) * 1200.0 / 31 + 1200.0 * (key / 12 - 5);
    EXPECT_NEAR(centsBetween(s.frequency, 415), cents, 1e-6) << s.name.c_str();
    EXPECT_EQ(stringKey(reg, s), key) << s.name.c_str();
  }

  // One degree per key would put the strings on other keys: refused, the register as it was.
  reg = before;
  EXPECT_FALSE(retuneRegisterToScale(reg, scale(thirtyOneScale()), standardMapping(415), 0, &message));
  EXPECT_EQ(message, "The scale puts C3 at 551.6 cents from its key, so it would sound from another key; map fewer "
                     "degrees to the keys.");
  EXPECT_TRUE(documentsEqual(Document{.registers = {reg}}, Document{.registers = {before}}));
}

TEST(ScaleRetune, RefusesAnUnmappedReferenceAndPitchesNoStringCanSound) {
  Register reg = chromaticRegister();
  Register before = reg;
  std::string message;
  KeyboardMapping mapping = *parseKbm("3\n0\n127\n60\n61\n440\n12\n0\nx\n2\n", &message);
  EXPECT_FALSE(retuneRegisterToScale(reg, scale(equalScale()), mapping, 0, &message));
  EXPECT_EQ(message, "The reference key 61 is not mapped.");
  // A semitone higher: the keys the mapping leaves out would keep their strings a semitone low, on the
  // key below.
  mapping = *parseKbm("12\n0\n127\n60\n69\n466.16\n12\n0\nx\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n", &message);
  EXPECT_FALSE(retuneRegisterToScale(reg, scale(equalScale()), mapping, 0, &message));
  EXPECT_EQ(message, "The new pitch standard leaves C#3, which the mapping does not reach, -100.0 cents from its key; "
                     "map it too.");
  EXPECT_FALSE(retuneRegisterToScale(reg, scale(equalScale()), standardMapping(1e5), 0, &message));
  EXPECT_EQ(message, "The scale puts C3 at 29730.2 Hz, beyond what a string can sound.");
  EXPECT_TRUE(documentsEqual(Document{.registers = {reg}}, Document{.registers = {before}}));
}

}  // namespace
}  // namespace rellisk
