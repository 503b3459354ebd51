/*
 * Checks the conversions between UTF-8 and UTF-16 into buffers of fixed size. Text that is
 * malformed or does not fit gives an empty string, not a shortened one.
 */
#include "model/text.h"

#include <gtest/gtest.h>

#include <string>

namespace rellisk {
namespace {

TEST(TextConversion, RoundTripsAndFailsWhole) {
  const char* utf8 = "G\xE2\x99\xAF \xF0\x9F\x8E\xB9";  // G♯ and a keyboard emoji (a surrogate pair)
  char16_t wide[16];
  utf8ToWide(utf8, wide, 16);
  EXPECT_EQ(std::u16string(wide), u"G\u266F \U0001F3B9");
  char back[16];
  wideToUtf8(wide, back, 16);
  EXPECT_STREQ(back, utf8);

  // The last text needs seven places with its terminator, one more than it gets.
  struct Case {
    const char* text;
    size_t capacity;
  } failures[] = {{"\xC3", 16}, {"\xC0\xAF", 16}, {"\xED\xA0\x80", 16}, {"abcdef", 6}};
  for (const Case& c : failures) {
    // Starts non-empty, so an untouched buffer fails.
    char16_t out[16] = {u'x'};
    utf8ToWide(c.text, out, c.capacity);
    EXPECT_EQ(out[0], 0) << c.text;
  }
  utf8ToWide(nullptr, wide, 16);
  EXPECT_EQ(wide[0], 0);
  char16_t lone[] = {0xD800, u'a', 0};
  wideToUtf8(lone, back, 16);
  EXPECT_STREQ(back, "");
  char tiny[3];
  wideToUtf8(u"\u266F", tiny, 3);  // three bytes do not fit two places
  EXPECT_STREQ(tiny, "");
}

}  // namespace
}  // namespace rellisk
