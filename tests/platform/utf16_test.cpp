#include "platform/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace rellisk {
namespace {

// Texts and their UTF-16 forms as the compiler encodes the literals, so the oracle is not our loop.
struct Pair {
  const char* utf8;
  std::u16string wide;
};
const Pair kPairs[] = {
    {"", u""},
    {"Flemish 8'", u"Flemish 8'"},
    {"\xC3\xA9\xC3\xB8", u"\u00E9\u00F8"},                      // two-byte sequences
    {"\xE2\x99\xAF\xE2\x99\xAD", u"\u266F\u266D"},              // three-byte sequences
    {"\xF0\x9F\x8E\xB9", u"\U0001F3B9"},                        // four bytes, a surrogate pair
    {"G\xE2\x99\xAF \xF0\x9F\x8E\xB9!", u"G\u266F \U0001F3B9!"},  // all of them mixed
    {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", u"\uFFFF\U0010FFFF"},      // the last of each length
};

TEST(Utf16, ConvertsBothWaysIntoBuffersAndStrings) {
  for (const Pair& p : kPairs) {
    char16_t wide[16] = {u'x'};
    utf8ToWide(p.utf8, wide, std::size(wide));
    EXPECT_EQ(std::u16string(wide), p.wide) << p.utf8;
    EXPECT_EQ(utf8ToWide(p.utf8), p.wide) << p.utf8;
    char back[32] = {'x'};
    wideToUtf8(p.wide.c_str(), back, sizeof back);
    EXPECT_STREQ(back, p.utf8);
    EXPECT_EQ(wideToUtf8(p.wide), p.utf8);
#ifdef _WIN32
    wchar_t native[16] = {L'x'};
    utf8ToWide(p.utf8, native, std::size(native));
    EXPECT_EQ(std::wstring(native), std::wstring(p.wide.begin(), p.wide.end())) << p.utf8;
    EXPECT_EQ(utf8ToWide<wchar_t>(p.utf8), std::wstring(native));
    wideToUtf8(native, back, sizeof back);
    EXPECT_STREQ(back, p.utf8);
    EXPECT_EQ(wideToUtf8(std::wstring_view(native)), p.utf8);
#endif
  }
  // Whole-text forms carry embedded zeros; the buffer forms stop at the first.
  EXPECT_EQ(utf8ToWide(std::string_view("a\0b", 3)), std::u16string(u"a\0b", 3));
  EXPECT_EQ(wideToUtf8(std::u16string_view(u"a\0b", 3)), std::string("a\0b", 3));
}

TEST(Utf16, MalformedTextConvertsToEmpty) {
  const char* badUtf8[] = {
      "\xC3",                  // cut short at the end
      "ab\xE2\x99",            // cut short after good text
      "\xC3(",                 // continuation missing
      "\x80",                  // stray continuation byte
      "\xC0\xAF",              // overlong '/'
      "\xE0\x80\xAF",          // overlong, three bytes
      "\xED\xA0\x80",          // a surrogate encoded in UTF-8
      "\xF4\x90\x80\x80",      // beyond U+10FFFF
      "\xF8\x88\x80\x80\x80",  // five-byte lead
      "ok\xFF",                // never valid in UTF-8
  };
  for (const char* text : badUtf8) {
    char16_t wide[16] = {u'x', u'y'};
    utf8ToWide(text, wide, std::size(wide));
    EXPECT_EQ(wide[0], 0) << text;
    EXPECT_TRUE(utf8ToWide(text).empty()) << text;
  }
  const std::u16string badUtf16[] = {
      {char16_t(0xD800)},                  // lone high surrogate at the end
      {char16_t(0xD800), u'a'},            // high surrogate before a plain unit
      {u'a', char16_t(0xDC00)},            // lone low surrogate
      {char16_t(0xDC00), char16_t(0xD800)},  // a pair in the wrong order
  };
  for (const std::u16string& text : badUtf16) {
    char utf8[16] = {'x', 'y'};
    wideToUtf8(text.c_str(), utf8, sizeof utf8);
    EXPECT_STREQ(utf8, "");
    EXPECT_TRUE(wideToUtf8(text).empty());
  }
  char16_t wide[4] = {u'x'};
  utf8ToWide(nullptr, wide, std::size(wide));
  EXPECT_EQ(wide[0], 0);
  char utf8[4] = {'x'};
  wideToUtf8(static_cast<const char16_t*>(nullptr), utf8, sizeof utf8);
  EXPECT_EQ(utf8[0], 0);
}

TEST(Utf16, TextThatDoesNotFitConvertsToEmpty) {
  struct Case {
    const char* utf8;
    size_t capacity;  // in units of the buffer written: UTF-16 units, then UTF-8 bytes
    bool fitsWide, fitsUtf8;
  } cases[] = {
      {"abcdef", 6, false, false},        // the terminator needs the seventh place
      {"abcdef", 7, true, true},
      {"\xE2\x99\xAF", 2, true, false},   // one unit, but three bytes
      {"\xE2\x99\xAF", 4, true, true},
      {"\xF0\x9F\x8E\xB9", 2, false, false},  // a pair is never split
      {"\xF0\x9F\x8E\xB9", 3, true, false},
      {"\xF0\x9F\x8E\xB9", 5, true, true},
      {"a", 1, false, false},
      {"", 1, true, true},
  };
  for (const Case& c : cases) {
    char16_t wide[8];
    std::fill(std::begin(wide), std::end(wide), u'x');
    utf8ToWide(c.utf8, wide, c.capacity);
    EXPECT_EQ(wide[c.capacity - 1], 0) << c.utf8;  // the last place is always a zero
    EXPECT_EQ(std::u16string(wide), c.fitsWide ? utf8ToWide(c.utf8) : u"") << c.utf8 << " in " << c.capacity;
    EXPECT_EQ(wide[c.capacity], u'x') << "wrote past the buffer";

    std::u16string source = utf8ToWide(c.utf8);
    char utf8[8];
    std::fill(std::begin(utf8), std::end(utf8), 'x');
    wideToUtf8(source.c_str(), utf8, c.capacity);
    EXPECT_EQ(utf8[c.capacity - 1], 0) << c.utf8;
    EXPECT_EQ(std::string(utf8), c.fitsUtf8 ? c.utf8 : "") << c.utf8 << " in " << c.capacity;
    EXPECT_EQ(utf8[c.capacity], 'x') << "wrote past the buffer";
  }
  char16_t untouched[1] = {u'x'};
  utf8ToWide("a", untouched, 0);
  EXPECT_EQ(untouched[0], u'x');
  char untouchedUtf8[1] = {'x'};
  wideToUtf8(u"a", untouchedUtf8, 0);
  EXPECT_EQ(untouchedUtf8[0], 'x');
}

}  // namespace
}  // namespace rellisk
