/*
 * Checks how voicing JSON becomes a Document and how a Document becomes JSON text again. Many
 * tests parse kSmallFile, edit the tree in place with setJson or removeKey, hand it to
 * documentFromJson through read, and then look at the record or at the tree voicingJson builds
 * from it. Others save and load real files in a temporary folder, among them truncated ones and a
 * save that fails. Before each test the fixture scans an empty soundboard folder, because the
 * scanned library is shared state that decides what a missing soundboard reads as. Round trips are
 * judged by comparing serialized text, so a value that is not written does not count as a
 * difference.
 */
#include "geometry/voicing_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "geometry/string_plan.h"
#include "model/curve.h"
#include "model/document.h"
#include "model/json.h"
#include "model/soundboard.h"
#include "model/voicing.h"
#include "platform/platform.h"
#include "test_support/temp_folder.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace rellisk {
namespace {

// A voicing file with one register of one string. The string's length is 0 so that the string plan
// stays empty and no default curves are filled in, unless a test gives it one.
constexpr const char* kSmallFile = R"({
  "version" : 3,
  "duration" : 3,
  "reverbEnabled" : true,
  "reverbLevel" : -6,
  "soundboard" : "rellisk.florentine",
  "registers" : [ {
    "id" : "01234567-89AB-CDEF-0123-456789ABCDEF",
    "name" : "8' back",
    "keyboards" : [ true, false, false ],
    "strings" : [ {
      "id" : "11111111-2222-3333-4444-555555555555",
      "name" : "G#4",
      "frequency" : 392,
      "length" : 0,
      "diameter" : 0.3,
      "tension" : 50,
      "jackDistance" : 60,
      "force" : 1,
      "attackRampMin" : 250,
      "attackRampMax" : 2500
    } ]
  } ]
})";

// A syntax error is recorded as a test failure with the parser's message, but the function still
// returns, because a fatal assertion cannot be used in a function that returns a value. Callers
// dereference the result at once, so the text must be valid JSON.
JsonPtr parse(std::string_view text) {
  std::string message;
  JsonPtr root = jsonParse(text, &message);
  EXPECT_TRUE(root) << message;
  return root;
}

// The accessors hand out const pointers. Casting the const away is allowed here because the nodes
// belong to trees that parse returned as mutable.
JsonValue* member(JsonValue* object, std::string_view key) { return const_cast<JsonValue*>(jsonGet(object, key)); }
JsonValue* firstRegister(JsonValue* root) { return const_cast<JsonValue*>(jsonItem(jsonGet(root, "registers"), 0)); }
// The pointer leads into the tree. Fetch it again after replacing "strings" or "registers", since
// the node it named may be gone.
JsonValue* firstString(JsonValue* root) {
  return const_cast<JsonValue*>(jsonItem(jsonGet(firstRegister(root), "strings"), 0));
}

// Rebuilds the object without the key, moving the other members over.
void removeKey(JsonValue* object, std::string_view key) {
  // The object itself stays at its address and just receives new contents at the end, so a pointer
  // to it remains usable after the call. Pointers to its members do not, because each kept value
  // is moved into a new node. Removing a key that is not there leaves the same members.
  JsonPtr kept = jsonNewObject();
  for (int i = 0; i < jsonMemberCount(object); ++i) {
    if (jsonMemberKey(object, i) == key) continue;
    JsonValue* value = const_cast<JsonValue*>(jsonMemberValue(object, i));
    jsonSet(kept.get(), jsonMemberKey(object, i), std::make_unique<JsonValue>(std::move(*value)));
  }
  *object = std::move(*kept);
}

// Sets a member from JSON text, "null" and texts included.
void setJson(JsonValue* object, std::string_view key, std::string_view json) { jsonSet(object, key, parse(json)); }

// Pairs the outcome with the reader's message, so that an assertion on the document can print why
// it is missing.
struct ReadResult {
  std::optional<Document> document;
  std::string message;
};

// Works on the tree alone, without a file. The tree is not changed, so a test may edit the same
// root further and read it again.
ReadResult read(const JsonValue& root) {
  ReadResult result;
  result.document = documentFromJson(root, &result.message);
  return result;
}

// The text used for comparing round trips. A failed conversion is recorded and gives an empty
// string, so that the caller carries on without dereferencing a null tree.
std::string voicingText(const Document& document) {
  JsonPtr tree = voicingJson(document);
  EXPECT_TRUE(tree);
  return tree ? jsonSerialize(*tree) : std::string();
}

// Binary mode keeps line endings as they are on disk, which byte comparisons depend on. A file
// that cannot be opened gives an empty string.
std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. The stream closes on return, so the bytes are written out
// before the caller opens the file again.
void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// GoogleTest builds a new fixture for each test, so a test that scans a different folder does not
// affect the next one: SetUp scans the empty folder again.
class VoicingTest : public ::testing::Test {
 protected:
  // An empty library, so that a missing soundboard reads as "".
  void SetUp() override { scanSoundboards(empty_.path(), std::nullopt); }
  // A member rather than a local of SetUp, so that the scanned folder exists for as long as the
  // test runs.
  TempFolder empty_;
};

// ---- what makes a voicing document ----

TEST_F(VoicingTest, FilesWithoutTheRequiredTopLevelValuesAreRefused) {
  // The edits are lambdas without captures, which convert to plain function pointers.
  struct Case {
    const char* what;
    void (*edit)(JsonValue*);
  };
  // A key with the value null is refused just like an absent one, and "registers" must also be an
  // array. The other required keys may hold a wrong type, which the next test covers.
  const Case cases[] = {
      {"registers not an array", [](JsonValue* r) { setJson(r, "registers", "{}"); }},
      {"no registers", [](JsonValue* r) { removeKey(r, "registers"); }},
      {"no duration", [](JsonValue* r) { removeKey(r, "duration"); }},
      {"null duration", [](JsonValue* r) { setJson(r, "duration", "null"); }},
      {"no reverbEnabled", [](JsonValue* r) { removeKey(r, "reverbEnabled"); }},
      {"null reverbLevel", [](JsonValue* r) { setJson(r, "reverbLevel", "null"); }},
  };
  for (const Case& c : cases) {
    // Parsed anew for each case, since the edit changes the tree and would otherwise carry over
    // into the next case.
    JsonPtr root = parse(kSmallFile);
    c.edit(root.get());
    ReadResult result = read(*root);
    EXPECT_FALSE(result.document) << c.what;
    EXPECT_EQ(result.message, "The file is not a Rellisk voicing document.") << c.what;
  }
  // Roots that are not objects get the same message as an object without the keys, so callers see
  // one refusal for everything that is not a voicing.
  for (const char* text : {"{}", "[]", "3", "\"registers\""}) {
    EXPECT_EQ(read(*parse(text)).message, "The file is not a Rellisk voicing document.") << text;
  }
}

TEST_F(VoicingTest, TheSmallestDocumentTakesEveryDefault) {
  JsonPtr root = parse(R"({"registers": [], "duration": 3, "reverbEnabled": true, "reverbLevel": -6})");
  ReadResult result = read(*root);
  ASSERT_TRUE(result.document) << result.message;
  const Document& d = *result.document;
  // Defaults spelled out as the file format states them, not taken from the record.
  EXPECT_EQ(d.version, 3);
  // The fallback "absent" tells an empty optional from one holding an empty text. A file without a
  // description must read as the latter.
  EXPECT_EQ(d.description.value_or("absent"), "");
  EXPECT_TRUE(d.registers.empty());
  EXPECT_EQ(d.soundboard, "");
  EXPECT_EQ(d.duration, 3);
  EXPECT_TRUE(d.reverbEnabled);
  EXPECT_EQ(d.reverbLevel, -6);
  EXPECT_TRUE(d.damperNoiseEnabled);
  EXPECT_EQ(d.damperNoiseLevel, -20);
  EXPECT_TRUE(d.pluckNoiseEnabled);
  EXPECT_EQ(d.pluckNoiseLevel, -19);
  EXPECT_TRUE(d.releaseNoiseEnabled);
  EXPECT_EQ(d.releaseNoiseLevel, -40);
  EXPECT_EQ(d.releaseStringScrapeLevel, -10);
  EXPECT_TRUE(d.sympatheticResonanceEnabled);
  EXPECT_EQ(d.sympatheticResonanceLevel, -20);
  EXPECT_EQ(d.masterVolume, -10);
  EXPECT_EQ(d.equalizerPreset, "");
  // With no registers there are no strings to lay out, so no default outlines are filled in
  // either.
  EXPECT_FALSE(d.soundboardOutline.isPresent);
  EXPECT_FALSE(d.wrestPlankOutline.isPresent);
  EXPECT_FALSE(d.hasReferenceImage);

  // Required values of another type take their stated values.
  root = parse(R"({"registers": [], "duration": "long", "reverbEnabled": 0, "reverbLevel": false,
                   "masterVolume": "loud", "damperNoiseEnabled": 1, "version": "three"})");
  result = read(*root);
  ASSERT_TRUE(result.document) << result.message;
  // The check for required keys asks just for a value that is not null. The type is looked at
  // later, and a wrong one falls back to the default: "long" gives 3 seconds. The number 0 is not
  // taken as false, so reverbEnabled stays true.
  EXPECT_EQ(result.document->duration, 3);
  EXPECT_TRUE(result.document->reverbEnabled);
  EXPECT_EQ(result.document->reverbLevel, -6);
  EXPECT_EQ(result.document->masterVolume, -10);
  EXPECT_TRUE(result.document->damperNoiseEnabled);
}

TEST_F(VoicingTest, RegisterDefaultsAndClamps) {
  JsonPtr root = parse(kSmallFile);
  ReadResult result = read(*root);
  ASSERT_TRUE(result.document) << result.message;
  const Register& reg = result.document->registers.at(0);
  // None of these keys is in kSmallFile, so the values seen here are the reader's defaults.
  EXPECT_EQ(reg.volume, 0);
  EXPECT_EQ(reg.delayMin, 10);
  EXPECT_EQ(reg.delayMax, 60);
  EXPECT_EQ(reg.keyboardA4, 415);
  EXPECT_EQ(reg.damping, 700);
  EXPECT_EQ(reg.partialRamp, 55);
  EXPECT_EQ(reg.rampScatter, 0);
  EXPECT_EQ(reg.rampScatterFrequency, 6000);

  // documentLevel picks where the key is set and read back: on the root or on the first register.
  struct Case {
    bool documentLevel;
    const char* key;
    const char* json;
    double expected;
  };
  // Finite values outside the range go to the nearer bound, while infinite ones take the default.
  // For duration, -1e308 is finite and becomes 0.1, whereas 1e999 overflows to infinity and
  // becomes 3 rather than the upper bound of 60. In the same way a damping of -1e999 gives 700,
  // not 1.
  const Case cases[] = {
      {true, "duration", "0", 0.1},           {true, "duration", "100", 60},
      {true, "duration", "1e999", 3},         {true, "duration", "-1e308", 0.1},
      {false, "damping", "0", 1},             {false, "damping", "20000", 10000},
      {false, "partialRamp", "-5", 0},        {false, "partialRamp", "501", 500},
      {false, "rampScatter", "2", 1},         {false, "rampScatter", "-0.5", 0},
      {false, "rampScatterFrequency", "50", 100}, {false, "rampScatterFrequency", "1e308", 20000},
      {false, "damping", "-1e999", 700},
      // Levels stay within what the inspector's controls reach, so that no file plays louder: a
      // master volume of 100 dB rendered at +86 dBFS, 1e6 dB gave infinities.
      {true, "masterVolume", "100", 6},       {true, "masterVolume", "1e6", 6},
      {true, "masterVolume", "-1e308", -20},  {true, "masterVolume", "-3.5", -3.5},
      {true, "reverbLevel", "-1e308", -20},   {true, "reverbLevel", "40", 6},
      {true, "damperNoiseLevel", "0", -10},   {true, "damperNoiseLevel", "-90", -40},
      {true, "pluckNoiseLevel", "200", 0},    {true, "pluckNoiseLevel", "-31", -30},
      {true, "releaseNoiseLevel", "20", -10}, {true, "releaseNoiseLevel", "-60", -50},
      {true, "releaseStringScrapeLevel", "30", 0}, {true, "releaseStringScrapeLevel", "-21", -20},
      {true, "sympatheticResonanceLevel", "50", 0}, {true, "sympatheticResonanceLevel", "-41", -40},
      {false, "volume", "1e308", 12},         {false, "volume", "-25", -24},
      // Delays within a second either way (1e9 ms overflowed the delay in samples); the keyboard
      // pitch within the audible range, a pitch of 0 or below still giving a register without keys.
      {false, "delayMax", "1e9", 1000},       {false, "delayMin", "-1e9", -1000},
      {false, "delayMin", "-5", -5},          {false, "keyboardA4", "1e9", 20000},
      {false, "keyboardA4", "-415", 0},       {false, "keyboardA4", "392", 392},
  };
  for (const Case& c : cases) {
    root = parse(kSmallFile);
    setJson(c.documentLevel ? root.get() : firstRegister(root.get()), c.key, c.json);
    result = read(*root);
    ASSERT_TRUE(result.document) << result.message;
    // Read back through the writer's tree, which shows every saved value by its key.
    JsonPtr saved = voicingJson(*result.document);
    // The same choice of owner as for the edit above, now in the saved tree.
    const JsonValue* owner = c.documentLevel ? saved.get() : jsonItem(jsonGet(saved.get(), "registers"), 0);
    // NaN is unequal to every number, so a key that is missing from the saved tree or is not a
    // number fails the comparison instead of matching by chance.
    double value = jsonNumber(jsonGet(owner, c.key), std::nan(""));
    EXPECT_EQ(value, c.expected) << c.key << " " << c.json;
  }
}

// Builds two registers with four strings: three of them hold kTaken and the last holds kOwn. After
// reading, all four ids must differ, and so must those of the two registers.
TEST_F(VoicingTest, RepeatedIdentifiersGetNewOnesSoThatEveryStringSounds) {
  // The engine keys rendered strings by id: of two strings sharing one, only one sounded.
  constexpr const char* kTaken = "11111111-2222-3333-4444-555555555555";
  constexpr const char* kOwn = "66666666-7777-8888-9999-AAAAAAAAAAAA";
  JsonPtr root = parse(kSmallFile);
  JsonValue* reg = firstRegister(root.get());
  // The whole argument is built before setJson replaces the array, so the string being copied is
  // still there while it is serialized twice.
  setJson(reg, "strings", std::string("[") + jsonSerialize(*firstString(root.get())) + "," +
                              jsonSerialize(*firstString(root.get())) + "]");
  // A new name for the second copy lets the test see below that the strings kept their order while
  // ids were replaced.
  setJson(const_cast<JsonValue*>(jsonItem(jsonGet(reg, "strings"), 1)), "name", "\"A4\"");
  // A second register repeats the first's id and holds the same string id again, and one of its own.
  JsonPtr second = parse(jsonSerialize(*reg));
  setJson(const_cast<JsonValue*>(jsonItem(jsonGet(second.get(), "strings"), 1)), "id",
          std::string("\"") + kOwn + "\"");
  // The register is copied through its text before this, so the two registers share no nodes and
  // the changed id affects just the second.
  jsonPush(const_cast<JsonValue*>(jsonGet(root.get(), "registers")), std::move(second));

  ReadResult result = read(*root);
  ASSERT_TRUE(result.document) << result.message;
  const Document& d = *result.document;
  ASSERT_EQ(d.registers.size(), 2u);
  EXPECT_EQ(uuidToText(d.registers[0].id), "01234567-89AB-CDEF-0123-456789ABCDEF");
  // Register ids follow the same rule as string ids: the first holder keeps its id and the repeat
  // gets a new one.
  EXPECT_NE(d.registers[1].id, d.registers[0].id);
  // Listed in reading order, register by register. That order decides who counts as the first
  // holder of an id.
  const InstrumentString* strings[] = {&d.registers[0].strings[0], &d.registers[0].strings[1],
                                       &d.registers[1].strings[0], &d.registers[1].strings[1]};
  // The first holder keeps its id, as does a string whose id nobody else holds; the others differ.
  EXPECT_EQ(uuidToText(strings[0]->id), kTaken);
  EXPECT_EQ(strings[1]->name, "A4");
  EXPECT_EQ(uuidToText(strings[3]->id), kOwn);
  // Compares each of the six pairs once, across registers as well as within them.
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) EXPECT_NE(strings[i]->id, strings[j]->id) << i << " " << j;

  // Saved and read again, the new ids stay.
  std::string once = voicingText(d);
  // Once the ids are unique, a second reading has nothing to replace. If it still made new ids,
  // the two texts would differ.
  std::optional<Document> again = documentFromJson(*parse(once), nullptr);
  ASSERT_TRUE(again);
  EXPECT_EQ(voicingText(*again), once);
}

TEST_F(VoicingTest, KeyboardFlagsAndTheOlderSingleFlag) {
  // Null stands for a missing key, which is a different case from the JSON text "null".
  struct Case {
    const char* keyboards;  // null: no "keyboards" key
    const char* isEnabled;  // null: no "isEnabled" key
    std::array<bool, 3> expected;
  };
  // An array in "keyboards" wins over "isEnabled": an empty one gives three times false even
  // beside "isEnabled": true. Short arrays are filled up with false, items that are not booleans
  // count as false, and items after the third are ignored, so [false, 1, true, true] gives false,
  // false, true. With neither key the register is on the first keyboard.
  const Case cases[] = {
      {nullptr, "false", {false, false, false}}, {nullptr, "true", {true, false, false}},
      {nullptr, nullptr, {true, false, false}},  {"[true]", nullptr, {true, false, false}},
      {"[false, 1, true, true]", nullptr, {false, false, true}}, {"[]", "true", {false, false, false}},
      {"\"all\"", "false", {false, false, false}},
  };
  for (const Case& c : cases) {
    JsonPtr root = parse(kSmallFile);
    JsonValue* reg = firstRegister(root.get());
    // kSmallFile has a "keyboards" array, which would hide the effect of "isEnabled" if it stayed.
    removeKey(reg, "keyboards");
    if (c.keyboards) setJson(reg, "keyboards", c.keyboards);
    if (c.isEnabled) setJson(reg, "isEnabled", c.isEnabled);
    ReadResult result = read(*root);
    ASSERT_TRUE(result.document) << result.message;
    EXPECT_EQ(result.document->registers[0].keyboards, c.expected) << c.keyboards << " " << c.isEnabled;
  }
  // Saved in the current form only.
  JsonPtr root = parse(kSmallFile);
  // A file with just the older flag must come out with the array and without the flag, so that a
  // later reading does not depend on the older form.
  removeKey(firstRegister(root.get()), "keyboards");
  setJson(firstRegister(root.get()), "isEnabled", "false");
  JsonPtr saved = voicingJson(*read(*root).document);
  const JsonValue* reg = jsonItem(jsonGet(saved.get(), "registers"), 0);
  EXPECT_FALSE(jsonGet(reg, "isEnabled"));
  EXPECT_EQ(jsonSerialize(*jsonGet(reg, "keyboards")), "[\n  false,\n  false,\n  false\n]");
}

// ---- strings ----

TEST_F(VoicingTest, EachRequiredStringKeyIsNamedWhenMissingOrNull) {
  // Lists the ten keys a string cannot do without. Each is tried absent and as null, and the
  // message must quote the key exactly as it is spelled in the file.
  const char* keys[] = {"id", "name", "frequency", "length", "diameter", "tension", "jackDistance",
                        "force", "attackRampMin", "attackRampMax"};
  for (const char* key : keys) {
    for (bool asNull : {false, true}) {
      JsonPtr root = parse(kSmallFile);
      if (asNull) {
        setJson(firstString(root.get()), key, "null");
      } else {
        removeKey(firstString(root.get()), key);
      }
      ReadResult result = read(*root);
      EXPECT_FALSE(result.document);
      EXPECT_EQ(result.message, "A string has no " + std::string(key) + ".");
    }
  }
  // The first missing one in the checking order is named.
  JsonPtr root = parse(kSmallFile);
  // attackRampMax is removed first but diameter is reported, so the message follows the reader's
  // checking order and not the order of the edits.
  removeKey(firstString(root.get()), "attackRampMax");
  removeKey(firstString(root.get()), "diameter");
  EXPECT_EQ(read(*root).message, "A string has no diameter.");
}

TEST_F(VoicingTest, StringValuesOfAnotherTypeAndTheOptionalOnes) {
  // A string value of the wrong type does not refuse the file, in contrast to a missing one. Text
  // falls back to "" and the frequency to 0, but the two attack ramps fall back to 250 and 2500.
  JsonPtr root = parse(kSmallFile);
  JsonValue* s = firstString(root.get());
  setJson(s, "name", "5");
  setJson(s, "frequency", "\"high\"");
  setJson(s, "attackRampMin", "true");
  setJson(s, "attackRampMax", "\"slow\"");
  setJson(s, "isActive", "0");
  ReadResult result = read(*root);
  ASSERT_TRUE(result.document) << result.message;
  const InstrumentString& string = result.document->registers[0].strings.at(0);
  EXPECT_EQ(string.name, "");
  EXPECT_EQ(string.frequency, 0);
  EXPECT_EQ(string.attackRampMin, 250);
  EXPECT_EQ(string.attackRampMax, 2500);
  EXPECT_EQ(string.offset, 0);
  // The number 0 is not a boolean, so the default of true stays.
  EXPECT_TRUE(string.isActive);
  EXPECT_FALSE(string.isLocked);
  EXPECT_FALSE(string.hasVerticalOffset);
  EXPECT_EQ(string.material, kBrass);

  // Separates being present from having a usable value. Null counts as absent, while "up" sets
  // hasVerticalOffset and leaves the offset at 0.
  struct Case {
    const char* json;  // null: key absent
    bool hasVerticalOffset;
    double verticalOffset;
  };
  for (const Case& c : {Case{"12.5", true, 12.5}, Case{"null", false, 0}, Case{"\"up\"", true, 0},
                        Case{nullptr, false, 0}}) {
    root = parse(kSmallFile);
    if (c.json) setJson(firstString(root.get()), "verticalOffset", c.json);
    // Copies the string out. The Document is a temporary that ends with this statement, so a
    // reference into it would dangle.
    const InstrumentString read1 = read(*root).document->registers[0].strings[0];
    EXPECT_EQ(read1.hasVerticalOffset, c.hasVerticalOffset) << c.json;
    EXPECT_EQ(read1.verticalOffset, c.verticalOffset) << c.json;
  }
  struct Material {
    const char* json;
    int32_t code;
  };
  // Just the exact text "iron" gives kIron. A capital letter, a different metal or a number reads
  // as brass, without an error.
  for (const Material& m : {Material{"\"iron\"", kIron}, Material{"\"Iron\"", kBrass},
                            Material{"\"brass\"", kBrass}, Material{"\"steel\"", kBrass}, Material{"1", kBrass}}) {
    root = parse(kSmallFile);
    setJson(firstString(root.get()), "material", m.json);
    EXPECT_EQ(read(*root).document->registers[0].strings[0].material, m.code) << m.json;
  }
}

TEST_F(VoicingTest, InvalidIdentifiersNameTheirOwner) {
  struct Case {
    bool onString;
    const char* id;  // null: no "id"
    const char* message;
  };
  // The third id has 32 characters, the length of an id without hyphens, and fails just because it
  // ends in g, which is not a hex digit. A register without an id gets the message for an invalid
  // one, whereas a string without an id is reported as having no id, as tested above.
  const Case cases[] = {
      {true, "\"abc\"", "The string G#4 has no valid id."},
      {true, "42", "The string G#4 has no valid id."},
      {true, "\"0123456789abcdef0123456789ABCDEg\"", "The string G#4 has no valid id."},
      {false, "\"\"", "The register 8' back has no valid id."},
      {false, nullptr, "The register 8' back has no valid id."},
  };
  for (const Case& c : cases) {
    JsonPtr root = parse(kSmallFile);
    JsonValue* owner = c.onString ? firstString(root.get()) : firstRegister(root.get());
    // Removed in every case, so that a null c.id leaves the owner without an id.
    removeKey(owner, "id");
    if (c.id) setJson(owner, "id", c.id);
    ReadResult result = read(*root);
    EXPECT_FALSE(result.document) << c.id;
    EXPECT_EQ(result.message, c.message) << c.id;
  }
  // Long names are cut before they are quoted.
  JsonPtr root = parse(kSmallFile);
  // Of the 100 letters, 63 appear in the message.
  setJson(firstRegister(root.get()), "name", "\"" + std::string(100, 'r') + "\"");
  setJson(firstRegister(root.get()), "id", "\"x\"");
  EXPECT_EQ(read(*root).message, "The register " + std::string(63, 'r') + " has no valid id.");
}

// ---- curves ----

std::string pointsJson(int count, bool withHandles) {
  // Point i lies at (i, 2i) and is a corner when i is a multiple of 3, so a test can tell from x
  // which point of the input it is looking at. The "after" handle has no x on purpose, to show
  // that a missing coordinate reads as 0. For a count of 2 without handles, the points are (0, 0)
  // as a corner and (1, 2) as a plain point.
  std::string text = "[";
  for (int i = 0; i < count; ++i) {
    text += std::string(i ? "," : "") + "{\"x\":" + std::to_string(i) + ",\"y\":" + std::to_string(2 * i) +
            ",\"isCorner\":" + (i % 3 == 0 ? "true" : "false") +
            (withHandles ? ",\"before\":{\"x\":1,\"y\":2},\"after\":{\"y\":4}" : "") + "}";
  }
  return text + "]";
}

TEST_F(VoicingTest, CurvesReadTheirPointsAndKeepThePointLimits) {
  struct Case {
    bool documentLevel;
    const char* key;
    int count;
    int kept;
  };
  // The limits are 128 points for the nut and bridge curves, 2 for the rail and 16 for the
  // outlines. The cases lie above, at and below them. An empty array gives a curve that is present
  // and has no points.
  const Case cases[] = {
      {false, "nutCurve", 200, 128}, {false, "bridgeCurve", 128, 128}, {false, "railCurve", 3, 2},
      {false, "railCurve", 1, 1},    {true, "soundboardOutline", 40, 16}, {true, "wrestPlankOutline", 17, 16},
      {false, "nutCurve", 0, 0},
  };
  for (const Case& c : cases) {
    JsonPtr root = parse(kSmallFile);
    setJson(c.documentLevel ? root.get() : firstRegister(root.get()), c.key, pointsJson(c.count, true));
    ReadResult result = read(*root);
    ASSERT_TRUE(result.document) << result.message;
    const Document& d = *result.document;
    const Register& r = d.registers[0];
    std::string_view key = c.key;
    // The last branch takes every key not named before it, so a new curve in the table needs a
    // branch of its own here.
    const Curve& curve = key == "nutCurve"            ? r.nutCurve
                         : key == "bridgeCurve"       ? r.bridgeCurve
                         : key == "railCurve"         ? r.railCurve
                         : key == "soundboardOutline" ? d.soundboardOutline
                                                      : d.wrestPlankOutline;
    ASSERT_TRUE(curve.isPresent) << c.key;
    ASSERT_EQ(curve.count(), c.kept) << c.key;
    // Reducing keeps both ends and spaces the rest evenly. For 40 points cut to 16, the step is 39
    // / 15 = 2.6, so k = 1 takes point 3, k = 2 takes point 5 and k = 15 takes point 39. A rail of
    // 3 points keeps points 0 and 2. Curves that fit skip the formula, which would divide by zero
    // for a single point.
    for (int k = 0; k < c.kept; ++k) {
      // Reduced curves are evenly picked points without handles; whole ones keep their handles.
      int source = c.kept == c.count ? k : static_cast<int>(std::round(k * (c.count - 1.0) / (c.kept - 1.0)));
      const CurvePoint& p = curve.points[static_cast<size_t>(k)];
      EXPECT_EQ(p.x, source) << c.key << " " << k;
      EXPECT_EQ(p.y, 2 * source) << c.key << " " << k;
      EXPECT_EQ(p.isCorner, source % 3 == 0) << c.key << " " << k;
      // Handles describe the shape next to their original neighbours, so points picked from a
      // longer curve come without them.
      EXPECT_EQ(p.hasBefore, c.kept == c.count) << c.key;
      EXPECT_EQ(p.hasAfter, c.kept == c.count) << c.key;
      if (c.kept == c.count) {
        EXPECT_EQ(p.before.x, 1);
        EXPECT_EQ(p.before.y, 2);
        EXPECT_EQ(p.after.x, 0);
        EXPECT_EQ(p.after.y, 4);
      }
    }
  }
}

TEST_F(VoicingTest, OnlyAnArrayMakesACurvePresent) {
  for (const char* json : {"null", "{}", "7", "\"[]\""}) {
    JsonPtr root = parse(kSmallFile);
    setJson(firstRegister(root.get()), "nutCurve", json);
    setJson(root.get(), "soundboardOutline", json);
    // Keeps the Document itself, because the ReadResult it comes from ends with this statement.
    const Document d = *read(*root).document;
    EXPECT_FALSE(d.registers[0].nutCurve.isPresent) << json;
    EXPECT_FALSE(d.soundboardOutline.isPresent) << json;
  }
  JsonPtr root = parse(kSmallFile);
  // The items of the array are read leniently. The number 3 still counts as a point, at 0, 0. A
  // null handle is absent, while a handle of the wrong type is present with zero coordinates.
  setJson(firstRegister(root.get()), "nutCurve", R"([3, {"x": 5, "before": null, "after": 1}])");
  const Curve curve = read(*root).document->registers[0].nutCurve;
  ASSERT_EQ(curve.count(), 2);
  EXPECT_EQ(curve.points[0].x, 0);
  EXPECT_FALSE(curve.points[1].hasBefore);
  EXPECT_TRUE(curve.points[1].hasAfter);
  EXPECT_EQ(curve.points[1].after.x, 0);
}

// A register of real strings, so that the string plan has entries and default curves exist.
std::string playableFile(int version, const std::string& outline) {
  // Twelve strings a semitone apart, with i = 9 at 415 Hz. Length is inversely proportional to
  // frequency, 158400 / frequency, so that string is about 381.7 long and its jack distance, an
  // eighth of that, about 47.7. Each id is new, so the reader has no repeats to replace. An empty
  // outline leaves the key out altogether, which is what lets the default be filled in.
  std::string strings;
  for (int i = 0; i < 12; ++i) {
    double frequency = 415 * std::exp2((i - 9) / 12.0);
    double length = 360 * 440 / frequency;
    strings += std::string(i ? "," : "") + "{\"id\":\"" + uuidToText(newUuid()) + "\",\"name\":\"n" +
               std::to_string(i) + "\",\"frequency\":" + std::to_string(frequency) +
               ",\"length\":" + std::to_string(length) + ",\"diameter\":0.3,\"tension\":60," +
               "\"jackDistance\":" + std::to_string(length / 8) + ",\"force\":1," +
               "\"attackRampMin\":250,\"attackRampMax\":2500,\"material\":\"iron\"}";
  }
  return "{\"version\":" + std::to_string(version) +
         ",\"duration\":3,\"reverbEnabled\":true,\"reverbLevel\":-6" +
         (outline.empty() ? "" : ",\"soundboardOutline\":" + outline) + ",\"registers\":[{\"id\":\"" +
         uuidToText(newUuid()) + "\",\"name\":\"8'\",\"strings\":[" + strings + "]}]}";
}

TEST_F(VoicingTest, MissingCurvesAreFilledFromTheDefaultLayoutAndThenSaved) {
  JsonPtr root = parse(playableFile(3, ""));
  ReadResult result = read(*root);
  ASSERT_TRUE(result.document) << result.message;
  const Document& d = *result.document;
  const Register& r = d.registers[0];
  // The file has no curve at all, so each one found here was filled in while reading.
  EXPECT_TRUE(d.soundboardOutline.isPresent);
  EXPECT_TRUE(d.wrestPlankOutline.isPresent);
  EXPECT_TRUE(r.nutCurve.isPresent);
  EXPECT_TRUE(r.bridgeCurve.isPresent);
  EXPECT_TRUE(r.railCurve.isPresent);
  // The filled rail has to stay within the limit of 2 points that reading applies, or the next
  // reading would change it.
  EXPECT_EQ(r.railCurve.count(), 2);
  EXPECT_GT(r.nutCurve.count(), 1);
  JsonPtr saved = voicingJson(d);
  EXPECT_TRUE(jsonIsKind(jsonGet(jsonItem(jsonGet(saved.get(), "registers"), 0), "bridgeCurve"), JsonKind::array));
  EXPECT_TRUE(jsonIsKind(jsonGet(saved.get(), "wrestPlankOutline"), JsonKind::array));
  // The filled document reads back as it was written.
  std::optional<Document> again = documentFromJson(*saved, nullptr);
  // Reading the saved tree finds every curve present and must leave them alone. If defaults were
  // fitted again or points dropped, the texts would differ.
  ASSERT_TRUE(again);
  EXPECT_EQ(voicingText(*again), jsonSerialize(*saved));
}

TEST_F(VoicingTest, VersionTwoOutlinesAreClosedOnReading) {
  const std::string outline = R"([{"x": 400, "y": -10}, {"x": 300, "y": 80}, {"x": 150, "y": 175}])";
  // The control case: in version 3 the same three points are taken as they are, with nothing
  // added.
  ReadResult version3 = read(*parse(playableFile(3, outline)));
  ASSERT_TRUE(version3.document) << version3.message;
  ASSERT_EQ(version3.document->soundboardOutline.count(), 3);
  EXPECT_EQ(version3.document->soundboardOutline.points[0].x, 400);

  // A version of 2.9 is handled like 2. setJson puts it in because playableFile takes a whole
  // number.
  for (const char* version : {"2", "2.9"}) {
    JsonPtr root = parse(playableFile(3, outline));
    setJson(root.get(), "version", version);
    ReadResult version2 = read(*root);
    ASSERT_TRUE(version2.document) << version2.message;
    const Curve& closed = version2.document->soundboardOutline;
    // Built again from the finished document, because the last corner is expected at 20 beyond the
    // plan's maxY.
    std::optional<StringPlan> plan = buildStringPlan(*version2.document);
    ASSERT_TRUE(plan);
    // Closing adds corners along the jack side around the stored run, which stays in the middle.
    ASSERT_GE(closed.count(), 5) << version;
    EXPECT_TRUE(closed.points[0].isCorner);
    EXPECT_EQ(closed.points[0].y, -20);
    // The stored run of three now sits at indexes 1 to 3, behind one added corner. With at least
    // one more corner after it, that makes the minimum of 5 points checked above.
    EXPECT_EQ(closed.points[1].x, 400);
    EXPECT_EQ(closed.points[3].x, 150);
    EXPECT_EQ(closed.points.back().y, plan->maxY + 20);
    // The record carries the current version after closing, so that the closed outline is not
    // closed a second time when it is saved and read again.
    EXPECT_EQ(version2.document->version, 3);
  }
}

// ---- soundboards, description, reference image ----

TEST_F(VoicingTest, SoundboardIdentifiers) {
  struct Case {
    std::string json;  // empty: absent
    std::string expected;
  };
  // Two older names are translated, and the match is case-sensitive: "Leipzig" passes through
  // unchanged. Unknown ids are kept although the library is empty, so a file does not lose its
  // choice when the board is not installed. An id of 200 characters is cut to 95.
  const Case cases[] = {
      {"\"leipzig\"", "rellisk.florentine"},     {"\"quenzamoCopy\"", "rellisk.neapolitan"},
      {"\"Leipzig\"", "Leipzig"},                {"\"someone.else\"", "someone.else"},
      {"\"\"", ""},                              {"", ""},
      {"12", ""},                                {"\"" + std::string(200, 's') + "\"", std::string(95, 's')},
  };
  for (const Case& c : cases) {
    JsonPtr root = parse(kSmallFile);
    removeKey(root.get(), "soundboard");
    if (!c.json.empty()) setJson(root.get(), "soundboard", c.json);
    ReadResult result = read(*root);
    ASSERT_TRUE(result.document) << result.message;
    EXPECT_EQ(result.document->soundboard, c.expected) << c.json;
    // The fallback "?" tells a missing key from a saved empty text. The tree is a temporary, but
    // it lives until the end of the full expression and so outlasts the lookup.
    EXPECT_EQ(jsonText(jsonGet(voicingJson(*result.document).get(), "soundboard"), "?"), c.expected);
  }
}

TEST_F(VoicingTest, AMissingSoundboardTakesTheLibrarysFirst) {
  TempFolder folder;
  Soundboard board;
  board.id.set("test.first");
  board.name.set("A first board");
  board.lowFrequency = 50;
  board.highFrequency = 10000;
  board.levelCount = 2;
  std::string message;
  ASSERT_TRUE(writeSoundboard(board, folder.path() / "first.soundboard", &message)) << message;
  // Takes the place of the empty library from SetUp. The file has to be written before the scan to
  // be found.
  scanSoundboards(folder.path(), std::nullopt);
  ASSERT_EQ(soundboardCount(), 1);
  JsonPtr root = parse(kSmallFile);
  removeKey(root.get(), "soundboard");
  // An absent key and an empty text both take the library's first board. An id that names no board
  // is kept as it is and not replaced by the first.
  EXPECT_EQ(read(*root).document->soundboard, "test.first");
  setJson(root.get(), "soundboard", "\"\"");
  EXPECT_EQ(read(*root).document->soundboard, "test.first");
  setJson(root.get(), "soundboard", "\"missing.board\"");
  EXPECT_EQ(read(*root).document->soundboard, "missing.board");
}

TEST_F(VoicingTest, ReferenceImageNeedsItsFourValues) {
  // The bookmark, x, y and width are needed; windowsPath is optional. The raw literal holds two
  // backslashes, which JSON reads as one.
  const char* image = R"({"bookmark": "Ym9vaw==", "windowsPath": "C:\\case.png", "x": 1, "y": 2, "width": 800})";
  JsonPtr root = parse(kSmallFile);
  setJson(root.get(), "referenceImage", image);
  Document d = *read(*root).document;
  ASSERT_TRUE(d.hasReferenceImage);
  EXPECT_EQ(d.bookmark.value_or(""), "Ym9vaw==");
  EXPECT_EQ(d.windowsPath.value_or(""), "C:\\case.png");
  EXPECT_EQ(d.x, 1);
  EXPECT_EQ(d.y, 2);
  EXPECT_EQ(d.width, 800);

  // Nulling one needed value drops the whole image but not the document, and the key is then left
  // out when saving.
  for (const char* key : {"bookmark", "x", "y", "width"}) {
    root = parse(kSmallFile);
    setJson(root.get(), "referenceImage", image);
    setJson(member(root.get(), "referenceImage"), key, "null");
    ReadResult result = read(*root);
    ASSERT_TRUE(result.document) << key;
    EXPECT_FALSE(result.document->hasReferenceImage) << key;
    EXPECT_FALSE(jsonGet(voicingJson(*result.document).get(), "referenceImage")) << key;
  }
  // Values of another type read as empty or 0; an empty path is not written.
  root = parse(kSmallFile);
  // A wrong type is enough to count as present, so the image stays, with an empty bookmark and an
  // x of 0.
  setJson(root.get(), "referenceImage", R"({"bookmark": 5, "x": "a", "y": 2, "width": 3})");
  d = *read(*root).document;
  ASSERT_TRUE(d.hasReferenceImage);
  EXPECT_EQ(d.bookmark.value_or("?"), "");
  EXPECT_EQ(d.x, 0);
  EXPECT_EQ(jsonSerialize(*jsonGet(voicingJson(d).get(), "referenceImage")),
            "{\n  \"bookmark\" : \"\",\n  \"width\" : 3,\n  \"x\" : 0,\n  \"y\" : 2\n}");
}

// ---- writing ----

Document richDocument() {
  // Filled with values that are hard to write: quotes, a newline and a tab, a control character,
  // negative zero, a repeating fraction and very large and small numbers. They stay inside the
  // reader's ranges, since a clamped value would come back changed. The string ids are new on each
  // call, so a test has to compare against the document it started from and not against a second
  // call.
  Document d;
  d.description = "Flemish double, \"1638\"\nafter Ruckers\ttab";
  d.soundboard.set("rellisk.florentine");
  d.duration = 4.5;
  d.reverbEnabled = false;
  d.reverbLevel = -6.25;
  d.pluckNoiseLevel = -1.0 / 3;
  d.masterVolume = -0.0;
  d.equalizerPreset.set("Bright");
  d.hasReferenceImage = true;
  d.bookmark = "b";
  d.x = 1e-300;
  d.y = 123456789012345.0;
  d.width = 1e15;
  Register reg;
  // Dereferenced without a check because the text is a constant of 32 hex digits, a form that is
  // accepted without hyphens.
  reg.id = *uuidFromText("0123456789abcdef0123456789ABCDEF");
  reg.name.set("8' front ♯");
  reg.keyboards = {false, true, true};
  reg.keyboardA4 = 415.30000000000001;
  for (int i = 0; i < 3; ++i) {
    InstrumentString s;
    s.id = newUuid();
    // The control character stands last in its literal, since a hex escape would take in any hex
    // digits that followed it.
    s.name.set(i == 0 ? "C4" : i == 1 ? "Bass \x1f" : "Db4");
    s.frequency = 248.2311 + i;
    s.length = 540.5;
    s.diameter = 0.29;
    s.material = i == 0 ? kIron : kBrass;
    s.tension = 61.7;
    s.jackDistance = 70;
    s.force = 1;
    // The offset is set on all three strings but flagged on the last one alone. The saved text
    // must therefore contain the key just once.
    s.hasVerticalOffset = i == 2;
    s.verticalOffset = -3.5;
    s.isActive = i != 2;
    s.isLocked = i == 1;
    reg.strings.push_back(s);
  }
  reg.nutCurve.isPresent = true;
  // The two points have one handle each, on opposite sides, so that a mix-up of before and after
  // would show.
  reg.nutCurve.points = {CurvePoint{0, 0, true, false, {}, true, {1, 2}}, CurvePoint{10, 400, false, true, {-1, -2}, false, {}}};
  reg.bridgeCurve = reg.nutCurve;
  reg.railCurve.isPresent = true;  // present without points
  d.registers.push_back(reg);
  // Every curve present, so that reading fills in none and the text stays as written.
  d.soundboardOutline.isPresent = true;
  d.wrestPlankOutline.isPresent = true;
  d.wrestPlankOutline.points = {CurvePoint{-5, -20, true}, CurvePoint{-5, 500, true}, CurvePoint{-60, 500, true}};
  return d;
}

// Compares the first file, the second file and the text made straight from memory, which shows
// that reading loses nothing and that writing to disk adds nothing.
TEST_F(VoicingTest, WritingReadingAndWritingAgainGivesTheSameBytes) {
  TempFolder folder;
  const Document original = richDocument();
  std::string message;
  ASSERT_TRUE(writeVoicing(original, folder.path() / "a.voicing", &message)) << message;
  std::optional<Document> read1 = readVoicing(folder.path() / "a.voicing", &message);
  ASSERT_TRUE(read1) << message;
  ASSERT_TRUE(writeVoicing(*read1, folder.path() / "b.voicing", &message)) << message;
  const std::string bytes = fileBytes(folder.path() / "a.voicing");
  EXPECT_EQ(bytes, fileBytes(folder.path() / "b.voicing"));
  EXPECT_EQ(bytes, voicingText(original));
  EXPECT_TRUE(documentsEqual(original, *read1));
  // The copy is compared with the document that was read, so copying must keep every saved value
  // too.
  std::optional<Document> copy = copyDocument(*read1);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(documentsEqual(*read1, *copy));

  // What a reader of the file sees: sorted keys, material names, optional keys only when set.
  EXPECT_NE(bytes.find("\n  \"description\" : \"Flemish double, \\\"1638\\\"\\nafter Ruckers\\ttab\",\n"), std::string::npos);
  EXPECT_NE(bytes.find("\"version\" : 3"), std::string::npos);
  EXPECT_NE(bytes.find("\"material\" : \"iron\""), std::string::npos);
  // The sign of zero is kept, although -0 and 0 compare equal as numbers.
  EXPECT_NE(bytes.find("\"masterVolume\" : -0,"), std::string::npos);
  EXPECT_NE(bytes.find("\"pluckNoiseLevel\" : -0.3333333333333333,"), std::string::npos);
  EXPECT_NE(bytes.find("\"railCurve\" : [\n\n      ]"), std::string::npos);
  EXPECT_NE(bytes.find("\"name\" : \"Bass \\u001f\""), std::string::npos);
  // The first and the last occurrence are the same, so the key is not repeated for the two strings
  // whose flag is unset.
  EXPECT_EQ(bytes.find("verticalOffset"), bytes.rfind("verticalOffset"));
  EXPECT_NE(bytes.find("\"soundboardOutline\" : [\n\n  ]"), std::string::npos);
  EXPECT_EQ(bytes.find("windowsPath"), std::string::npos);
  EXPECT_NE(bytes.back(), '\n');
  EXPECT_EQ(read1->registers[0].strings[2].isActive, false);
  EXPECT_EQ(read1->registers[0].keyboards, (std::array<bool, 3>{false, true, true}));
}

TEST_F(VoicingTest, AnyChangeInASavedValueMakesDocumentsDiffer) {
  const Document original = richDocument();
  Document changed = *copyDocument(original);
  EXPECT_TRUE(documentsEqual(original, changed));
  // The next double above 61.7, the smallest possible change. It goes unnoticed if numbers are
  // written with too few digits.
  changed.registers[0].strings[1].tension = std::nextafter(61.7, 100.0);
  EXPECT_FALSE(documentsEqual(original, changed));
  changed = *copyDocument(original);
  // Sets a different name and then the first one again. Just the current text may count, not what
  // the name held in between.
  changed.registers[0].name.set("other");
  changed.registers[0].name.set("8' front ♯");
  EXPECT_TRUE(documentsEqual(original, changed));
  // Clears the flag and leaves the handle's coordinates, which is enough to drop the handle from
  // the saved text.
  changed.registers[0].nutCurve.points[1].hasBefore = false;
  EXPECT_FALSE(documentsEqual(original, changed));
  changed = *copyDocument(original);
  changed.description.reset();
  Document empty = *copyDocument(original);
  empty.description = "";
  EXPECT_TRUE(documentsEqual(changed, empty));  // absent and empty are written alike
}

#ifndef _WIN32
// Writes past `bytes` fail with EFBIG for as long as it lives (the signal that would end the process
// is ignored meanwhile).
struct FileSizeLimit {
  // The order matters. The old limit is stored first, and the signal is ignored before the limit
  // drops, as a write past it would otherwise end the process. Just the soft limit is lowered; the
  // hard one stays, because an unprivileged process could not raise it again.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{bytes, old.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undoes the steps in an order that matters too: the limit goes up before the signal gets its
  // default action back, so there is no moment with a low limit and a deadly signal.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_DFL);
  }
  // The limits found on construction, kept for the destructor to restore.
  rlimit old{};
};
#endif

TEST_F(VoicingTest, FileErrorsPassThroughAndAFailedSaveKeepsTheOldFile) {
  TempFolder folder;
  std::string message;
  EXPECT_FALSE(readVoicing(folder.path() / "missing.voicing", &message));
  EXPECT_EQ(message, "The file could not be read.");
  // The array is opened and the object closed at once. Counted from 0, the brace stands at byte
  // 15, where the parser expects a value, and that is the position in the message.
  writeBytes(folder.path() / "bad.voicing", "{\"registers\": [}");
  EXPECT_FALSE(readVoicing(folder.path() / "bad.voicing", &message));
  EXPECT_EQ(message, "The file is not valid JSON: bad number at byte 15.");

  std::filesystem::path target = folder.path() / "kept.voicing";
#ifdef _WIN32
  // A file whose name leaves no room for the temporary file's: every save of it fails.
  while (temporaryPathFor(target, 0)) target += "x";
#endif
  writeBytes(target, "old bytes");
  // Makes sure the old file exists before the failing save, so that finding it unchanged
  // afterwards proves something.
  ASSERT_EQ(fileBytes(target), "old bytes");
  Document other = richDocument();
  other.duration = 9;
  {
#ifndef _WIN32
    // A disk that holds no more than the old file: the new text cannot be written out.
    FileSizeLimit limit(64);
#endif
    // The block ends right after the save, so the size limit is gone before the old file is read
    // back and before a failure is reported.
    EXPECT_FALSE(writeVoicing(other, target, &message));
  }
  // Searching backwards from position 0 can match just at the start, so this tests for a prefix
  // and leaves the rest of the message open.
  EXPECT_EQ(message.rfind("The file could not be written", 0), 0u) << message;
  EXPECT_EQ(fileBytes(target), "old bytes");
}

// ---- hostile files ----

TEST_F(VoicingTest, TruncatedFilesFailWithTheReadersMessage) {
  TempFolder folder;
  const std::string text = playableFile(2, R"([{"x": 400, "y": -10}, {"x": 150, "y": 175}])");
  const std::filesystem::path path = folder.path() / "cut.voicing";
  // Cuts the text every 37 bytes, starting with an empty file. The closing brace of the root is
  // the last byte, so each shorter piece is incomplete JSON and must fail in the parser, before
  // the voicing is looked at.
  for (size_t length = 0; length < text.size(); length += 37) {
    writeBytes(path, std::string_view(text).substr(0, length));
    std::string message;
    EXPECT_FALSE(readVoicing(path, &message)) << length;
    EXPECT_EQ(message.rfind("The file is not valid JSON: ", 0), 0u) << length << ": " << message;
  }
  writeBytes(path, text);
  // The whole text reads, which shows that the failures above came from the cuts. A null message
  // pointer is allowed.
  EXPECT_TRUE(readVoicing(path, nullptr));
}

TEST_F(VoicingTest, AbsurdNumbersAndSizesReadWithinBounds) {
  // 10^5-point curves are cut down to their limits; huge lengths are taken as they are, infinite ones
  // read as their default.
  std::string huge = playableFile(2, pointsJson(100000, true));
  // Version 2 also has its outline closed, and the corners this adds must not push it past the
  // limit of 16 points.
  JsonPtr root = parse(huge);
  setJson(firstRegister(root.get()), "nutCurve", pointsJson(100000, false));
  setJson(firstString(root.get()), "length", "1e308");
  setJson(firstString(root.get()), "diameter", "1e999");
  setJson(firstString(root.get()), "frequency", "-1e308");
  ReadResult result = read(*root);
  ASSERT_TRUE(result.document) << result.message;
  EXPECT_LE(result.document->soundboardOutline.count(), 16);
  EXPECT_EQ(result.document->registers[0].nutCurve.count(), 128);
  // 1e308 is finite and a string's length is not clamped, so it arrives unchanged. The diameter of
  // 1e999 is infinite and reads as 0.
  EXPECT_EQ(result.document->registers[0].strings[0].length, 1e308);
  EXPECT_EQ(result.document->registers[0].strings[0].diameter, 0);
  EXPECT_FALSE(isRenderable(result.document->registers[0].strings[0]));
  std::string once = voicingText(*result.document);
  // Extreme values must also settle: after one reading, saving and reading again changes nothing.
  std::optional<Document> again = documentFromJson(*parse(once), nullptr);
  ASSERT_TRUE(again);
  EXPECT_EQ(voicingText(*again), once);
}

TEST_F(VoicingTest, NumbersBeyondADoubleReadAsTheKeysDefault) {
  // The JSON reader makes 1e999 an infinity. Taken as it is, a jack distance of 1e999 made a
  // renderable string that rendered silence, spoilt the default curves and was saved as 0.
  JsonPtr root = parse(kSmallFile);
  // The length of 600 replaces the 0 of kSmallFile, so the string enters the string plan and the
  // default curves are computed from these values.
  const std::pair<const char*, const char*> stringValues[] = {
      {"length", "600"}, {"jackDistance", "1e999"}, {"attackRampMax", "1e999"}, {"force", "-1e999"},
      {"verticalOffset", "1e999"}};
  for (auto [key, json] : stringValues) setJson(firstString(root.get()), key, json);
  setJson(firstRegister(root.get()), "railCurve",
          R"([{"x": 1e999, "y": -1e999, "before": {"x": 1e999, "y": 2}, "after": {"x": 3, "y": -1e999}}])");
  setJson(root.get(), "referenceImage", R"({"bookmark": "b", "x": 1e999, "y": -1e999, "width": 1e999})");
  setJson(root.get(), "version", "1e999");
  ReadResult result = read(*root);
  ASSERT_TRUE(result.document) << result.message;
  const Document& document = *result.document;
  const InstrumentString& s = document.registers[0].strings[0];
  const CurvePoint& point = document.registers[0].railCurve.points.at(0);
  // Puts each value read beside its expected default. That is 0 for all but attackRampMax, which
  // falls back to 2500.
  const struct {
    const char* what;
    double value;
    double expected;
  } cases[] = {
      {"jackDistance", s.jackDistance, 0}, {"attackRampMax", s.attackRampMax, 2500},
      {"force", s.force, 0},               {"verticalOffset", s.verticalOffset, 0},
      {"point x", point.x, 0},             {"point y", point.y, 0},
      {"before x", point.before.x, 0},     {"after y", point.after.y, 0},
      {"image x", document.x, 0},          {"image y", document.y, 0},
      {"image width", document.width, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.what;
  // Presence depends on the key and not on the number, so each of these stays flagged although its
  // infinite parts were replaced.
  EXPECT_TRUE(s.hasVerticalOffset && point.hasBefore && point.hasAfter && document.hasReferenceImage);
  EXPECT_FALSE(isRenderable(s));
  // The string is planned, so the default curves are fitted through it.
  for (const Curve* curve : {&document.soundboardOutline, &document.registers[0].nutCurve})
    for (const CurvePoint& p : curve->points) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
  // Saving and reading again gives the same instrument.
  std::optional<Document> again = documentFromJson(*parse(voicingText(document)), nullptr);
  // A default taken in place of an infinity has to be what gets saved, so the second reading finds
  // the same numbers.
  ASSERT_TRUE(again);
  EXPECT_EQ(again->registers[0].strings[0].jackDistance, s.jackDistance);
  EXPECT_EQ(again->registers[0].railCurve.points.at(0).x, point.x);
}

TEST_F(VoicingTest, ManyStringsRead) {
  // Length 0 keeps them out of the string plan, so this measures the reader alone; with a length
  // they are planned and get default curves fitted through them, which must stay quick too.
  for (bool planned : {false, true}) {
    std::string strings;
    // All 50000 strings share one id, so the reader also has to give 49999 of them new ones.
    // Frequencies run from 100 to 399 and planned lengths from 300 to 1276.
    for (int i = 0; i < 50000; ++i) {
      std::string frequency = std::to_string(100 + i % 300), length = planned ? std::to_string(300 + i % 977) : "0";
      strings += std::string(i ? "," : "") +
                 R"({"id":"11111111-2222-3333-4444-555555555555","name":"G#4","frequency":)" + frequency +
                 R"(,"length":)" + length +
                 R"(,"diameter":0.3,"tension":50,"jackDistance":60,"force":1,"attackRampMin":250,"attackRampMax":2500})";
    }
    JsonPtr root = parse(kSmallFile);
    setJson(firstRegister(root.get()), "strings", "[" + strings + "]");
    ReadResult result = read(*root);
    ASSERT_TRUE(result.document) << result.message;
    // Every string is kept: a register has no limit at this size, and repeated ids do not cause
    // strings to be dropped.
    EXPECT_EQ(result.document->registers[0].strings.size(), 50000u);
  }
}

}  // namespace
}  // namespace rellisk
