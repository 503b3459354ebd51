#include "geometry/string_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "model/material.h"

namespace rellisk {
namespace {

InstrumentString makeString(int key, double length, double jack, double diameter = 0.3, int32_t material = kIron) {
  InstrumentString s;
  s.frequency = 415 * std::pow(2.0, (key - 69) / 12.0);
  s.length = length;
  s.jackDistance = jack;
  s.diameter = diameter;
  s.material = material;
  s.tension = tensionForFrequency(s.frequency, length, diameter, material);
  return s;
}

Curve line(Vec2 a, Vec2 b) {
  Curve c;
  c.isPresent = true;
  CurvePoint p, q;
  p.x = a.x, p.y = a.y, p.isCorner = true;
  q.x = b.x, q.y = b.y, q.isCorner = true;
  c.points = {p, q};
  return c;
}

TEST(StringPlan, PlacesKeysAcrossAndJacksInLine) {
  Document doc;
  doc.registers.resize(2);
  Register& back = doc.registers[0];
  back.strings = {makeString(60, 500, 100), makeString(62, 450, 120), makeString(61, 480, 110)};
  back.strings[2].offset = 7;
  back.strings.push_back(makeString(61, 470, 90));  // same key, active: it sounds, so it comes last
  back.strings[2].isActive = false;
  back.strings.push_back(makeString(200, 100, 10));  // above key 127
  back.strings.push_back(makeString(64, 0, 10));     // no length
  Register& front = doc.registers[1];
  front.strings = {makeString(60, 400, 80)};
  front.strings.push_back(makeString(62, 380, 85));
  front.strings[1].hasVerticalOffset = true;
  front.strings[1].verticalOffset = 3;

  std::optional<StringPlan> plan = buildStringPlan(doc);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->registerCount, 2);
  ASSERT_EQ(plan->entries.size(), 6u);
  // Register 0: the silent string of key 61 first, then the sounding ones in document order.
  int order[] = {2, 0, 1, 3};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(plan->entries[k].registerIndex, 0);
    EXPECT_EQ(plan->entries[k].stringIndex, order[k]) << k;
    EXPECT_EQ(plan->entries[k].string, &back.strings[order[k]]);
  }
  EXPECT_TRUE(plan->registers[0].hasStrings);
  EXPECT_DOUBLE_EQ(plan->registers[0].maxJackDistance, 120);
  EXPECT_DOUBLE_EQ(plan->registers[1].maxJackDistance, 85);
  const PlannedString& silent = plan->entries[0];
  EXPECT_EQ(silent.key, 61);
  EXPECT_DOUBLE_EQ(silent.y, 13.6);
  EXPECT_DOUBLE_EQ(silent.x, 120 - 110 + 7);
  EXPECT_DOUBLE_EQ(plan->entries[1].y, 0);
  EXPECT_DOUBLE_EQ(plan->entries[2].y, 2 * 13.6);
  // The second register lies 5 mm toward the treble unless a string says otherwise.
  EXPECT_DOUBLE_EQ(plan->entries[4].y, 5);
  EXPECT_DOUBLE_EQ(plan->entries[4].x, 85 - 80);
  EXPECT_DOUBLE_EQ(plan->entries[5].y, 2 * 13.6 - 3);
  EXPECT_DOUBLE_EQ(plan->maxY, 2 * 13.6);
  // Each register's entries, found without a scan of the plan.
  EXPECT_EQ(registerEntries(*plan, 0).data(), &plan->entries[0]);
  EXPECT_EQ(registerEntries(*plan, 0).size(), 4u);
  EXPECT_EQ(registerEntries(*plan, 1).data(), &plan->entries[4]);
  EXPECT_EQ(registerEntries(*plan, 1).size(), 2u);
  EXPECT_TRUE(registerEntries(*plan, 2).empty());
  EXPECT_TRUE(registerEntries(*plan, -1).empty());

  Document empty;
  empty.registers.resize(1);
  std::optional<StringPlan> none = buildStringPlan(empty);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->entries.empty());
  EXPECT_FALSE(none->registers[0].hasStrings);
  EXPECT_EQ(none->maxY, 0);
}

// A register of strings on keys 48.. with nut ends lined up in the plan: x = 0 for every string.
Document straightRegister(int count, double jack = 60) {
  Document doc;
  doc.registers.resize(1);
  for (int i = 0; i < count; ++i) doc.registers[0].strings.push_back(makeString(48 + i, 600 - 10 * i, jack));
  return doc;
}

TEST(StringGeometry, JacksSitOnTheRailBetweenTheEdgeLines) {
  Document doc = straightRegister(5);
  StringPlan plan = *buildStringPlan(doc);
  double maxY = plan.maxY;
  // Edges: a slanted first edge and a level last one; the rail crosses them at x = 60.
  std::vector<RegisterCurves> curves(1);
  curves[0].nut = line({0, 0}, {0, maxY});
  curves[0].bridge = line({600, -60}, {500, maxY});
  curves[0].rail = line({60, -20}, {60, maxY + 20});
  std::vector<StringGeometry> g = *stringGeometry(plan, curves);
  ASSERT_EQ(g.size(), 5u);
  Vec2 d0{600 / std::hypot(600.0, 60.0), -60 / std::hypot(600.0, 60.0)};
  for (size_t k = 0; k < g.size(); ++k) {
    const InstrumentString& s = *plan.entries[k].string;
    EXPECT_TRUE(g[k].isValid);
    EXPECT_NEAR(g[k].jack.x, 60, 1e-9) << k;
    EXPECT_NEAR(std::hypot(g[k].jack.x - g[k].nut.x, g[k].jack.y - g[k].nut.y), s.jackDistance, 1e-9);
    EXPECT_NEAR(std::hypot(g[k].bridge.x - g[k].nut.x, g[k].bridge.y - g[k].nut.y), s.length, 1e-9);
  }
  EXPECT_NEAR(g[0].jack.y, 60 * d0.y / d0.x, 1e-9);
  EXPECT_NEAR(g[4].jack.y, maxY, 1e-9);
  EXPECT_NEAR(g[4].bridge.y, maxY, 1e-9);

  // A rail parallel to the first edge puts that edge's jack on its nut end.
  curves[0].rail = line({0, 50}, {600, -10});
  g = *stringGeometry(plan, curves);
  EXPECT_NEAR(g[0].jack.x, 0, 1e-9);
  EXPECT_NEAR(g[0].jack.y, 0, 1e-9);

  // A rail of one point leaves the register unlaid.
  curves[0].rail.points.pop_back();
  g = *stringGeometry(plan, curves);
  EXPECT_FALSE(g[0].isValid);
}

TEST(StringGeometry, StringsOfAnUnlaidRegisterLieAtTheirPlanPosition) {
  // Register 0 is laid out; register 1 is not, for each reason in turn, and its strings (one with an
  // offset, so that x is not 0) must still have ends to draw and hit-test, along +x from the plan.
  Document doc = straightRegister(3);
  doc.registers.push_back(straightRegister(2, 40).registers[0]);
  doc.registers[1].strings[1].offset = 12;
  doc.registers[1].strings[1].jackDistance = 30;
  StringPlan plan = *buildStringPlan(doc);
  ASSERT_EQ(plan.entries.size(), 5u);
  ASSERT_EQ(plan.entries[4].x, 40 - 30 + 12);
  RegisterCurves laid;
  laid.nut = line({0, 0}, {0, plan.maxY});
  laid.bridge = line({600, 0}, {500, plan.maxY});
  laid.rail = line({60, -20}, {60, plan.maxY + 20});
  struct Case {
    const char* what;
    void (*spoil)(std::vector<RegisterCurves>&);
  } cases[] = {
      {"no curves for the register", [](std::vector<RegisterCurves>& c) { c.pop_back(); }},
      {"empty nut curve", [](std::vector<RegisterCurves>& c) { c[1].nut.points.clear(); }},
      {"empty bridge curve", [](std::vector<RegisterCurves>& c) { c[1].bridge.points.clear(); }},
      {"rail of three points", [](std::vector<RegisterCurves>& c) { c[1].rail.points.push_back({}); }},
  };
  for (const Case& k : cases) {
    std::vector<RegisterCurves> curves{laid, laid};
    k.spoil(curves);
    std::vector<StringGeometry> g = *stringGeometry(plan, curves);
    for (size_t e = 0; e < 3; ++e) EXPECT_TRUE(g[e].isValid) << k.what;
    EXPECT_NEAR(g[2].jack.x, 60, 1e-9) << k.what;
    for (size_t e = 3; e < 5; ++e) {
      const PlannedString& p = plan.entries[e];
      EXPECT_FALSE(g[e].isValid) << k.what;
      EXPECT_EQ(g[e].nut.x, p.x) << k.what;
      EXPECT_EQ(g[e].nut.y, p.y) << k.what;
      EXPECT_EQ(g[e].jack.x, p.x + p.string->jackDistance) << k.what;
      EXPECT_EQ(g[e].jack.y, p.y) << k.what;
      EXPECT_EQ(g[e].bridge.x, p.x + p.string->length) << k.what;
      EXPECT_EQ(g[e].bridge.y, p.y) << k.what;
    }
  }

  // Fitting skips strings without a layout, even though they now have ends.
  std::vector<RegisterCurves> curves{laid, laid};
  curves[1].rail.points.pop_back();
  std::vector<StringGeometry> g = *stringGeometry(plan, curves);
  std::optional<std::vector<InstrumentString>> fitted = fitStrings(plan, g, curves, 1, false);
  ASSERT_TRUE(fitted);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ((*fitted)[i].length, doc.registers[1].strings[i].length);
    EXPECT_EQ((*fitted)[i].jackDistance, doc.registers[1].strings[i].jackDistance);
  }
}

TEST(StringGeometry, StringsOfOnePlannedYAllLieOnTheFirstEdge) {
  Document doc;
  doc.registers.resize(1);
  doc.registers[0].strings = {makeString(60, 400, 50), makeString(60, 300, 40)};
  StringPlan plan = *buildStringPlan(doc);
  std::vector<RegisterCurves> curves(1);
  curves[0].nut = line({0, 0}, {0, 100});
  curves[0].bridge = line({400, 0}, {300, 100});
  curves[0].rail = line({50, -20}, {50, 120});
  std::vector<StringGeometry> g = *stringGeometry(plan, curves);
  for (const StringGeometry& s : g) {
    EXPECT_NEAR(s.jack.y, 0, 1e-12);
    EXPECT_NEAR(s.bridge.y, 0, 1e-12);
  }
}

// Straight nut at x = 0, a bridge slanting from x = bridgeBass to bridgeTreble, rail at x = railX.
struct LineCase {
  Document doc;
  StringPlan plan;
  std::vector<RegisterCurves> curves;
  std::vector<StringGeometry> geometry;
};

void layOut(LineCase& c, double bridgeBass, double bridgeTreble, double railX) {
  c.plan = *buildStringPlan(c.doc);
  c.curves.assign(1, {});
  c.curves[0].nut = line({0, 0}, {0, c.plan.maxY});
  c.curves[0].bridge = line({bridgeBass, 0}, {bridgeTreble, c.plan.maxY});
  c.curves[0].rail = line({railX, -20}, {railX, c.plan.maxY + 20});
  c.geometry = *stringGeometry(c.plan, c.curves);
}

TEST(FitStrings, LengthsAndJacksComeFromTheCurvesAndTensionsFromThePitch) {
  LineCase c;
  c.doc = straightRegister(8);
  c.doc.registers[0].strings[3].isLocked = true;
  c.doc.registers[0].strings.push_back(makeString(-40, 900, 60));  // below key 0: not planned
  layOut(c, 700.4, 500, 62.5);
  std::optional<std::vector<InstrumentString>> fitted = fitStrings(c.plan, c.geometry, c.curves, 0, false);
  ASSERT_TRUE(fitted);
  const std::vector<InstrumentString>& before = c.doc.registers[0].strings;
  ASSERT_EQ(fitted->size(), before.size());
  for (size_t i = 0; i < 8; ++i) {
    const InstrumentString& s = (*fitted)[i];
    if (i == 3) {
      EXPECT_EQ(s.length, before[i].length);
      EXPECT_EQ(s.tension, before[i].tension);
      continue;
    }
    double y = i * 13.6;
    double bridgeX = 700.4 + (500 - 700.4) * y / c.plan.maxY;
    EXPECT_EQ(s.length, std::round(bridgeX)) << i;
    EXPECT_EQ(s.jackDistance, 63) << i;  // 62.5 rounds away from zero
    EXPECT_EQ(s.diameter, before[i].diameter);
    double L = s.length / 1000, d = s.diameter / 1000, E = 2e11, rho = 7850, pi = std::numbers::pi;
    double mu = rho * pi * d * d / 4, stiffness = pi * pi * pi * E * std::pow(d, 4) / (64 * L * L);
    EXPECT_NEAR(s.tension, 4 * L * L * mu * s.frequency * s.frequency - stiffness, 1e-9 * s.tension) << i;
    EXPECT_TRUE(s.id == before[i].id);
  }
  EXPECT_EQ((*fitted)[8].length, 900);
}

TEST(FitStrings, FailsWholeWhenAStringCannotBeFitted) {
  struct Case {
    const char* what;
    double bridgeBass, bridgeTreble, railX;
  } cases[] = {
      {"rail behind the nut: the backward ray misses", 600, 500, -40},
      {"rail on the nut: no jack distance", 600, 500, 0},
      {"rail at the bridge: no length past the jack", 300.2, 300.2, 300},
  };
  for (const Case& k : cases) {
    LineCase c;
    c.doc = straightRegister(6);
    layOut(c, k.bridgeBass, k.bridgeTreble, k.railX);
    EXPECT_FALSE(fitStrings(c.plan, c.geometry, c.curves, 0, false)) << k.what;
  }
  LineCase c;
  c.doc = straightRegister(6);
  layOut(c, 600, 500, 60);
  c.curves[0].bridge.points.clear();
  EXPECT_FALSE(fitStrings(c.plan, c.geometry, c.curves, 0, false));
  EXPECT_FALSE(fitStrings(c.plan, c.geometry, c.curves, 1, false));
}

TEST(FitStrings, StringsThatWouldCrossFailAndLockedOnesAreNoBarrier) {
  // Edges crossing between the curves: the first string would cross the last edge.
  LineCase c;
  c.doc = straightRegister(6);
  c.plan = *buildStringPlan(c.doc);
  double maxY = c.plan.maxY;
  c.curves.assign(1, {});
  c.curves[0].nut = line({0, 0}, {0, maxY});
  c.curves[0].bridge = line({400, maxY}, {400, 0});
  c.curves[0].rail = line({200, -20}, {200, maxY + 20});
  c.geometry = *stringGeometry(c.plan, c.curves);
  EXPECT_FALSE(fitStrings(c.plan, c.geometry, c.curves, 0, false));

  // A string drawn slanting across its neighbours would cross them when fitted; locked, it is skipped
  // and is no barrier for the strings after it.
  LineCase d;
  d.doc = straightRegister(6);
  layOut(d, 600, 500, 60);
  Vec2 dir{600 / std::hypot(600.0, 30.0), 30 / std::hypot(600.0, 30.0)};
  StringGeometry& slant = d.geometry[2];
  slant.jack = {60, 2 * 13.6};
  slant.nut = {60 - 60 * dir.x, 2 * 13.6 - 60 * dir.y};
  slant.bridge = {slant.nut.x + 500 * dir.x, slant.nut.y + 500 * dir.y};
  EXPECT_FALSE(fitStrings(d.plan, d.geometry, d.curves, 0, false));
  d.doc.registers[0].strings[2].isLocked = true;
  std::optional<std::vector<InstrumentString>> fitted = fitStrings(d.plan, d.geometry, d.curves, 0, false);
  ASSERT_TRUE(fitted);
  EXPECT_EQ((*fitted)[2].length, d.doc.registers[0].strings[2].length);
  EXPECT_EQ((*fitted)[2].jackDistance, d.doc.registers[0].strings[2].jackDistance);
}

TEST(FitStrings, AdjustedGaugesKeepLengthTimesGaugeAndSnapToTheTable) {
  struct Case {
    double diameter;
    double want;
  } snaps[] = {{0.2727, 0.27}, {0.60, 0.60}, {0.22, 0.21}, {0.19, 0.19}, {0.56, 0.56},
               {0.185, 0.19}, {0.574, 0.57}, {0.345, 0.33}, {0.38, 0.36}, {0.381, 0.40}};
  for (const Case& k : snaps) EXPECT_NEAR(snapGauge(k.diameter), k.want, 1e-12) << k.diameter;

  // 0.30 mm at 300 mm fitted to 330 mm: 0.30 * 300 / 330 = 0.2727 mm, the 0.27 gauge.
  LineCase c;
  c.doc.registers.resize(1);
  for (int i = 0; i < 3; ++i) c.doc.registers[0].strings.push_back(makeString(72 + i, 300, 40, 0.30, kBrass));
  c.doc.registers[0].strings[2].diameter = 0.22;
  layOut(c, 330, 300, 40);
  std::optional<std::vector<InstrumentString>> fitted = fitStrings(c.plan, c.geometry, c.curves, 0, true);
  ASSERT_TRUE(fitted);
  EXPECT_EQ((*fitted)[0].length, 330);
  EXPECT_NEAR((*fitted)[0].diameter, 0.27, 1e-12);
  EXPECT_EQ((*fitted)[2].length, 300);
  EXPECT_NEAR((*fitted)[2].diameter, 0.21, 1e-12);  // halfway between 0.21 and 0.23: the thinner
  EXPECT_NEAR((*fitted)[0].tension, tensionForFrequency((*fitted)[0].frequency, 330, 0.27, kBrass), 1e-9);
}

TEST(StressLimit, TensionOverTheWiresTensileLimit) {
  struct Case {
    double tension, diameter;
    int32_t material;
    bool over;
  } cases[] = {
      {60, 0.25, kBrass, true},  // 1222 N/mm² against 750
      {60, 0.25, kIron, true},   // against 1100
      {60, 0.30, kIron, false},  // 849 N/mm²
      {60, 0.30, 7, false},      // unknown codes count as iron
      {60, 0.30, kBrass, true},
      {60, 0, kBrass, false},
  };
  for (const Case& k : cases) {
    InstrumentString s;
    s.tension = k.tension;
    s.diameter = k.diameter;
    s.material = k.material;
    EXPECT_EQ(isOverStressLimit(s), k.over) << k.tension << " N " << k.diameter << " mm " << k.material;
    if (k.diameter > 0) {
      double stress = k.tension / (std::numbers::pi * k.diameter * k.diameter / 4);
      EXPECT_NEAR(stressRatio(s), stress / (k.material == kBrass ? 750 : 1100), 1e-12);
    }
  }
}

}  // namespace
}  // namespace rellisk
