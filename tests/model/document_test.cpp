#include "model/document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "model/material.h"

namespace rellisk {
namespace {

TEST(Uuid, ReadsEitherFormAndWritesTheGroupedOne) {
  std::optional<Uuid> plain = uuidFromText("0123456789abcdef0123456789ABCDEF");
  std::optional<Uuid> grouped = uuidFromText("01234567-89AB-CDEF-0123-456789ABCDEF");
  ASSERT_TRUE(plain && grouped);
  EXPECT_TRUE(uuidsEqual(*plain, *grouped));
  EXPECT_EQ(uuidToText(*plain), "01234567-89AB-CDEF-0123-456789ABCDEF");
  EXPECT_EQ(plain->bytes[0], 0x01);
  EXPECT_EQ(plain->bytes[15], 0xEF);

  struct Case {
    const char* text;
    bool valid;
  } cases[] = {{"0123456789abcdef0123456789ABCDEFtrailing", true}, {"--0123456789abcdef0123456789ABCDEF", true},
               {"012345", false}, {"", false}, {"0123456789abcdeg0123456789ABCDEF", false}};
  for (const Case& c : cases) EXPECT_EQ(uuidFromText(c.text).has_value(), c.valid) << c.text;
}

TEST(Uuid, NewOnesAreDistinctAndRoundTrip) {
  Uuid a = newUuid(), b = newUuid();
  EXPECT_FALSE(uuidsEqual(a, b));
  EXPECT_EQ(uuidFromText(uuidToText(a)), a);
}

InstrumentString stringAt(double frequency, bool active = true) {
  InstrumentString s;
  s.frequency = frequency;
  s.isActive = active;
  return s;
}

TEST(Keys, RoundsToTheNearestKeyOfTheRegistersPitch) {
  Register reg;  // keyboardA4 415
  struct Case {
    double frequency;
    int key;
  } cases[] = {{440, 70}, {415, 69}, {207.5, 57}, {0, -1}, {-5, -1}, {NAN, -1}, {1e9, -1}, {1e-9, -1}};
  for (const Case& c : cases) EXPECT_EQ(stringKey(reg, stringAt(c.frequency)), c.key) << c.frequency;
  reg.keyboardA4 = 0;
  EXPECT_EQ(stringKey(reg, stringAt(440)), -1);
}

TEST(Keys, OneStringSoundsPerKey) {
  Register reg;
  reg.strings = {stringAt(415, false), stringAt(415.5, false), stringAt(0), stringAt(440)};
  EXPECT_EQ(soundingStrings(reg), (std::vector<bool>{true, false, false, true}));
  EXPECT_EQ(selectString(reg, 1), 69);
  EXPECT_FALSE(reg.strings[0].isActive);
  EXPECT_TRUE(reg.strings[1].isActive);
  EXPECT_EQ(soundingStrings(reg), (std::vector<bool>{false, true, false, true}));
  // A string without a key changes nothing.
  EXPECT_EQ(selectString(reg, 2), -1);
  EXPECT_EQ(selectString(reg, 9), -1);
  EXPECT_EQ(soundingStrings(reg), (std::vector<bool>{false, true, false, true}));
}

TEST(Velocity, MapsToAttackRampAndPluckDelay) {
  InstrumentString s;  // 250 to 2500 µs
  Register reg;        // 10 to 60 ms
  EXPECT_DOUBLE_EQ(attackRampSeconds(s, 1), 2500e-6);
  EXPECT_DOUBLE_EQ(attackRampSeconds(s, 127), 250e-6);
  EXPECT_NEAR(attackRampSeconds(s, 64), 2500 * std::sqrt(0.1) * 1e-6, 1e-12);
  EXPECT_DOUBLE_EQ(pluckDelaySeconds(reg, 1), 0.060);
  EXPECT_DOUBLE_EQ(pluckDelaySeconds(reg, 127), 0.010);
  EXPECT_DOUBLE_EQ(pluckDelaySeconds(reg, 64), 0.035);
  EXPECT_DOUBLE_EQ(pluckDelaySeconds(reg, 0), 0.060);
  EXPECT_DOUBLE_EQ(pluckDelaySeconds(reg, 200), 0.010);

  s.attackRampMin = 0;
  EXPECT_DOUBLE_EQ(attackRampSeconds(s, 127), 0);
  EXPECT_DOUBLE_EQ(attackRampSeconds(s, 64), 2500e-6 * (1 - 63 / 126.0));
  reg.delayMin = -40;
  EXPECT_DOUBLE_EQ(pluckDelaySeconds(reg, 127), 0);
}

TEST(Strings, RenderableAndRenderInputs) {
  InstrumentString s;
  s.length = 300;
  s.diameter = 0.25;
  s.tension = 30;
  s.jackDistance = 40;
  s.force = 1;
  EXPECT_TRUE(isRenderable(s));
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    void (*change)(InstrumentString&);
    bool renderable;
  };
  const Case cases[] = {
      {"jack at the bridge", [](InstrumentString& x) { x.jackDistance = x.length; }, false},
      {"no wire", [](InstrumentString& x) { x.diameter = 0; }, false},
      {"ramps crossed", [](InstrumentString& x) { x.attackRampMin = x.attackRampMax + 1; }, false},
      {"negative ramp", [](InstrumentString& x) { x.attackRampMin = -1; }, false},
      // Values the single-precision synthesis cannot carry, or carries into silence.
      {"infinite jack", [](InstrumentString& x) { x.jackDistance = inf; }, false},
      {"infinite length", [](InstrumentString& x) { x.length = inf; }, false},
      {"infinite tension", [](InstrumentString& x) { x.tension = inf; }, false},
      {"no pluck", [](InstrumentString& x) { x.force = 0; }, false},
      {"pluck of no number", [](InstrumentString& x) { x.force = NAN; }, false},
      {"pluck at the nut", [](InstrumentString& x) { x.jackDistance = 1e-5; }, false},
      {"pluck a hair from the bridge", [](InstrumentString& x) { x.jackDistance = 299.99; }, false},
      {"a 100 m string", [](InstrumentString& x) { x.length = 1e5; }, false},
      {"a rod", [](InstrumentString& x) { x.diameter = 50; }, false},
      {"fundamental near 30 kHz", [](InstrumentString& x) { x.length = 5, x.jackDistance = 1; }, false},
      {"fundamental below 1 Hz", [](InstrumentString& x) { x.length = 9000, x.tension = 0.1; }, false},
      // A pluck too hard to render is taken at the hardest renderable one; its sign is a polarity.
      {"hard pluck", [](InstrumentString& x) { x.force = 1e300; }, true},
      {"pluck the other way", [](InstrumentString& x) { x.force = -1e30; }, true},
  };
  for (const Case& c : cases) {
    InstrumentString t = s;
    c.change(t);
    EXPECT_EQ(isRenderable(t), c.renderable) << c.what;
  }
  InstrumentString renamed = s;
  renamed.name = "C4";
  renamed.offset = 3;
  EXPECT_TRUE(sameRenderInputs(s, renamed));
  InstrumentString retuned = s;
  retuned.tension = std::nextafter(30.0, 31.0);
  EXPECT_FALSE(sameRenderInputs(s, retuned));
  InstrumentString unset = s;
  unset.force = NAN;
  EXPECT_FALSE(sameRenderInputs(unset, unset));
}

TEST(Strings, PhysicsOfTensionAndPitch) {
  double f = stringFrequency(300, 30, 0.25, kBrass);
  EXPECT_NEAR(f, 446, 1);
  EXPECT_NEAR(tensionForFrequency(f, 300, 0.25, kBrass), 30, 1e-9);
  EXPECT_NEAR(maxTension(kIron, 0.30), 77.75, 0.01);
  EXPECT_EQ(tensileLimit(7), 1100);  // any code but brass is iron
  EXPECT_EQ(tensileLimit(kBrass), 750);
  // An independent evaluation: f = sqrt(T/μ)/(2L)·sqrt(1 + B) with B = K/T.
  double L = 0.3, d = 0.25e-3, rho = 8536, E = 1e11, T = 30;
  double mu = rho * std::numbers::pi * d * d / 4, K = std::pow(std::numbers::pi, 3) * E * std::pow(d, 4) / (64 * L * L);
  EXPECT_NEAR(f, std::sqrt(T / mu) / (2 * L) * std::sqrt(1 + K / T), 1e-9);
}

TEST(Documents, CopiesAreWholeAndIndependent) {
  Document doc;
  Register reg;
  reg.name = "8' back";
  reg.strings = {stringAt(415)};
  reg.nutCurve.isPresent = true;
  reg.nutCurve.points = {CurvePoint{1, 2}, CurvePoint{3, 4}};
  doc.registers.push_back(reg);
  doc.windowsPath = "C:\\image.png";
  std::optional<Document> copy = copyDocument(doc);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->description, "");  // an absent description is copied as empty text
  EXPECT_FALSE(copy->windowsPath);   // no image: its texts do not count
  copy->registers[0].strings[0].frequency = 440;
  EXPECT_EQ(doc.registers[0].strings[0].frequency, 415);
  EXPECT_EQ(copy->registers[0].nutCurve.count(), 2);

  destroyRegister(copy->registers[0]);
  EXPECT_TRUE(copy->registers[0].strings.empty());
  EXPECT_FALSE(copy->registers[0].nutCurve.isPresent);
  destroyDocument(*copy);
  EXPECT_TRUE(copy->registers.empty());
}

TEST(FixedText, CutsLongTextAtACharacterBoundary) {
  FixedText<8> name("abcdef\xC3\xA9xyz");  // é spans bytes 6 and 7: only 7 bytes fit
  EXPECT_EQ(name.view(), "abcdef");
  name.set("short");
  EXPECT_EQ(name, "short");
}

}  // namespace
}  // namespace rellisk
