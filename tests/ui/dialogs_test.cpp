// The dialogs' texts and answers: the A4 as first shown and as typed, the retune preview's count of
// added or removed strings, and the text prompt's answer.

#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include "model/temperament.h"
#include "fixture.h"

namespace rellisk {
namespace {

TEST(Dialogs, A4IsShownTrimmedAndTypedAsAPositiveNumber) {
  EXPECT_EQ(a4Text(415), "415");
  EXPECT_EQ(a4Text(440.5), "440.5");
  EXPECT_EQ(a4Text(415.004), "415");
  EXPECT_EQ(a4Text(392.25), "392.25");
  struct Case { const char* text; std::optional<double> value; } cases[] = {
      {" 415 ", 415}, {"0", std::nullopt}, {"-440", std::nullopt}, {"415Hz", std::nullopt}, {"", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(parseA4(c.text), c.value) << c.text;
}

TEST(Dialogs, RetunePreviewCountsTheStringsAddedOrRemoved) {
  struct Case { int delta; const char* text; } cases[] = {
      {0, "Adds or removes no strings."},
      {1, "Adds 1 string for the other spellings of keys with two, not sounding until a key change selects them."},
      {5, "Adds 5 strings for the other spellings of keys with two, not sounding until a key change selects them."},
      {-1, "Removes 1 string for the other spellings of keys, which equal temperament tunes alike."},
      {-3, "Removes 3 strings for the other spellings of keys, which equal temperament tunes alike."}};
  for (const Case& c : cases) EXPECT_EQ(retuneDeltaText(c.delta), c.text);
}

TEST(Dialogs, RetunePreviewOfARealRegisterMatchesTheRetune) {
  const Register reg = twoRegisters().registers[0];
  for (int t = 0; t < kTemperamentCount; ++t) {
    Register copy = *copyRegister(reg);
    ASSERT_TRUE(retuneRegister(copy, 415, t, 0));
    int delta = static_cast<int>(copy.strings.size()) - static_cast<int>(reg.strings.size());
    std::string preview = retunePreview(reg, "415", t, 0);
    EXPECT_NE(preview.find(retuneDeltaText(delta)), std::string::npos) << t << ": " << preview;
  }
}

TEST(Dialogs, PromptAnswerIsRefusedWhenEmptyAndCutToWholeCharacters) {
  EXPECT_EQ(promptAnswer("", 64), std::nullopt);
  EXPECT_EQ(promptAnswer("Bright", 64), "Bright");
  EXPECT_EQ(promptAnswer("Brightness", 6), "Bright");
  EXPECT_EQ(promptAnswer("ab\xC3\xA9", 3), "ab") << "the two-byte é is not cut in half";
}

}  // namespace
}  // namespace rellisk
