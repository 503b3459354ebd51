#include "geometry/default_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "geometry/curve_fit.h"
#include "model/material.h"
#include "test_support/registers.h"

namespace rellisk {
namespace {

InstrumentString makeString(int key, double length, double jack, double a4 = 415) {
  InstrumentString s;
  s.frequency = a4 * std::pow(2.0, (key - 69) / 12.0);
  s.length = length;
  s.jackDistance = jack;
  s.diameter = 0.3;
  s.material = kIron;
  s.tension = tensionForFrequency(s.frequency, length, s.diameter, s.material);
  return s;
}

// A harpsichord-like scaling: c2 at 355 mm, halving per octave in the treble, foreshortened in the
// bass, with jack distances growing with the length.
Register scaledRegister(int lowKey, int highKey, double c2Length) {
  Register reg;
  for (int key = lowKey; key <= highKey; ++key) {
    double length = c2Length * std::pow(2.0, (72 - key) / 12.0);
    if (key < 60) length *= 1 - 0.45 * (60 - key) / 31.0;
    reg.strings.push_back(makeString(key, std::round(length), std::round(60 + 0.055 * length)));
  }
  return reg;
}

Document flemishLike() {
  Document doc;
  doc.registers.push_back(scaledRegister(29, 89, 355));
  doc.registers.push_back(scaledRegister(29, 89, 340));
  doc.registers.push_back(scaledRegister(29, 89, 178));  // a 4' register
  return doc;
}

Vec2 curvePointAt(const Curve& c, int i) { return {c.points[i].x, c.points[i].y}; }

TEST(CurveFit, FewPointsGiveTheLineFromFirstToLast) {
  Vec2 points[] = {{10, 0}, {10, 0}, {12, 13.6}, {15, 27.2}, {19, 40.8}, {30, 54.4}, {30, 54.4}};
  FittedCurve fit = fitCurve(points, 7, FitMode::nutOrBridge);  // five once the repeats are dropped
  EXPECT_EQ(fit.segmentCount, 0);
  EXPECT_DOUBLE_EQ(fit.slope, 20 / 54.4);
  EXPECT_DOUBLE_EQ(fit.intercept, 10);
  EXPECT_DOUBLE_EQ(fit.junctionY, 54.4);
  Curve c = curveFromFit(fit, 0);
  ASSERT_EQ(c.count(), 2);
  EXPECT_TRUE(c.points[0].isCorner && c.points[1].isCorner);
  EXPECT_FALSE(c.points[0].hasAfter || c.points[1].hasBefore);
  EXPECT_DOUBLE_EQ(c.points[0].x, 10);
  EXPECT_DOUBLE_EQ(c.points[1].x, 30);
}

TEST(CurveFit, CollinearEndsGiveTheLongestStraightRun) {
  std::vector<Vec2> points;
  for (int i = 0; i < 30; ++i) points.push_back({100 - 0.8 * i * 13.6, i * 13.6});
  FittedCurve fit = fitCurve(points.data(), 30, FitMode::nutOrBridge);
  EXPECT_NEAR(fit.slope, -0.8, 1e-9);
  EXPECT_NEAR(fit.intercept, 100, 1e-9);
  EXPECT_DOUBLE_EQ(fit.junctionY, points[30 - 4].y);  // the curved run keeps its last four points
  Curve c = curveFromFit(fit, -20);
  EXPECT_NEAR(c.points[0].x, 100 + 0.8 * 20, 1e-9);
  for (int i = 0; i < c.count(); ++i) EXPECT_NEAR(c.points[i].x, 100 - 0.8 * c.points[i].y, 1e-6) << i;
}

TEST(CurveFit, StraightRunJoinedToACubicIsRecoveredExactly) {
  // x = a + b y up to the junction J, then a cubic that leaves the line with the same slope. Past J
  // the line fit would leave several millimetres of error, so the split is J itself, and one Hermite
  // segment holds the cubic exactly: its Bezier handles follow from the cubic's end slopes.
  const double a = 40, b = -0.3, c2 = 0.08, c3 = 0.0003;
  const int n = 24, junction = 12;
  auto x = [&](double y) {
    double u = std::max(y - junction * 13.6, 0.0);
    return a + b * y + c2 * u * u + c3 * u * u * u;
  };
  auto slope = [&](double y) {
    double u = std::max(y - junction * 13.6, 0.0);
    return b + 2 * c2 * u + 3 * c3 * u * u;
  };
  std::vector<Vec2> points;
  for (int i = 0; i < n; ++i) points.push_back({x(i * 13.6), i * 13.6});
  FittedCurve fit = fitCurve(points.data(), n, FitMode::nutOrBridge);
  double y0 = junction * 13.6, y1 = (n - 1) * 13.6, m = (y1 - y0) / 3;
  EXPECT_NEAR(fit.intercept, a, 1e-9);
  EXPECT_NEAR(fit.slope, b, 1e-9);
  EXPECT_DOUBLE_EQ(fit.junctionY, y0);
  EXPECT_NEAR(fit.junctionX, x(y0), 1e-9);
  ASSERT_EQ(fit.segmentCount, 1);
  EXPECT_NEAR(fit.segments[0].control1.x, x(y0) + slope(y0) * m, 1e-6);
  EXPECT_NEAR(fit.segments[0].control1.y, y0 + m, 1e-9);
  EXPECT_NEAR(fit.segments[0].control2.x, x(y1) - slope(y1) * m, 1e-6);
  EXPECT_NEAR(fit.segments[0].end.x, x(y1), 1e-6);

  // The drawn curve passes through every point (y runs linearly along the segment).
  Curve curve = curveFromFit(fit, 0);
  ASSERT_EQ(curve.count(), 3);
  EXPECT_TRUE(curve.points[2].isCorner);
  EXPECT_TRUE(isStraightSegment(curve, 0, false));
  for (int i = junction; i < n; ++i) {
    Vec2 p = evaluateSegment(curve, 1, (points[i].y - y0) / (y1 - y0), false);
    EXPECT_NEAR(p.x, points[i].x, 1e-6) << i;
    EXPECT_NEAR(p.y, points[i].y, 1e-9) << i;
  }
}

TEST(CurveFit, AHugeRowIsFittedThroughASelectionOfItsPoints) {
  // 10^5 points (a broken or hostile file) would take hours to fit point by point; the fit of a
  // selection still follows the row and keeps its ends.
  const int n = 100000;
  std::vector<Vec2> points;
  for (int i = 0; i < n; ++i) {
    double y = i * 0.01, u = std::max(y - 500, 0.0);
    points.push_back({40 - 0.3 * y + 1e-4 * u * u, y});
  }
  for (FitMode mode : {FitMode::nutOrBridge, FitMode::soundboard}) {
    FittedCurve fit = fitCurve(points.data(), n, mode);
    ASSERT_GE(fit.segmentCount, 1);
    EXPECT_NEAR(fit.segments[static_cast<size_t>(fit.segmentCount - 1)].end.y, points.back().y, 1e-6);
    EXPECT_NEAR(fit.segments[static_cast<size_t>(fit.segmentCount - 1)].end.x, points.back().x, 2.0);
  }
}

TEST(CurveFit, OutlineFitKeepsThePointsInside) {
  // A quarter ellipse bulging toward growing x, as a curved bridge row offset outward.
  std::vector<Vec2> points;
  for (int i = 0; i <= 60; ++i) {
    double angle = i / 60.0 * 0.9;
    points.push_back({900 + 600 * std::cos(angle) - 600, -20 + 800 * std::sin(angle)});
  }
  std::sort(points.begin(), points.end(), [](Vec2 p, Vec2 q) { return p.y < q.y; });
  FittedCurve fit = fitCurve(points.data(), static_cast<int>(points.size()), FitMode::soundboard);
  ASSERT_GT(fit.segmentCount, 0);
  Curve c = curveFromFit(fit, -20);
  std::vector<Vec2> line = *samplePolyline(c);
  // Along every point's row, the outline lies at or beyond the point, and not far beyond.
  double worstInside = 0, worstOutside = 0;
  for (const Vec2& p : points) {
    std::optional<Vec2> hit = intersectRay({p.x - 1000, p.y}, {1, 0}, line, true);
    ASSERT_TRUE(hit) << p.y;
    worstInside = std::max(worstInside, p.x - hit->x);
    worstOutside = std::max(worstOutside, hit->x - p.x);
  }
  EXPECT_LT(worstInside, 0.5);
  EXPECT_LT(worstOutside, 15);
}

TEST(CurveFit, PointsThatAreNotFiniteAreLeftOut) {
  // An infinite jack distance once put not-a-number bridge ends into the soundboard fit, and the
  // spline weights converted a not-a-number to int.
  std::vector<Vec2> clean;
  for (int i = 0; i <= 40; ++i) clean.push_back({300 + 200 * std::sin(i / 40.0), 20.0 * i});
  std::vector<Vec2> spoilt = clean;
  spoilt.insert(spoilt.begin() + 20, {{NAN, 400}, {INFINITY, 401}, {350, -INFINITY}});
  spoilt.push_back({NAN, NAN});
  for (FitMode mode : {FitMode::nutOrBridge, FitMode::soundboard}) {
    FittedCurve expected = fitCurve(clean.data(), static_cast<int>(clean.size()), mode);
    FittedCurve got = fitCurve(spoilt.data(), static_cast<int>(spoilt.size()), mode);
    ASSERT_GT(expected.segmentCount, 0);
    EXPECT_EQ(got.segmentCount, expected.segmentCount);
    EXPECT_EQ(got.intercept, expected.intercept);
    EXPECT_EQ(got.slope, expected.slope);
    for (int k = 0; k < expected.segmentCount; ++k) {
      EXPECT_EQ(got.segments[k].end.x, expected.segments[k].end.x) << k;
      EXPECT_EQ(got.segments[k].end.y, expected.segments[k].end.y) << k;
    }
  }
}

TEST(CurveFit, CacheAnswersRepeatsAndEmptiesWhenFull) {
  std::vector<Vec2> points;
  for (int i = 0; i < 12; ++i) points.push_back({std::sqrt(i * 50.0), i * 13.6});
  FittedCurve first = fitCurve(points.data(), 12, FitMode::nutOrBridge);
  int count = fitCacheEntryCount();
  ASSERT_GE(count, 1);
  FittedCurve again = fitCurve(points.data(), 12, FitMode::nutOrBridge);
  EXPECT_EQ(fitCacheEntryCount(), count);
  EXPECT_EQ(first.intercept, again.intercept);
  EXPECT_EQ(first.junctionY, again.junctionY);
  ASSERT_EQ(first.segmentCount, again.segmentCount);
  for (int i = 0; i < first.segmentCount; ++i) EXPECT_EQ(first.segments[i].control1.x, again.segments[i].control1.x);
  // Distinct inputs fill the cache to 32; the next one empties it and is its only entry.
  int stored = count;
  for (int k = 1; stored < 32; ++k) {
    points[0].x = k;
    fitCurve(points.data(), 12, FitMode::soundboard);
    stored = fitCacheEntryCount();
  }
  points[0].x = -1;
  fitCurve(points.data(), 12, FitMode::nutOrBridge);
  EXPECT_EQ(fitCacheEntryCount(), 1);
}

TEST(DefaultLayout, FewStringsGetStraightCornersAndRailsSpanTheKeys) {
  Document doc;
  doc.registers.resize(2);
  for (int k = 0; k < 5; ++k) doc.registers[0].strings.push_back(makeString(60 + k, 500 - 20 * k, 100 + k));
  StringPlan plan = *buildStringPlan(doc);
  Curve nut = defaultNutCurve(plan, 0);
  ASSERT_TRUE(nut.isPresent);
  ASSERT_EQ(nut.count(), 2);
  EXPECT_TRUE(nut.points[0].isCorner && nut.points[1].isCorner);
  EXPECT_DOUBLE_EQ(nut.points[0].x, 104 - 100);
  EXPECT_DOUBLE_EQ(nut.points[1].x, 0);
  EXPECT_DOUBLE_EQ(nut.points[1].y, 4 * 13.6);
  Curve bridge = defaultBridgeCurve(plan, 0);
  EXPECT_DOUBLE_EQ(bridge.points[0].x, 4 + 500);
  EXPECT_DOUBLE_EQ(bridge.points[1].x, 0 + 420);
  Curve rail = defaultRail(plan, 0);
  ASSERT_EQ(rail.count(), 2);
  EXPECT_DOUBLE_EQ(rail.points[0].x, 104);
  EXPECT_DOUBLE_EQ(rail.points[0].y, -20);
  EXPECT_DOUBLE_EQ(rail.points[1].y, 4 * 13.6 + 20);
  EXPECT_FALSE(defaultNutCurve(plan, 1).isPresent);
  EXPECT_FALSE(defaultRail(plan, 1).isPresent);
}

TEST(DefaultLayout, WrestPlankSpansFromBeforeTheNutsToBeyondTheJacks) {
  Document doc;
  doc.registers.resize(2);
  for (int k = 0; k < 8; ++k) {
    doc.registers[0].strings.push_back(makeString(50 + k, 900, 150));
    doc.registers[0].strings.back().offset = 30;  // nut ends at x = 30
    doc.registers[1].strings.push_back(makeString(50 + k, 900, 180));
    doc.registers[1].strings.back().offset = 40;
  }
  StringPlan plan = *buildStringPlan(doc);
  Curve w = defaultWrestPlankOutline(plan);
  ASSERT_EQ(w.count(), 4);
  double want[4][2] = {{-20, -20}, {185, -20}, {185, plan.maxY + 20}, {-20, plan.maxY + 20}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(w.points[i].x, want[i][0]) << i;
    EXPECT_DOUBLE_EQ(w.points[i].y, want[i][1]) << i;
    EXPECT_TRUE(w.points[i].isCorner);
  }
  Curve none = defaultWrestPlankOutline(*buildStringPlan(Document{}));
  EXPECT_DOUBLE_EQ(none.points[0].x, -50);
  EXPECT_DOUBLE_EQ(none.points[1].x, 5);
}

TEST(DefaultLayout, SoundboardOfAStraightBridgeRowRuns25MillimetresBeyondIt) {
  Document doc;
  doc.registers.resize(1);
  for (int k = 0; k < 40; ++k) doc.registers[0].strings.push_back(makeString(40 + k, 1200 - 15 * k, 120));
  StringPlan plan = *buildStringPlan(doc);
  Curve outline = defaultSoundboardOutline(plan);
  ASSERT_TRUE(outline.isPresent);
  ASSERT_GE(outline.count(), 4);
  double side = 120 + 15, bottom = plan.maxY + 20;
  EXPECT_DOUBLE_EQ(outline.points.front().x, side);
  EXPECT_DOUBLE_EQ(outline.points.front().y, -20);
  EXPECT_DOUBLE_EQ(outline.points.back().x, side);
  EXPECT_DOUBLE_EQ(outline.points.back().y, bottom);
  // Bridge ends: x = 1200 - 15 k at y = 13.6 k; the outline's run lies 25 mm beyond that line.
  double nx = 13.6, ny = 15, norm = std::hypot(nx, ny);
  auto beyond = [&](Vec2 p) { return (nx * (p.x - 1200) + ny * p.y) / norm; };
  // The row's last offset point falls short of the treble margin, so the run is extended to it and
  // ends there: no extra corner before the closing one.
  int lastCurvePoint = outline.count() - 2;
  EXPECT_NEAR(outline.points[lastCurvePoint].y, bottom, 1e-9);
  EXPECT_NEAR(beyond(curvePointAt(outline, lastCurvePoint)), 25, 1e-6);
  for (int i = 1; i < lastCurvePoint; ++i)
    for (double t = 0; t <= 1; t += 0.25)
      EXPECT_NEAR(beyond(evaluateSegment(outline, i, t, true)), 25, 1e-6) << i << " " << t;
}

TEST(DefaultLayout, SoundboardOutlineClearsEveryBridge) {
  Document doc = flemishLike();
  StringPlan plan = *buildStringPlan(doc);
  Curve outline = defaultSoundboardOutline(plan);
  Curve open = outline;  // the bridge-side run alone
  open.points.erase(open.points.begin());
  open.points.pop_back();
  std::vector<Vec2> line = *samplePolyline(open);
  // Every bridge lies on the inner side, and the longest strings' bridges about 25 mm from it.
  double nearest = 1e9, farthest = 0;
  for (const PlannedString& e : plan.entries) {
    Vec2 bridge{e.x + e.string->length, e.y};
    std::optional<Vec2> hit = intersectRay(bridge, {1, 0}, line, true);
    ASSERT_TRUE(hit) << e.key;
    if (e.registerIndex != 0) continue;
    double clearance = 1e9;
    for (size_t k = 1; k + 1 < line.size(); ++k)  // without the 1 mm extensions
      clearance = std::min(clearance, std::hypot(line[k].x - bridge.x, line[k].y - bridge.y));
    nearest = std::min(nearest, clearance);
    farthest = std::max(farthest, clearance);
  }
  EXPECT_GT(nearest, 20);
  EXPECT_LT(farthest, 40);
}

TEST(DefaultLayout, LegacyOpenOutlinesAreClosedThenLimited) {
  Document doc;
  doc.registers.resize(1);
  for (int k = 0; k < 20; ++k) doc.registers[0].strings.push_back(makeString(50 + k, 800 - 10 * k, 100));
  StringPlan plan = *buildStringPlan(doc);
  struct Case {
    int points;
    int lowest, highest;
  } cases[] = {{10, 12, 13}, {15, 17, 18}};
  for (const Case& k : cases) {
    Curve open;
    open.isPresent = true;
    for (int i = 0; i < k.points; ++i) {
      CurvePoint p;
      p.x = 900 - i;
      p.y = -20 + i * (plan.maxY + 40) / (k.points + 1);
      p.hasAfter = true;
      open.points.push_back(p);
    }
    Curve closed = closeSoundboardOutline(plan, open);
    EXPECT_GE(closed.count(), k.lowest);
    EXPECT_LE(closed.count(), k.highest);
    EXPECT_DOUBLE_EQ(closed.points[0].x, 100 + 15);
    EXPECT_DOUBLE_EQ(closed.points[0].y, -20);
    EXPECT_DOUBLE_EQ(closed.points[1].x, open.points[0].x);
    EXPECT_DOUBLE_EQ(closed.points[closed.count() - 2].x, open.points.back().x);
    EXPECT_DOUBLE_EQ(closed.points[closed.count() - 2].y, plan.maxY + 20);
    int before = closed.count();
    limitPoints(closed, curveKindInfo(CurveKind::soundboardOutline).pointsKeptOnLoad);
    EXPECT_EQ(closed.count(), std::min(before, 16));
    if (before > 16) {
      for (const CurvePoint& p : closed.points) EXPECT_FALSE(p.hasAfter || p.hasBefore);
    }
  }
}

TEST(DefaultLayout, FillMissingCurvesStoresEveryDefaultOnce) {
  Document doc = flemishLike();
  doc.registers.emplace_back();  // a register without strings keeps its curves absent
  Curve own;
  own.isPresent = true;
  own.points.resize(2);
  doc.registers[1].railCurve = own;
  ASSERT_TRUE(fillMissingCurves(doc));
  StringPlan plan = *buildStringPlan(doc);
  EXPECT_TRUE(curvesEqual(doc.soundboardOutline, defaultSoundboardOutline(plan)));
  EXPECT_TRUE(curvesEqual(doc.wrestPlankOutline, defaultWrestPlankOutline(plan)));
  for (int r = 0; r < 3; ++r) {
    EXPECT_TRUE(curvesEqual(doc.registers[r].nutCurve, defaultNutCurve(plan, r))) << r;
    EXPECT_TRUE(curvesEqual(doc.registers[r].bridgeCurve, defaultBridgeCurve(plan, r))) << r;
    EXPECT_GT(doc.registers[r].nutCurve.count(), 2) << r;  // a fitted curve, not a straight line
  }
  EXPECT_TRUE(curvesEqual(doc.registers[0].railCurve, defaultRail(plan, 0)));
  EXPECT_TRUE(curvesEqual(doc.registers[1].railCurve, own));
  EXPECT_FALSE(doc.registers[3].nutCurve.isPresent);
  EXPECT_FALSE(doc.registers[3].railCurve.isPresent);

  Document empty;
  empty.registers.resize(1);
  empty.registers[0].strings.push_back(makeString(300, 100, 10));  // on no key: not planned
  ASSERT_TRUE(fillMissingCurves(empty));
  EXPECT_FALSE(empty.soundboardOutline.isPresent);
  EXPECT_FALSE(empty.wrestPlankOutline.isPresent);
}

// Each register's defaults and geometry come from its own plan entries alone. Reading them by
// scanning the whole plan per register once made this shape cost the square of its strings.
TEST(DefaultLayout, ManyOneStringRegistersEachGetTheirOwnCurves) {
  constexpr int kRegisters = 20000;
  Document doc = manyStrings(kRegisters, true);
  ASSERT_TRUE(fillMissingCurves(doc));
  StringPlan plan = *buildStringPlan(doc);
  ASSERT_EQ(plan.entries.size(), static_cast<size_t>(kRegisters));
  std::vector<RegisterCurves> curves = *registerCurvesInUse(doc, plan);
  std::vector<StringGeometry> geometry = *stringGeometry(plan, curves);
  auto at = [](const CurvePoint& p, double x, double y) {
    return std::fabs(p.x - x) < 1e-6 && std::fabs(p.y - y) < 1e-6;
  };
  for (int r = 0; r < kRegisters; ++r) {
    const Register& reg = doc.registers[r];
    const InstrumentString& s = reg.strings[0];
    // Keys from 24 up, 13.6 mm apart, each register 5 mm further on; nut ends at x = 0.
    double y = (r % 96) * 13.6 + 5.0 * r;
    ASSERT_EQ(reg.nutCurve.count(), 2) << r;
    ASSERT_TRUE(at(reg.nutCurve.points[0], 0, y) && at(reg.nutCurve.points[1], 0, y)) << r;
    ASSERT_EQ(reg.bridgeCurve.count(), 2) << r;
    ASSERT_TRUE(at(reg.bridgeCurve.points[1], s.length, y)) << r;
    ASSERT_EQ(reg.railCurve.count(), 2) << r;
    ASSERT_EQ(reg.railCurve.points[0].x, s.jackDistance) << r;
    const StringGeometry& g = geometry[r];
    ASSERT_TRUE(g.isValid) << r;
    ASSERT_NEAR(g.jack.x, s.jackDistance, 1e-6) << r;
    ASSERT_NEAR(g.nut.y, y, 1e-6) << r;
    ASSERT_NEAR(g.bridge.x, s.length, 1e-6) << r;
  }
}

TEST(DefaultLayout, FitStringsSucceedsOnTheDefaultCurves) {
  Document doc = flemishLike();
  StringPlan plan = *buildStringPlan(doc);
  std::vector<RegisterCurves> curves = *registerCurvesInUse(doc, plan);
  std::vector<StringGeometry> geometry = *stringGeometry(plan, curves);
  for (int r = 0; r < 3; ++r) {
    for (bool gauges : {false, true}) {
      std::optional<std::vector<InstrumentString>> fitted = fitStrings(plan, geometry, curves, r, gauges);
      ASSERT_TRUE(fitted) << r << " " << gauges;
      // The default curves follow the string ends within the fit's tolerance (about 1 mm RMS per
      // split, plus a quarter millimetre per curve segment), so lengths and jacks move only a little.
      double worst = 0, worstJack = 0;
      for (size_t i = 0; i < fitted->size(); ++i) {
        const InstrumentString& before = doc.registers[r].strings[i];
        worst = std::max(worst, std::fabs((*fitted)[i].length - before.length));
        worstJack = std::max(worstJack, std::fabs((*fitted)[i].jackDistance - before.jackDistance));
      }
      EXPECT_LE(worst, 10) << r;
      EXPECT_LE(worstJack, 5) << r;
    }
  }
}

}  // namespace
}  // namespace rellisk
