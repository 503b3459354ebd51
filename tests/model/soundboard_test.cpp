/*
 * Checks how soundboards are read, refused, written, compared and kept in a library, using real
 * files in temporary folders. The reader's cases take default parts, change a few, turn them into
 * JSON text, write that to one fixed path and read it back, comparing messages word for word. The
 * library behind the free functions is shared state: scanSoundboards fills it, and imports,
 * copies, renames and deletions change it. Its fixture therefore scans its own folders before each
 * test and empties the library afterwards.
 */
#include "model/soundboard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "model/document.h"
#include "platform/platform.h"
#include "test_support/temp_folder.h"

namespace rellisk {
namespace {

// These messages are compared whole, so a change of wording in the reader must be made here too.
const std::string kTooManyLevels =
    "The soundboard cannot be played: it needs 1 to 512 levels, as many for each channel.";
const std::string kBadResonances =
    "The soundboard cannot be played: it may have at most 16 resonances, above 0 Hz.";
const std::string kBadFrequencies =
    "The soundboard cannot be played: its levels' frequencies must rise from above 0 Hz.";
const std::string kNotASoundboard = "The file is not a soundboard.";
const std::string kBadHighFrequency =
    "The soundboard cannot be played: its levels' frequencies must lie within the range of 32-bit floats.";
const std::string kBadLevels = "The soundboard cannot be played: its levels must lie within -40 to +40 dB.";
const std::string kResonanceTooHigh = "The soundboard cannot be played: its resonances must lie below 22050 Hz.";
const std::string kBadDecays =
    "The soundboard cannot be played: its resonances' decays must be above 0 dB/s and at most 4000 dB/s.";
const std::string kBadGains = "The soundboard cannot be played: its resonances' gains must lie within -40 to +40 dB.";

// The text of a soundboard file, with the parts the reader checks given as JSON fragments.
struct FileParts {
  std::string version = "1";  // empty: no "version" key
  // The quotes belong to the fragment: a case can put null or a number here instead of a string.
  // The other string members likewise allow texts such as 1e999 that std::to_string could not
  // produce from a double.
  std::string id = "\"test.board\"";
  std::string low = "30";
  std::string high = "16000";
  int left = 4;
  int right = 4;
  int resonances = 2;
  // The first resonance's frequency; each further one lies 1 Hz higher, so the default two are at
  // 100 and 101 Hz.
  double resonanceFrequency = 100;
  std::string decay = "60";
  std::string gain = "3";
  std::string firstLevel;  // empty: like the others
};

// Builds a JSON array whose values rise by one and start over after eight, which keeps long lists
// within the level limits: from -1 they run -1 to 6, even with 512 entries. A count of 0 gives
// "[]".
std::string numberList(int count, double value) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(value + i % 8);
  return text + "]";
}

// Joins the parts without checking them, so that a faulty part reaches the reader as it stands.
// The defaults make a file that reads.
std::string fileText(const FileParts& p) {
  std::string resonances = "[";
  for (int i = 0; i < p.resonances; ++i)
    resonances += std::string(i ? "," : "") + "{\"frequency\":" + std::to_string(p.resonanceFrequency + i) +
                  ",\"decay\":" + p.decay + ",\"gain\":" + p.gain + "}";
  resonances += "]";
  // The comma goes with the key, so leaving the version out still gives valid JSON.
  std::string version = p.version.empty() ? "" : "\"version\":" + p.version + ",";
  std::string left = numberList(p.left, -1);
  // Replaces the first number by cutting at the first comma or, in a list of one, at the bracket:
  // "[-1.000000]" becomes "[40]". An empty list is left alone, since it would otherwise gain an
  // entry and no longer test a count of 0.
  if (!p.firstLevel.empty() && p.left > 0) left = "[" + p.firstLevel + left.substr(left.find_first_of(",]"));
  return "{" + version + "\"soundboard\":{\"id\":" + p.id + ",\"levels\":{\"lowFrequency\":" +
         p.low + ",\"highFrequency\":" + p.high + ",\"left\":" + left +
         ",\"right\":" + numberList(p.right, -2) + "},\"resonances\":" + resonances + "}}";
}

void writeText(const std::filesystem::path& path, const std::string& text) {
  // The stream is a temporary and closes at the end of this statement, so the bytes are in the
  // file before a reader opens it. Binary mode keeps line ends as given on Windows.
  std::ofstream(path, std::ios::binary) << text;
}

// Reads in binary, so that comparing two results compares the files byte for byte. A file that
// cannot be opened gives an empty string.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SoundboardFile : public ::testing::Test {
 protected:
  // Overwrites the same file at each call, so a test can run many texts in turn. The message may
  // be null, as for the reader itself.
  std::optional<Soundboard> read(const std::string& text, std::string* message) {
    writeText(file(), text);
    return readSoundboard(file(), message);
  }
  std::filesystem::path file() const { return folder_.path() / "board.soundboard"; }
  TempFolder folder_;
};

// Where a text has two faults, the message shows which check runs first. With 17 resonances and a
// low frequency of 0, the resonance count is reported; with a low frequency of -1 and a resonance
// at 0 Hz, the levels' frequencies are. So the count comes before the levels' frequencies and the
// resonances' own values after them. A new check needs a place in this order and a case that holds
// it there.
TEST_F(SoundboardFile, ChecksInOrderAndNamesTheFirstFault) {
  // Starts from fresh defaults each time, so a case differs from a good file only by its own
  // change. The parameter is auto because each lambda passed in has a type of its own.
  auto with = [](auto change) {
    FileParts p;
    change(p);
    return fileText(p);
  };
  // The limits are tried from both sides: 512 levels read and 513 do not, 40 dB reads and 40.01
  // does not. Versions are cut to whole numbers and held to the int range, so 1.9 counts as 1 and
  // 1e300 is reported as 2147483647. The resonance at 22049.99 Hz stays below 22050 even as a
  // 32-bit float, whose steps there are about 0.002.
  struct Case {
    const char* what;
    std::string text;
    std::string message;  // empty: the file reads
  } cases[] = {
      {"plain", with([](FileParts&) {}), ""},
      {"version 2", with([](FileParts& p) { p.version = "2"; }),
       "The file is of a newer format, version 2, than this app reads."},
      {"version 1.9 cuts to 1", with([](FileParts& p) { p.version = "1.9"; }), ""},
      {"version beyond int", with([](FileParts& p) { p.version = "1e300"; }),
       "The file is of a newer format, version 2147483647, than this app reads."},
      {"no version", with([](FileParts& p) { p.version = ""; }), ""},
      {"newer version wins over a broken body", "{\"version\":3,\"soundboard\":7}",
       "The file is of a newer format, version 3, than this app reads."},
      {"no soundboard", "{\"version\":1}", kNotASoundboard},
      {"soundboard not an object", "{\"version\":1,\"soundboard\":[]}", kNotASoundboard},
      {"id null", with([](FileParts& p) { p.id = "null"; }), kNotASoundboard},
      {"no levels", "{\"soundboard\":{\"id\":\"x\"}}", kNotASoundboard},
      {"top level not an object", "[1,2]", kNotASoundboard},
      {"512 levels", with([](FileParts& p) { p.left = p.right = 512; }), ""},
      {"513 levels", with([](FileParts& p) { p.left = p.right = 513; }), kTooManyLevels},
      {"3 and 2 levels", with([](FileParts& p) { p.left = 3, p.right = 2; }), kTooManyLevels},
      {"no levels at all", with([](FileParts& p) { p.left = p.right = 0; }), kTooManyLevels},
      {"one band", with([](FileParts& p) { p.left = p.right = 1; }), ""},
      {"16 resonances", with([](FileParts& p) { p.resonances = 16; }), ""},
      {"17 resonances", with([](FileParts& p) { p.resonances = 17; }), kBadResonances},
      {"17 resonances before bad frequencies", with([](FileParts& p) { p.resonances = 17, p.low = "0"; }),
       kBadResonances},
      {"a resonance at 0 Hz", with([](FileParts& p) { p.resonanceFrequency = 0; }), kBadResonances},
      {"equal frequencies", with([](FileParts& p) { p.low = "20", p.high = "20"; }), kBadFrequencies},
      {"low 0", with([](FileParts& p) { p.low = "0", p.high = "100"; }), kBadFrequencies},
      {"falling", with([](FileParts& p) { p.low = "200", p.high = "100"; }), kBadFrequencies},
      {"frequencies before resonances",
       with([](FileParts& p) { p.low = "-1", p.resonanceFrequency = 0; }), kBadFrequencies},
      {"low frequency absent", with([](FileParts& p) { p.low = "null"; }), kBadFrequencies},
      {"no resonances key", "{\"soundboard\":{\"id\":\"x\",\"levels\":{\"lowFrequency\":1,\"highFrequency\":2,"
                            "\"left\":[0],\"right\":[0]}}}", ""},
      {"a resonance that is not an object",
       "{\"soundboard\":{\"id\":\"x\",\"resonances\":[5],\"levels\":{\"lowFrequency\":1,\"highFrequency\":2,"
       "\"left\":[0],\"right\":[0]}}}", kBadResonances},
      // Bounds that keep every render finite and audible, after the checks above.
      {"largest float as high frequency", with([](FileParts& p) { p.high = "3.4028234e38"; }), ""},
      {"high frequency beyond floats", with([](FileParts& p) { p.high = "3.5e38"; }), kBadHighFrequency},
      {"high frequency infinite", with([](FileParts& p) { p.high = "1e999"; }), kBadHighFrequency},
      {"levels of 40 dB either way", with([](FileParts& p) { p.firstLevel = "40", p.left = p.right = 1; }), ""},
      {"a level past 40 dB", with([](FileParts& p) { p.firstLevel = "40.01"; }), kBadLevels},
      {"a level past -40 dB", with([](FileParts& p) { p.firstLevel = "-40.01"; }), kBadLevels},
      {"a level beyond floats", with([](FileParts& p) { p.firstLevel = "-1e300"; }), kBadLevels},
      {"an infinite level", with([](FileParts& p) { p.firstLevel = "1e999"; }), kBadLevels},
      {"a resonance just below half the sample rate",
       with([](FileParts& p) { p.resonances = 1, p.resonanceFrequency = 22049.99; }), ""},
      {"a resonance at half the sample rate",
       with([](FileParts& p) { p.resonances = 1, p.resonanceFrequency = 22050; }), kResonanceTooHigh},
      {"a resonance beyond floats", with([](FileParts& p) { p.resonances = 1, p.resonanceFrequency = 1e39; }),
       kResonanceTooHigh},
      {"no decay", with([](FileParts& p) { p.decay = "0"; }), kBadDecays},
      {"a negative decay", with([](FileParts& p) { p.decay = "-3"; }), kBadDecays},
      {"a decay of 4000 dB/s", with([](FileParts& p) { p.decay = "4000"; }), ""},
      {"a decay past 4000 dB/s", with([](FileParts& p) { p.decay = "4000.5"; }), kBadDecays},
      {"an infinite decay", with([](FileParts& p) { p.decay = "1e999"; }), kBadDecays},
      {"gains of 40 dB either way", with([](FileParts& p) { p.gain = "-40"; }), ""},
      {"a gain past 40 dB", with([](FileParts& p) { p.gain = "40.5"; }), kBadGains},
      {"a gain beyond floats", with([](FileParts& p) { p.gain = "-1e300"; }), kBadGains},
      {"the format's checks first", with([](FileParts& p) { p.resonances = 17, p.decay = "-1"; }), kBadResonances},
      {"rising frequencies before levels", with([](FileParts& p) { p.low = "0", p.firstLevel = "99"; }),
       kBadFrequencies},
      {"a resonance at 0 Hz before its decay", with([](FileParts& p) { p.resonanceFrequency = 0, p.decay = "0"; }),
       kBadResonances},
      {"high frequency before levels", with([](FileParts& p) { p.high = "1e39", p.firstLevel = "99"; }),
       kBadHighFrequency},
      {"levels before resonances", with([](FileParts& p) { p.firstLevel = "99", p.resonanceFrequency = 3e4; }),
       kBadLevels},
      {"frequencies before decays", with([](FileParts& p) { p.resonanceFrequency = 3e4, p.decay = "-1"; }),
       kResonanceTooHigh},
      {"decays before gains", with([](FileParts& p) { p.decay = "-1", p.gain = "99"; }), kBadDecays},
  };
  for (const Case& c : cases) {
    // A mark that a successful read must leave in place: the message is written on failure only.
    std::string message = "untouched";
    std::optional<Soundboard> board = read(c.text, &message);
    if (c.message.empty()) {
      // EXPECT rather than ASSERT, so one failing case does not hide those after it.
      EXPECT_TRUE(board) << c.what << ": " << message;
      EXPECT_EQ(message, "untouched") << c.what;
    } else {
      EXPECT_FALSE(board) << c.what;
      EXPECT_EQ(message, c.message) << c.what;
    }
  }
}

// Faults in the JSON itself are reported with a byte offset. The truncated text is 14 bytes long,
// so its end is at byte 14; in the nested one, byte 269 lies 255 brackets after that same 14-byte
// start. The binary text is given its length of 10, as it would otherwise end at its first NUL.
TEST_F(SoundboardFile, PassesTheFileReadersMessagesThrough) {
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  } cases[] = {
      {"truncated", "{\"soundboard\":", "The file is not valid JSON: unexpected end at byte 14."},
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "The file is not valid JSON: bad number at byte 0."},
      {"deeply nested", "{\"soundboard\":" + std::string(300, '['),
       "The file is not valid JSON: nested too deeply at byte 269."},
  };
  std::string message;
  for (const Case& c : cases) {
    EXPECT_FALSE(read(c.text, &message)) << c.what;
    EXPECT_EQ(message, c.message) << c.what;
  }
  // A name that was not written before, since file() still holds the last case's text.
  EXPECT_FALSE(readSoundboard(folder_.path() / "missing.soundboard", &message));
  EXPECT_EQ(message, "The file could not be read.");
}

TEST_F(SoundboardFile, ReadsValuesWithTheirDefaults) {
  std::string longName(120, 'n');
  // A level that is no number still takes its place: "loud" and null read as 0 and count, so the
  // left channel has three levels and matches the right one. Dropping them would make the counts
  // differ and the file be refused.
  std::optional<Soundboard> board = read(
      "{\"soundboard\":{\"id\":\"board.id\",\"levels\":{\"lowFrequency\":25.5,\"highFrequency\":22000,"
      "\"left\":[1.5,\"loud\",null],\"right\":[-12.5,2,3]},\"resonances\":[{\"frequency\":40,\"decay\":50},"
      "{\"frequency\":90,\"decay\":120.5,\"gain\":-2}]}}",
      nullptr);
  ASSERT_TRUE(board);
  EXPECT_EQ(board->id, "board.id");
  EXPECT_EQ(board->name, "board.id");  // no name: the identifier
  EXPECT_EQ(board->lowFrequency, 25.5f);
  EXPECT_EQ(board->highFrequency, 22000);
  EXPECT_EQ(board->levelCount, 3);
  EXPECT_EQ(board->left[0], 1.5f);
  EXPECT_EQ(board->left[1], 0);  // not a number
  EXPECT_EQ(board->left[2], 0);
  EXPECT_EQ(board->right[0], -12.5f);
  ASSERT_EQ(board->resonanceCount, 2);
  EXPECT_EQ(board->resonances[0].frequency, 40);
  // The first resonance gives no gain, which reads as 0 dB.
  EXPECT_EQ(board->resonances[0].gain, 0);
  EXPECT_EQ(board->resonances[1].decay, 120.5f);
  EXPECT_EQ(board->resonances[1].gain, -2);

  // An identifier that is present but no string is accepted as empty, while a null one is refused
  // as not a soundboard. The name of 120 bytes is cut to 95.
  board = read("{\"soundboard\":{\"id\":5,\"name\":\"" + longName +
                   "\",\"levels\":{\"lowFrequency\":1,\"highFrequency\":2,\"left\":[0],\"right\":[0]}}}",
               nullptr);
  ASSERT_TRUE(board);
  EXPECT_EQ(board->id, "");  // present but not a string
  EXPECT_EQ(board->name, longName.substr(0, 95));
}

// A board within the reader's limits whose values are hard to write exactly: 1/3 and 7e-8 have no
// short binary form, and the name holds quotes that JSON must escape.
Soundboard sampleBoard() {
  Soundboard board;
  board.id = "sample.board";
  board.name = "Sample \"quoted\" board";
  board.lowFrequency = 30;
  board.highFrequency = 16000;
  board.levelCount = 5;
  float levels[] = {0.1f, -3.3f, 1.0f / 3, 7e-8f, -12.25f};
  // The right channel is the left one negated, so mixing up the channels would show. Entries from
  // 5 on keep their defaults.
  for (int i = 0; i < 5; ++i) board.left[i] = levels[i], board.right[i] = -levels[i];
  board.resonanceCount = 2;
  board.resonances[0] = {40.7f, 60.64f, 5};
  board.resonances[1] = {700, 382.03f, 1.5f};
  return board;
}

// Writing and reading back must lose nothing, down to the last bit of each float.
TEST_F(SoundboardFile, WritesWhatItReadsExactly) {
  Soundboard board = sampleBoard();
  ASSERT_TRUE(writeSoundboard(board, file(), nullptr));
  std::string text = readText(file());
  // The float nearest 0.1 is written in its shortest form, not as 0.100000001.
  EXPECT_NE(text.find("        0.1,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"version\" : 1"), std::string::npos);

  std::optional<Soundboard> back = readSoundboard(file(), nullptr);
  ASSERT_TRUE(back);
  // Identifier and name are compared on their own because soundboardsEqual does not look at them.
  EXPECT_EQ(back->id, board.id);
  EXPECT_EQ(back->name, board.name);
  // Compared exactly on purpose: the short form "0.1" must read back as the very same float.
  EXPECT_EQ(back->left[0], 0.1f);
  EXPECT_TRUE(soundboardsEqual(*back, board));

  // Writing the board that was read gives the same bytes again, so the writer's form is stable:
  // reading and saving an unchanged board does not alter its file.
  std::filesystem::path again = folder_.path() / "again.soundboard";
  ASSERT_TRUE(writeSoundboard(*back, again, nullptr));
  EXPECT_EQ(readText(again), text);
}

TEST_F(SoundboardFile, AFailedWriteKeepsTheOldFile) {
  ASSERT_TRUE(writeSoundboard(sampleBoard(), file(), nullptr));
  std::string before = readText(file());
  std::string message;
  // The parent folder does not exist and the writer does not create it, so this fails whatever
  // rights the test runs with.
  EXPECT_FALSE(writeSoundboard(sampleBoard(), folder_.path() / "no such folder" / "x.soundboard", &message));
  // Only the start is compared, because the error number depends on the system. rfind with
  // position 0 matches at the very start or not at all.
  EXPECT_EQ(message.rfind("The file could not be written (error ", 0), 0u) << message;
  EXPECT_EQ(readText(file()), before);
}

TEST(Soundboard, EqualityLooksAtTheSoundOnly) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*change)(Soundboard&);
    bool equal;
  } cases[] = {
      {"identifier and name", [](Soundboard& b) { b.id = "other", b.name = "Other"; }, true},
      {"a level past the count", [](Soundboard& b) { b.left[7] = 9; }, true},
      {"a resonance past the count", [](Soundboard& b) { b.resonances[5].gain = 9; }, true},
      {"negative zero", [](Soundboard& b) { b.left[2] = -0.0f, b.right[2] = 0.0f; }, true},
      {"a left level", [](Soundboard& b) { b.left[4] += 0.01f; }, false},
      {"a right level", [](Soundboard& b) { b.right[0] = 0; }, false},
      {"the low frequency", [](Soundboard& b) { b.lowFrequency = 31; }, false},
      {"the high frequency", [](Soundboard& b) { b.highFrequency = 15000; }, false},
      {"the level count", [](Soundboard& b) { b.levelCount = 4; }, false},
      {"the resonance count", [](Soundboard& b) { b.resonanceCount = 1; }, false},
      {"a resonance decay", [](Soundboard& b) { b.resonances[1].decay = 1; }, false},
      {"a resonance frequency", [](Soundboard& b) { b.resonances[0].frequency = 41; }, false},
  };
  Soundboard board = sampleBoard();
  // Makes the third level 0 in both channels, so that the "negative zero" case changes nothing but
  // the sign. The two zeros differ in their bits but compare equal as floats, which a comparison
  // of raw bytes would get wrong.
  board.left[2] = board.right[2] = 0;
  for (const Case& c : cases) {
    Soundboard changed = board;
    c.change(changed);
    // Compared both ways round: with 5 levels against 4, the answer must not depend on whose count
    // is used.
    EXPECT_EQ(soundboardsEqual(board, changed), c.equal) << c.what;
    EXPECT_EQ(soundboardsEqual(changed, board), c.equal) << c.what;
  }
}

TEST(Soundboard, BandsAreEvenOnALogarithmicAxis) {
  Soundboard board;
  board.lowFrequency = 20;
  board.highFrequency = 20480;  // ten octaves
  board.levelCount = 11;
  // Eleven levels leave ten steps over ten octaves, so each band is double the one before: band 0
  // is at 20 Hz, band 5 at 640 Hz, band 10 at 20480 Hz. The tolerance doubles as well, which keeps
  // it the same relative to the frequency.
  for (int i = 0; i < 11; ++i) EXPECT_NEAR(bandFrequency(board, i), 20.0 * std::exp2(i), 1e-9 * std::exp2(i));
  // With one level there are no steps to divide the range into (levelCount - 1 is 0), and the band
  // must lie exactly at the low frequency.
  board.levelCount = 1;
  EXPECT_EQ(bandFrequency(board, 0), 20);
}

// The soundboards shipped beside the program.
TEST(ShippedSoundboards, ReadAreCanonicalAndSoundDifferent) {
  // The boards already checked, kept to compare each new one with them and to count them at the
  // end.
  std::vector<Soundboard> boards;
  for (const std::filesystem::path& file : listFiles(programFolder() / "soundboards", "*.soundboard")) {
    std::string message;
    std::optional<Soundboard> board = readSoundboard(file, &message);
    ASSERT_TRUE(board) << file << ": " << message;
    // A shipped file must be named after its identifier.
    EXPECT_EQ(file.filename().string(), std::string(board->id.view()) + ".soundboard");
    // Stored in the writer's own form, so an export of an unchanged soundboard is the same file.
    TempFolder folder;
    ASSERT_TRUE(writeSoundboard(*board, folder.path() / "out.soundboard", nullptr));
    EXPECT_EQ(readText(folder.path() / "out.soundboard"), readText(file)) << file;

    // Physically plausible: the audible range, levels of a passive body, resonances as body modes
    // (below 1 kHz, quality factor 5 to 100 from decay = 27.29 f / Q dB/s) that colour the static
    // levels without swamping them.
    EXPECT_LE(board->lowFrequency, 40) << file;
    EXPECT_GE(board->highFrequency, 12000) << file;
    EXPECT_GE(board->levelCount, 32) << file;
    for (int i = 0; i < board->levelCount; ++i) {
      EXPECT_LT(std::abs(board->left[i]), 18) << file;
      EXPECT_LT(std::abs(board->left[i] - board->right[i]), 3) << file;
    }
    EXPECT_GE(board->resonanceCount, 4) << file;
    for (int i = 0; i < board->resonanceCount; ++i) {
      const BodyResonance& r = board->resonances[i];
      // The formula above solved for Q: a resonance at 100 Hz that decays by 60 dB/s has 27.29 *
      // 100 / 60, about 45. The reader refuses decays of 0 or less, so the division is sound.
      double q = 27.29 * r.frequency / r.decay;
      EXPECT_TRUE(r.frequency >= 30 && r.frequency < 1000 && q >= 5 && q <= 100 && r.gain > -12 && r.gain <= 8)
          << file << " resonance " << i;
    }
    // The board joins the list only after this loop, so it is not compared with itself, and each
    // pair is compared once.
    for (const Soundboard& other : boards) EXPECT_FALSE(soundboardsEqual(*board, other)) << file;
    boards.push_back(*board);
  }
  // Older documents name these two; they must find them.
  scanSoundboards(programFolder() / "soundboards", std::nullopt);
  EXPECT_TRUE(findSoundboard("rellisk.florentine"));
  EXPECT_TRUE(findSoundboard("rellisk.neapolitan"));
  // The scan must keep as many boards as the loop above read, so none may be dropped, for instance
  // for sharing an identifier.
  EXPECT_EQ(builtInSoundboardCount(), static_cast<int>(boards.size()));
}

// A library over two folders of the test's own.
class SoundboardLibrary : public ::testing::Test {
 protected:
  // Adds the boards out of name order, so the sorting has work to do, and one file of broken JSON
  // that a scan must pass over. The imported folder is not created here: the tests rely on an
  // import making it, and on a failed one not doing so.
  void SetUp() override {
    // The writer does not create folders, so this must come before the first add.
    std::filesystem::create_directories(builtIn());
    add(builtIn(), "rellisk.b", "beta");
    add(builtIn(), "rellisk.a", "Alpha");
    add(builtIn(), "rellisk.c", "gamma");
    writeText(builtIn() / "broken.soundboard", "{");
    scan();
  }
  // A scan of a folder that does not exist leaves the library empty, so no board of this test is
  // still listed in the next.
  void TearDown() override { scanSoundboards(folder_.path() / "none", std::nullopt); }

  std::filesystem::path builtIn() const { return folder_.path() / "builtin"; }
  // Must be the path that importedSoundboardFolder builds from "appdata", as the tests look for
  // the stored files here.
  std::filesystem::path imported() const { return folder_.path() / "appdata" / "Rellisk" / "Soundboards"; }
  void scan() { scanSoundboards(builtIn(), importedSoundboardFolder(folder_.path() / "appdata")); }
  // Only writes the file; the library learns of it at the next scan. The file is named after the
  // identifier unless a name is given, which is needed where the identifier cannot be a file name.
  void add(const std::filesystem::path& folder, std::string_view id, std::string_view name,
           std::string_view file = {}) {
    Soundboard board = sampleBoard();
    board.id = id;
    board.name = name;
    std::string fileName = std::string(file.empty() ? id : file) + ".soundboard";
    // Inside a helper, ASSERT leaves only the helper: the calling test is marked as failed but
    // goes on.
    ASSERT_TRUE(writeSoundboard(board, folder / fileName, nullptr));
  }
  // Makes a file to import, outside both scanned folders. Each call overwrites the same file, so
  // it must be imported before the next call.
  std::filesystem::path source(std::string_view id, std::string_view name) {
    add(folder_.path(), id, name, "source");
    return folder_.path() / "source.soundboard";
  }
  std::vector<std::string> names() {
    std::vector<std::string> result;
    for (int i = 0; i < soundboardCount(); ++i) result.emplace_back(soundboardAt(i)->name.view());
    return result;
  }
  TempFolder folder_;
};

TEST_F(SoundboardLibrary, ScansBuiltInsFirstEachGroupSortedByName) {
  std::filesystem::create_directories(imported());
  add(imported(), "user.z", "alpha user");
  add(imported(), "user.y", "Aardvark");
  add(imported(), "rellisk.b", "Impostor");  // a built-in identifier placed by hand
  writeText(imported() / "empty.soundboard", "");
  scan();
  // "Aardvark" comes after "gamma" because the built-in group is listed first. The empty file and
  // the second "rellisk.b" are left out, which makes five.
  EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "beta", "gamma", "Aardvark", "alpha user"}));
  EXPECT_EQ(builtInSoundboardCount(), 3);
  EXPECT_EQ(soundboardAt(5), nullptr);
  EXPECT_EQ(soundboardAt(-1), nullptr);
  EXPECT_TRUE(isBuiltInSoundboard(*findSoundboard("rellisk.c")));
  EXPECT_FALSE(isBuiltInSoundboard(*findSoundboard("user.y")));
  EXPECT_EQ(findSoundboard("rellisk.b")->name, "beta");
  EXPECT_EQ(findSoundboard("missing"), nullptr);
  // An unknown identifier falls back to the first board in list order, here "Alpha".
  EXPECT_EQ(soundboardOrFirst("missing")->id, "rellisk.a");
  EXPECT_EQ(soundboardOrFirst("user.z")->id, "user.z");

  std::filesystem::remove(imported() / "user.z.soundboard");
  // Reads again the folders given to the last scan, and so notices the file removed behind the
  // library's back.
  rescanSoundboards();
  EXPECT_EQ(soundboardCount(), 4);

  scanSoundboards(folder_.path() / "nothing here", std::nullopt);
  EXPECT_EQ(soundboardCount(), 0);
  // With an empty library there is no first board to fall back to, so the result is null and
  // callers must check it.
  EXPECT_EQ(soundboardOrFirst("rellisk.a"), nullptr);
}

TEST_F(SoundboardLibrary, ImportsIntoTheUsersFolder) {
  std::string id, message;
  ASSERT_TRUE(importSoundboard(source("user.one", "Zither"), id, &message)) << message;
  EXPECT_EQ(id, "user.one");
  EXPECT_TRUE(std::filesystem::exists(imported() / "user.one.soundboard"));
  // "Zither" is the only imported board, and imported ones follow the built-in ones.
  EXPECT_EQ(names().back(), "Zither");

  // The same identifier again replaces it.
  ASSERT_TRUE(importSoundboard(source("user.one", "Yodel"), id, &message));
  EXPECT_EQ(soundboardCount(), 4);
  EXPECT_EQ(findSoundboard("user.one")->name, "Yodel");

  // A built-in identifier gets a new one of its own and keeps its name.
  ASSERT_TRUE(importSoundboard(source("rellisk.a", "Alpha mine"), id, &message));
  EXPECT_TRUE(uuidFromText(id)) << id;
  EXPECT_EQ(findSoundboard(id)->name, "Alpha mine");
  EXPECT_EQ(findSoundboard("rellisk.a")->name, "Alpha");
  // Three built-in boards, "user.one" and the copy under its new identifier.
  EXPECT_EQ(soundboardCount(), 5);
}

TEST_F(SoundboardLibrary, AnImportWhoseFileIsTakenGetsANewIdentifier) {
  std::string first, second, message;
  ASSERT_TRUE(importSoundboard(source("user/one", "Slash"), first, &message)) << message;
  ASSERT_TRUE(importSoundboard(source("user:one", "Colon"), second, &message)) << message;  // the same file name
  EXPECT_EQ(first, "user/one");
  // Keeping "user:one" would have put it in the file of "user/one". The new identifier gives it a
  // file of its own, and the first board survives.
  EXPECT_TRUE(uuidFromText(second)) << second;
  EXPECT_EQ(findSoundboard("user/one")->name, "Slash");
  EXPECT_EQ(findSoundboard(second)->name, "Colon");

  // Two files where names keep their case, one where they do not: both soundboards stay either way.
  ASSERT_TRUE(importSoundboard(source("Case.Board", "Upper"), first, nullptr));
  ASSERT_TRUE(importSoundboard(source("case.board", "Lower"), second, nullptr));
  EXPECT_EQ(findSoundboard(first)->name, "Upper");
  EXPECT_EQ(findSoundboard(second)->name, "Lower");
  // Three built-in boards and four imports, none of which replaced another.
  EXPECT_EQ(soundboardCount(), 7);

  // The same identifier again still replaces its soundboard.
  ASSERT_TRUE(importSoundboard(source("user/one", "Slash again"), first, nullptr));
  EXPECT_EQ(first, "user/one");
  EXPECT_EQ(findSoundboard("user/one")->name, "Slash again");
  EXPECT_EQ(soundboardCount(), 7);
}

TEST_F(SoundboardLibrary, AFailedImportChangesNothing) {
  // The left channel has 600 levels, too many and not as many as the right one's 4.
  writeText(folder_.path() / "bad.soundboard", fileText([] {
              FileParts p;
              p.left = 600;
              return p;
            }()));
  std::string id = "unchanged", message;
  EXPECT_FALSE(importSoundboard(folder_.path() / "bad.soundboard", id, &message));
  EXPECT_EQ(message, kTooManyLevels);
  EXPECT_EQ(id, "unchanged");
  EXPECT_EQ(soundboardCount(), 3);
  // Not even the folder is created, so the source must be read and checked before anything is made
  // for it.
  EXPECT_FALSE(std::filesystem::exists(imported()));
}

// The identifiers hold steps up the folder tree, a drive prefix, names that Windows reserves for
// devices, and bytes that are not UTF-8. Each must be kept unchanged as the identifier while the
// file gets a name that stays inside the folder.
TEST_F(SoundboardLibrary, KeepsIdentifiersThatAreNotFileNamesInsideTheFolder) {
  std::string id;
  for (const char* hostile : {"../../escape", "..\\..\\other", "C:drive", "con", "NUL.x", "\xff\xfe"}) {
    ASSERT_TRUE(importSoundboard(source(hostile, hostile), id, nullptr)) << hostile;
    EXPECT_EQ(id, hostile);
    ASSERT_TRUE(findSoundboard(hostile)) << hostile;
  }
  EXPECT_EQ(soundboardCount(), 9);
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "escape.soundboard"));
  // Where "../../escape" would land if it were simply appended to the imported folder: two steps
  // up from appdata/Rellisk/Soundboards is appdata.
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "appdata" / "escape.soundboard"));
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.path() / "appdata")) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(entry.path().parent_path(), imported());
    ++files;
  }
  // One file for each of the six identifiers, so no two were given the same file name.
  EXPECT_EQ(files, 6);
  // Deleting must turn the identifier into the same file name as importing did, or it would not
  // find the file.
  for (const char* hostile : {"../../escape", "con", "\xff\xfe"}) EXPECT_TRUE(deleteSoundboard(hostile, nullptr));
  EXPECT_EQ(soundboardCount(), 6);
}

TEST_F(SoundboardLibrary, DuplicatesIntoAnImportedCopy) {
  std::string id, message;
  ASSERT_TRUE(duplicateSoundboard("rellisk.c", id, &message)) << message;
  const Soundboard* copy = findSoundboard(id);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(uuidFromText(id));
  EXPECT_EQ(copy->name, "gamma Copy");
  EXPECT_FALSE(isBuiltInSoundboard(*copy));
  // Equal although identifier and name differ, since only the sound is compared.
  EXPECT_TRUE(soundboardsEqual(*copy, *findSoundboard("rellisk.c")));

  std::string longName(90, 'x');
  ASSERT_TRUE(importSoundboard(source("user.long", longName), id, nullptr));
  ASSERT_TRUE(duplicateSoundboard("user.long", id, nullptr));
  // The name is cut to 80 bytes before " Copy" is added.
  EXPECT_EQ(findSoundboard(id)->name, std::string(80, 'x') + " Copy");

  // A name cut inside a two-byte character keeps the character whole.
  ASSERT_TRUE(importSoundboard(source("user.wide", std::string(79, 'y') + "\xc3\xa9z"), id, nullptr));
  ASSERT_TRUE(duplicateSoundboard("user.wide", id, nullptr));
  // The two-byte character takes bytes 80 and 81, so a cut at 80 would split it. It is dropped
  // whole and the 79 letters before it remain.
  EXPECT_EQ(findSoundboard(id)->name, std::string(79, 'y') + " Copy");

  id = "unchanged";
  EXPECT_FALSE(duplicateSoundboard("missing", id, &message));
  EXPECT_EQ(message, "The soundboard is gone.");
  EXPECT_EQ(id, "unchanged");
}

TEST_F(SoundboardLibrary, RenamesAndDeletesOnlyImportedOnes) {
  std::string id, message;
  ASSERT_TRUE(importSoundboard(source("user.one", "First"), id, nullptr));
  ASSERT_TRUE(renameSoundboard("user.one", "Renamed " + std::string(100, 'r'), &message)) << message;
  // "Renamed " takes 8 bytes, so 87 of the 100 letters fit into the limit of 95.
  EXPECT_EQ(findSoundboard("user.one")->name, "Renamed " + std::string(87, 'r'));
  // The new name must be in the file as well as in the library, or the next scan would bring back
  // the old one.
  EXPECT_EQ(readSoundboard(imported() / "user.one.soundboard", nullptr)->name, findSoundboard("user.one")->name);

  // Renaming or deleting a built-in or unknown board reports success but does nothing, so true
  // does not tell a caller that something changed.
  EXPECT_TRUE(renameSoundboard("rellisk.a", "Changed", nullptr));
  EXPECT_EQ(findSoundboard("rellisk.a")->name, "Alpha");
  EXPECT_TRUE(renameSoundboard("missing", "Changed", nullptr));
  EXPECT_TRUE(deleteSoundboard("rellisk.a", nullptr));
  EXPECT_TRUE(deleteSoundboard("missing", nullptr));
  EXPECT_EQ(soundboardCount(), 4);

  EXPECT_TRUE(deleteSoundboard("user.one", &message));
  EXPECT_EQ(findSoundboard("user.one"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(imported() / "user.one.soundboard"));
}

// The file to delete is worked out from the identifier, not remembered from the scan. Here that
// gives "user.id.soundboard", which does not exist, and error 2 means just that on Windows and
// POSIX systems alike. The board stays listed because its file is still there.
TEST_F(SoundboardLibrary, AFileNamedOtherThanItsIdentifierCannotBeDeleted) {
  std::filesystem::create_directories(imported());
  add(imported(), "user.id", "Hand placed", "other-name");
  scan();
  std::string message;
  EXPECT_FALSE(deleteSoundboard("user.id", &message));
  EXPECT_EQ(message, "The soundboard's file could not be deleted (error 2).");
  EXPECT_TRUE(findSoundboard("user.id"));
}

TEST_F(SoundboardLibrary, WithoutAUserFolderNothingCanBeStored) {
  // Without an application data folder there is no imported folder either; the built-in boards are
  // still scanned.
  scanSoundboards(builtIn(), importedSoundboardFolder(std::nullopt));
  const std::string expected = "There is no folder to keep imported soundboards in.";
  std::string id, message;
  EXPECT_FALSE(importSoundboard(source("user.one", "One"), id, &message));
  EXPECT_EQ(message, expected);
  // Cleared so that the next comparison cannot pass on the message left by the import.
  message.clear();
  EXPECT_FALSE(duplicateSoundboard("rellisk.a", id, &message));
  EXPECT_EQ(message, expected);
  EXPECT_EQ(soundboardCount(), 3);
}

}  // namespace
}  // namespace rellisk
