#include "model/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "platform/platform.h"
#include "test_support/allocation_failure.h"
#include "test_support/temp_folder.h"

namespace rellisk {
namespace {

std::string parseError(std::string_view text) {
  std::string message;
  JsonPtr value = jsonParse(text, &message);
  EXPECT_EQ(value, nullptr) << text;
  return message;
}

TEST(JsonReader, ReportsTheFirstErrorWithItsOffset) {
  struct Case {
    std::string input;
    const char* message;
  } cases[] = {
      {"{\"a\":1,}", "expected a key at byte 7"},
      {"[1,]", "bad number at byte 3"},
      {"[1 2]", "expected , or ] at byte 3"},
      {"", "unexpected end at byte 0"},
      {"   ", "unexpected end at byte 3"},
      {"\xEF\xBB\xBF", "unexpected end at byte 3"},
      {"\"abc\\", "unterminated string at byte 5"},
      {"\"abc", "unterminated string at byte 4"},
      {"{\"a\" 1}", "expected : at byte 5"},
      {"{\"a\":1 \"b\"}", "expected , or } at byte 7"},
      {"{1:2}", "expected a key at byte 1"},
      {"{\"a\":1", "expected , or } at byte 6"},
      {"[1] x", "text after the value at byte 4"},
      {"\"a\x01\"", "control character in string at byte 3"},
      {"\"\\u12g4\"", "bad \\u escape at byte 3"},
      {"\"\\u12\"", "bad \\u escape at byte 3"},
      {"\"\\q\"", "bad escape at byte 3"},
      {"nan", "bad number at byte 0"},
      {"-", "bad number at byte 0"},
      {"0x10", "text after the value at byte 1"},
      {"tru", "bad number at byte 0"},
      {std::string("[\0]", 3), "bad number at byte 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(parseError(c.input), c.message) << c.input;
}

TEST(JsonReader, LimitsNestingTo256Levels) {
  auto nested = [](int n) { return std::string(static_cast<size_t>(n), '[') + "1" + std::string(static_cast<size_t>(n), ']'); };
  EXPECT_NE(jsonParse(nested(255), nullptr), nullptr);
  EXPECT_EQ(parseError(nested(256)), "nested too deeply at byte 256");
  // Far deeper input fails the same way, without exhausting the stack.
  EXPECT_EQ(parseError(std::string(1 << 20, '[')), "nested too deeply at byte 256");
}

TEST(JsonReader, ReadsNumbersAsTheDecimalConversionDoes) {
  struct Case {
    const char* input;
    double value;
  } cases[] = {{"415", 415}, {"+5", 5}, {"007", 7}, {".5", 0.5}, {"5.", 5}, {"-0.25e2", -25}, {"1e400", INFINITY}};
  for (const Case& c : cases) {
    JsonPtr value = jsonParse(c.input, nullptr);
    ASSERT_NE(value, nullptr) << c.input;
    EXPECT_EQ(jsonNumber(value.get(), 0), c.value) << c.input;
  }
}

TEST(JsonReader, ReadsNumbersOfAnyLength) {
  // 100-byte numbers: reading goes on right after the bytes the conversion used.
  const std::string one = "1" + std::string(95, '0') + "e-95";
  const std::string tenth = "0.1" + std::string(97, '0');
  const std::string stopsAtSign = std::string(99, '0') + "-";
  ASSERT_EQ(one.size(), 100u);
  ASSERT_EQ(tenth.size(), 100u);
  struct Case {
    std::string input;
    double first;      // the array's first element when it reads
    const char* message;  // else the error
  } cases[] = {
      {"[" + one + "," + tenth + "]", 1, nullptr},
      {"[" + tenth + "]", 0.1, nullptr},
      {"[" + one + " 2]", 0, "expected , or ] at byte 102"},
      {"[" + one + ",x]", 0, "bad number at byte 102"},
      {"[" + stopsAtSign + "]", 0, "expected , or ] at byte 100"},
      {"[" + one + "]   x", 0, "text after the value at byte 105"},
  };
  for (const Case& c : cases) {
    if (c.message) {
      EXPECT_EQ(parseError(c.input), c.message) << c.input;
      continue;
    }
    JsonPtr value = jsonParse(c.input, nullptr);
    ASSERT_NE(value, nullptr) << c.input;
    EXPECT_EQ(jsonNumber(jsonItem(value.get(), 0), -1), c.first) << c.input;
  }
  JsonPtr pair = jsonParse("[" + one + "," + tenth + "]", nullptr);
  EXPECT_EQ(jsonNumber(jsonItem(pair.get(), 1), -1), 0.1);
}

TEST(JsonReader, KeepsTextsAndKeysOfEveryLength) {
  // Around the length that a value holds in place, and far beyond it.
  for (size_t length : {0u, 1u, 13u, 14u, 15u, 16u, 300u}) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
    std::string json = "{\"" + text + "\":\"" + text + "\",\"z\":[\"" + text + "\"]}";
    JsonPtr value = jsonParse(json, nullptr);
    ASSERT_NE(value, nullptr) << length;
    EXPECT_EQ(jsonMemberKey(value.get(), 0), text);
    EXPECT_EQ(jsonText(jsonGet(value.get(), text), "-"), text);
    EXPECT_EQ(jsonText(jsonItem(jsonGet(value.get(), "z"), 0), "-"), text);
    JsonPtr built = jsonNewObject();
    jsonSetString(built.get(), text, text);
    EXPECT_EQ(jsonText(jsonGet(built.get(), text), "-"), text) << length;
  }
}

TEST(JsonReader, RunningOutOfMemoryAnywhereFailsCleanly) {
  // Every allocation of the parse fails in turn: the reader gives the message or the whole tree.
  const std::string text = jsonSerialize(*jsonParse(
      R"({"registers":[{"name":"a name longer than fits","strings":[1,2.5,-3e2,[],{}]},{"x":true,"y":null}],)"
      R"("long":)" + std::string(80, '1') + "}",
      nullptr));
  for (long failing = 0;; ++failing) {
    std::string message;
    allocationsBeforeFailure = failing;
    JsonPtr value = jsonParse(text, &message);
    bool failed = allocationsBeforeFailure < 0;
    allocationsBeforeFailure = -1;
    if (!failed) {
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(jsonSerialize(*value), text);
      EXPECT_GT(failing, 10);
      break;
    }
    EXPECT_EQ(value, nullptr) << failing;
    EXPECT_EQ(message.rfind("out of memory at byte ", 0), 0u) << failing << ": " << message;
  }
  // The builders give nothing, or leave the target as it was.
  JsonPtr object = jsonNewObject();
  JsonPtr array = jsonNewArray();
  const std::string longKey(40, 'k');
  for (long failing : {0L, 1L}) {
    allocationsBeforeFailure = failing;
    jsonSetNumber(object.get(), longKey, 1);
    allocationsBeforeFailure = failing;
    jsonPush(array.get(), jsonNewNumber(2));
    allocationsBeforeFailure = 0;
    JsonPtr string = jsonNewString(longKey);
    allocationsBeforeFailure = -1;
    EXPECT_EQ(string, nullptr);
  }
  EXPECT_EQ(jsonMemberCount(object.get()), 0);
  EXPECT_EQ(jsonCount(array.get()), 0);
}

TEST(JsonReader, DecodesEscapesAndSurrogatePairs) {
  struct Case {
    const char* input;
    std::string text;
  } cases[] = {
      {R"("\ud83c\udfb9")", "\xF0\x9F\x8E\xB9"},
      {R"("\uD83C")", "\xED\xA0\xBC"},
      {R"("\uD83Cx")", "\xED\xA0\xBCx"},
      {R"("\uDFB9")", "\xED\xBE\xB9"},
      {R"("\u00e9\u20AC")", "\xC3\xA9\xE2\x82\xAC"},
      {R"("a\"\\\/\b\f\n\r\t")", "a\"\\/\b\f\n\r\t"},
      {"\"caf\xC3\xA9\"", "caf\xC3\xA9"},
      {R"("ab\u0000cd")", "ab"},
  };
  for (const Case& c : cases) {
    JsonPtr value = jsonParse(c.input, nullptr);
    ASSERT_NE(value, nullptr) << c.input;
    EXPECT_EQ(jsonText(value.get(), "-"), c.text) << c.input;
  }
}

TEST(JsonReader, KeepsRepeatedKeysAndFindsTheFirst) {
  JsonPtr value = jsonParse("\xEF\xBB\xBF{\"a\":1,\"a\":2,\"n\":null}", nullptr);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(jsonMemberCount(value.get()), 3);
  EXPECT_EQ(jsonNumber(jsonGet(value.get(), "a"), 0), 1);
  EXPECT_FALSE(jsonHas(value.get(), "n"));
  EXPECT_TRUE(jsonHas(value.get(), "a"));
  // Kinds never mix.
  EXPECT_EQ(jsonBool(jsonGet(value.get(), "a"), false), false);
  EXPECT_EQ(jsonCount(value.get()), 0);
  EXPECT_EQ(jsonItem(value.get(), 0), nullptr);
}

TEST(JsonWriter, WritesSortedStableText) {
  JsonPtr root = jsonNewObject();
  jsonSetNumber(root.get(), "b", 1);
  jsonSetString(root.get(), "a", "x\ty\x1f");
  JsonPtr list = jsonNewArray();
  jsonPush(list.get(), jsonNewBool(true));
  jsonPush(list.get(), jsonNewObject());
  jsonSet(root.get(), "c", std::move(list));
  jsonSet(root.get(), "d", jsonNewArray());
  jsonSetNumber(root.get(), "b", 2);  // replaces, keeps one member
  std::string text = jsonSerialize(*root);
  EXPECT_EQ(text,
            "{\n"
            "  \"a\" : \"x\\ty\\u001f\",\n"
            "  \"b\" : 2,\n"
            "  \"c\" : [\n"
            "    true,\n"
            "    {\n\n    }\n"
            "  ],\n"
            "  \"d\" : [\n\n  ]\n"
            "}");
  JsonPtr again = jsonParse(text, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(jsonSerialize(*again), text);
  EXPECT_EQ(jsonSerialize(*jsonNewObject()), "{\n\n}");
}

TEST(JsonWriter, WritesTheShortestExactNumber) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{415, "415"},          {0.1, "0.1"},
               {1e15, "1e+15"},       {1.0 / 3, "0.3333333333333333"},
               {INFINITY, "0"},       {NAN, "0"},
               {-0.0, "-0"},          {-2.5, "-2.5"},
               {123456789012345, "123456789012345"}, {0.1 + 0.2, "0.30000000000000004"}, {5e-324, "5e-324"}};
  for (const Case& c : cases) EXPECT_EQ(jsonSerialize(*jsonNewNumber(c.value)), c.text) << c.text;
}

TEST(JsonWriter, ShortestFloatReadsBackAsTheSameFloat) {
  EXPECT_EQ(shortestFloat(0.1f), 0.1);
  for (float f : {0.1f, 1.0f / 3, 415.3f, -60.25f, 1e-30f, 3.4e38f}) {
    double d = shortestFloat(f);
    EXPECT_EQ(static_cast<float>(d), f);
    EXPECT_EQ(static_cast<float>(jsonNumber(jsonParse(jsonSerialize(*jsonNewNumber(d)), nullptr).get(), 0)), f);
  }
}

TEST(JsonFiles, ReadsAndWritesWholeFiles) {
  TempFolder folder;
  std::filesystem::path path = folder.path() / "doc.json";
  std::string message;
  ASSERT_TRUE(writeFileAtomic(path, "{\"a\" : [1, 2]}", &message)) << message;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);  // no temporary left
  JsonPtr value = readJsonFile(path, &message);
  ASSERT_NE(value, nullptr) << message;
  EXPECT_EQ(jsonCount(jsonGet(value.get(), "a")), 2);

  ASSERT_TRUE(writeFileAtomic(path, "{\"a\" : ", &message));
  EXPECT_EQ(readJsonFile(path, &message), nullptr);
  EXPECT_EQ(message, "The file is not valid JSON: unexpected end at byte 7.");
  EXPECT_EQ(readJsonFile(folder.path() / "missing.json", &message), nullptr);
  EXPECT_EQ(message, "The file could not be read.");
}

TEST(JsonFiles, RefusesFilesAboveTheLimitBeforeReadingThem) {
  // Sparse files of zeros: only the one at the limit is read, and zeros are no JSON.
  TempFolder folder;
  struct Case {
    uint64_t size;
    const char* message;
  } cases[] = {
      {kMaxJsonFileBytes + 1, "The file is too large to read (over 64 MB)."},
      {kMaxJsonFileBytes, "The file is not valid JSON: bad number at byte 0."},
  };
  for (const Case& c : cases) {
    std::filesystem::path path = folder.path() / "big.json";
    { std::ofstream create(path, std::ios::binary); }
    std::filesystem::resize_file(path, c.size);
    std::string message;
    EXPECT_EQ(readJsonFile(path, &message), nullptr) << c.size;
    EXPECT_EQ(message, c.message) << c.size;
    std::filesystem::remove(path);
  }
}

TEST(JsonFiles, FailedWriteLeavesNothingBehind) {
  TempFolder folder;
  std::string message;
  std::filesystem::path path = folder.path() / "no-such-folder" / "doc.json";
  EXPECT_FALSE(writeFileAtomic(path, "{}", &message));
  EXPECT_EQ(message.rfind("The file could not be written (error ", 0), 0u) << message;
  EXPECT_NE(message, "The file could not be written (error 0).");
  EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
}

TEST(JsonFiles, PathTooLongForItsTemporaryNameTouchesNothing) {
  TempFolder folder;
  std::filesystem::path target = folder.path() / "keep.json";
  std::string message;
  ASSERT_TRUE(writeFileAtomic(target, "old", &message));
  // The longest name whose temporary name still fits, and one more: the temporary name is never cut.
  std::filesystem::path longName = target;
  while (temporaryPathFor(longName.string() + "x", 0)) longName += "x";
  ASSERT_TRUE(temporaryPathFor(longName, 0));
  longName += "x";
  EXPECT_FALSE(writeFileAtomic(longName, "new", &message));
  char expected[96];
  std::snprintf(expected, sizeof expected, "The file could not be written (error %lu). The name is too long.",
                pathTooLongError());
  EXPECT_EQ(message, expected);
  std::ifstream old(target);
  std::string kept((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

}  // namespace
}  // namespace rellisk
