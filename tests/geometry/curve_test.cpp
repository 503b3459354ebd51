#include "geometry/curve.h"

#include <gtest/gtest.h>

#include <cmath>

#include "test_support/curves.h"

namespace rellisk {
namespace {

TEST(CurveKinds, EditsFollowTheKindTable) {
  EXPECT_TRUE(isClosedKind(CurveKind::soundboardOutline));
  EXPECT_TRUE(isClosedKind(CurveKind::wrestPlankOutline));
  EXPECT_FALSE(isClosedKind(CurveKind::nut));
  EXPECT_STREQ(curveKindInfo(CurveKind::rail).jsonKey, "railCurve");
  EXPECT_EQ(curveKindInfo(CurveKind::bridge).pointsKeptOnLoad, 128);
  struct Case {
    CurveKind kind;
    int count;
    bool add, del;
  } cases[] = {
      {CurveKind::soundboardOutline, 15, true, true}, {CurveKind::soundboardOutline, 16, false, true},
      {CurveKind::wrestPlankOutline, 3, true, false}, {CurveKind::nut, 127, true, true},
      {CurveKind::nut, 128, false, true},             {CurveKind::bridge, 2, true, false},
      {CurveKind::rail, 2, false, false},             {CurveKind::rail, 0, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(canAddPoint(c.kind, c.count), c.add) << static_cast<int>(c.kind) << " " << c.count;
    EXPECT_EQ(canDeletePoint(c.kind, c.count), c.del) << static_cast<int>(c.kind) << " " << c.count;
  }
}

TEST(CurveTopology, NeighboursAndSegmentCounts) {
  Curve two = curveOf({pt(0, 0, true), pt(10, 0, true)});
  EXPECT_EQ(segmentCount(two, true), 2);
  EXPECT_EQ(segmentCount(two, false), 1);
  EXPECT_EQ(neighbourIndex(two, 1, true, true), 0);
  EXPECT_EQ(neighbourIndex(two, 0, false, true), 1);
  EXPECT_EQ(neighbourIndex(two, 1, true, false), -1);
  // The closed two-point outline runs there and back.
  Vec2 there = evaluateSegment(two, 0, 0.25, true), back = evaluateSegment(two, 1, 0.25, true);
  EXPECT_DOUBLE_EQ(there.x, 2.5);
  EXPECT_DOUBLE_EQ(back.x, 7.5);

  Curve one = curveOf({pt(3, 4)});
  EXPECT_EQ(segmentCount(one, false), 0);
  EXPECT_EQ(segmentCount(one, true), 1);
  EXPECT_EQ(neighbourIndex(one, 0, true, true), -1);
  EXPECT_TRUE(isStraightSegment(one, 0, true));
  EXPECT_DOUBLE_EQ(evaluateSegment(one, 0, 0.5, true).x, 3);
  EXPECT_EQ(segmentCount(Curve{}, false), 0);
  EXPECT_EQ(neighbourIndex(one, 5, true, true), -1);
}

TEST(CurveHandles, AutomaticHandlesAreASixthOfTheChordAndAThirdAtTheEnds) {
  Curve c = curveOf({pt(0, 0), pt(6, 3), pt(12, 12)});
  Vec2 after = controlPoint(c, 1, true, false), before = controlPoint(c, 1, false, false);
  EXPECT_DOUBLE_EQ(after.x, 6 + 12.0 / 6);
  EXPECT_DOUBLE_EQ(after.y, 3 + 12.0 / 6);
  EXPECT_DOUBLE_EQ(before.x, 6 - 12.0 / 6);
  EXPECT_DOUBLE_EQ(before.y, 3 - 12.0 / 6);
  Vec2 start = controlPoint(c, 0, true, false);
  EXPECT_DOUBLE_EQ(start.x, 2);
  EXPECT_DOUBLE_EQ(start.y, 1);
  Vec2 end = controlPoint(c, 2, false, false);
  EXPECT_DOUBLE_EQ(end.x, 12 - 2);
  EXPECT_DOUBLE_EQ(end.y, 12 - 3);
  // No neighbour on that side: the point itself.
  Vec2 none = controlPoint(c, 0, false, false);
  EXPECT_DOUBLE_EQ(none.x, 0);
  EXPECT_DOUBLE_EQ(none.y, 0);
  // An explicit handle wins.
  c.points[1].hasAfter = true;
  c.points[1].after = {1, -1};
  EXPECT_DOUBLE_EQ(controlPoint(c, 1, true, false).x, 7);
  EXPECT_DOUBLE_EQ(controlPoint(c, 1, true, false).y, 2);
}

TEST(CurveEvaluation, CurvedSegmentIsTheCubicBezierOfItsControlPoints) {
  Curve c = curveOf({pt(0, 0, true), pt(30, 0, true)});
  c.points[0].hasAfter = true;
  c.points[0].after = {10, 20};
  c.points[1].hasBefore = true;
  c.points[1].before = {-5, 10};
  ASSERT_FALSE(isStraightSegment(c, 0, false));
  EXPECT_TRUE(isCurvedSide(c, 0, true, false));
  EXPECT_TRUE(isCurvedSide(c, 1, false, false));
  EXPECT_FALSE(isCurvedSide(c, 1, true, false));
  // Midpoint of a cubic Bezier: (B0 + 3 B1 + 3 B2 + B3) / 8.
  Vec2 mid = evaluateSegment(c, 0, 0.5, false);
  EXPECT_NEAR(mid.x, (0 + 3 * 10 + 3 * 25 + 30) / 8.0, 1e-12);
  EXPECT_NEAR(mid.y, (0 + 3 * 20 + 3 * 10 + 0) / 8.0, 1e-12);
}

TEST(CurveEdits, ToggleCornerBendsAndStraightensASquareOutline) {
  Curve c = square();
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(isStraightSegment(c, i, true)) << i;
  c.points[2].hasBefore = true;  // a stale handle facing point 1, dropped by the toggle
  c.points[0].hasAfter = true;
  toggleCorner(c, 1, true);
  EXPECT_FALSE(c.points[1].isCorner);
  EXPECT_FALSE(c.points[2].hasBefore);
  EXPECT_FALSE(c.points[0].hasAfter);
  EXPECT_TRUE(c.points[0].isCorner);
  EXPECT_FALSE(isStraightSegment(c, 0, true));
  EXPECT_FALSE(isStraightSegment(c, 1, true));
  EXPECT_TRUE(isStraightSegment(c, 2, true));
  // Tangent parallel to the chord from point 0 to point 2.
  Vec2 h = controlPoint(c, 1, true, false);
  Vec2 handle{h.x - 10, h.y};
  EXPECT_NEAR(handle.x * 10 - handle.y * 10, 0, 1e-12);
  toggleCorner(c, 1, true);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(isStraightSegment(c, i, true)) << i;
}

TEST(CurveEdits, InsertIntoStraightSegmentMakesAMidpointCorner) {
  Curve c = square();
  ASSERT_TRUE(insertPoint(c, 3, 0.5, true));  // the closing segment: appended at the end
  ASSERT_EQ(c.count(), 5);
  const CurvePoint& p = c.points[4];
  EXPECT_DOUBLE_EQ(p.x, 0);
  EXPECT_DOUBLE_EQ(p.y, 5);
  EXPECT_TRUE(p.isCorner);
  EXPECT_FALSE(p.hasBefore || p.hasAfter);
  EXPECT_TRUE(isStraightSegment(c, 3, true));
  EXPECT_TRUE(isStraightSegment(c, 4, true));
  Curve open = curveOf({pt(0, 0, true), pt(1, 1, true)});
  EXPECT_FALSE(insertPoint(open, 1, 0.5, false));  // no such segment
  EXPECT_EQ(open.count(), 2);
}

TEST(CurveEdits, InsertIntoCurvedSegmentKeepsTheDrawnCurve) {
  struct Case {
    bool closed;
    int segment;
    double t;
  } cases[] = {{false, 1, 0.3}, {false, 0, 0.5}, {false, 3, 0.8}, {true, 4, 0.4}, {true, 0, 0.6}};
  for (const Case& k : cases) {
    Curve before = curveOf({pt(0, 0), pt(40, 10), pt(70, 50), pt(60, 90, true), pt(20, 100)});
    Curve after = before;
    ASSERT_TRUE(insertPoint(after, k.segment, k.t, k.closed));
    ASSERT_EQ(after.count(), 6);
    // Every old segment, sampled, matches the new curve: the split one over its two halves.
    for (int i = 0; i < segmentCount(before, k.closed); ++i) {
      for (double u = 0; u <= 1.0; u += 0.125) {
        Vec2 want = evaluateSegment(before, i, u, k.closed);
        Vec2 got;
        if (i < k.segment) {
          got = evaluateSegment(after, i, u, k.closed);
        } else if (i > k.segment) {
          got = evaluateSegment(after, i + 1, u, k.closed);
        } else if (u <= k.t) {
          got = evaluateSegment(after, i, u / k.t, k.closed);
        } else {
          got = evaluateSegment(after, i + 1, (u - k.t) / (1 - k.t), k.closed);
        }
        EXPECT_NEAR(distance(want, got), 0, 1e-9) << "closed " << k.closed << " segment " << i << " u " << u;
      }
    }
    EXPECT_FALSE(after.points[k.segment + 1].isCorner);
  }
}

TEST(CurveEdits, DeleteDropsTheHandlesFacingTheGap) {
  Curve closed = square();
  for (CurvePoint& p : closed.points) p.hasBefore = p.hasAfter = true;
  deletePoint(closed, 0, true);
  ASSERT_EQ(closed.count(), 3);
  EXPECT_FALSE(closed.points[2].hasAfter);  // the last point faced point 0
  EXPECT_FALSE(closed.points[0].hasBefore);
  EXPECT_TRUE(closed.points[1].hasBefore && closed.points[1].hasAfter);

  Curve open = square();
  for (CurvePoint& p : open.points) p.hasBefore = p.hasAfter = true;
  deletePoint(open, 3, false);
  ASSERT_EQ(open.count(), 3);
  EXPECT_FALSE(open.points[2].hasAfter);
  EXPECT_TRUE(open.points[2].hasBefore);
  EXPECT_TRUE(open.points[0].hasBefore && open.points[0].hasAfter);

  Curve one = curveOf({pt(1, 1)});
  deletePoint(one, 4, false);
  EXPECT_EQ(one.count(), 1);
  deletePoint(one, 0, true);
  EXPECT_EQ(one.count(), 0);
}

TEST(CurveEdits, DragHandleKeepsASmoothPointsHandlesInLine) {
  Curve start = curveOf({pt(0, 0), pt(10, 0), pt(20, 10)});
  double farLength = distance(controlPoint(start, 1, false, false), {10, 0});
  Curve c = start;
  dragHandle(c, start, 1, true, {13, 4}, false);
  EXPECT_TRUE(c.points[1].hasAfter);
  EXPECT_DOUBLE_EQ(c.points[1].after.x, 3);
  EXPECT_DOUBLE_EQ(c.points[1].after.y, 4);
  ASSERT_TRUE(c.points[1].hasBefore);
  EXPECT_NEAR(c.points[1].before.x, -3.0 / 5 * farLength, 1e-12);
  EXPECT_NEAR(c.points[1].before.y, -4.0 / 5 * farLength, 1e-12);

  Curve zero = start;
  dragHandle(zero, start, 1, true, {10, 0}, false);
  EXPECT_FALSE(zero.points[1].hasBefore);

  Curve corners = start;
  corners.points[1].isCorner = true;
  Curve startCorner = corners;
  dragHandle(corners, startCorner, 1, false, {8, 2}, false);
  EXPECT_TRUE(corners.points[1].hasBefore);
  EXPECT_FALSE(corners.points[1].hasAfter);
}

TEST(CurvePolyline, SamplesAndExtendsOneMillimetreBeyondTheEnds) {
  EXPECT_TRUE(samplePolyline(Curve{})->empty());
  ASSERT_EQ(samplePolyline(curveOf({pt(2, 3)}))->size(), 1u);
  Curve c = curveOf({pt(0, 0, true), pt(0, 100, true), pt(50, 100, true)});
  std::vector<Vec2> line = *samplePolyline(c);
  ASSERT_EQ(line.size(), 2u * 32 + 3);
  EXPECT_NEAR(line[0].x, 0, 1e-12);
  EXPECT_NEAR(line[0].y, -1, 1e-12);
  EXPECT_NEAR(line.back().x, 51, 1e-12);
  EXPECT_NEAR(line.back().y, 100, 1e-12);
  EXPECT_NEAR(line[1 + 16].y, 50, 1e-12);
}

TEST(CurveRays, NearestHitOnTheRequestedSideOnly) {
  // A nut line at x = 0 and, separately, a bridge polyline that the ray crosses twice.
  std::vector<Vec2> nut = *samplePolyline(curveOf({pt(0, 0, true), pt(0, 100, true)}));
  std::vector<Vec2> bridge =
      *samplePolyline(curveOf({pt(180, 0, true), pt(180, 60, true), pt(140, 60, true), pt(140, 0, true)}));
  Vec2 origin{50, 30}, right{1, 0};
  std::optional<Vec2> back = intersectRay(origin, right, nut, false);
  ASSERT_TRUE(back);
  EXPECT_NEAR(back->x, 0, 1e-9);
  EXPECT_NEAR(back->y, 30, 1e-9);
  EXPECT_FALSE(intersectRay(origin, right, nut, true));
  std::optional<Vec2> front = intersectRay(origin, right, bridge, true);
  ASSERT_TRUE(front);
  EXPECT_NEAR(front->x, 140, 1e-9);  // the nearer of the two crossings
  EXPECT_FALSE(intersectRay(origin, {0, 1}, nut, false));  // parallel
  // Half a millimetre past the end still hits the extension.
  std::optional<Vec2> edge = intersectRay({50, 100.5}, right, nut, false);
  ASSERT_TRUE(edge);
  EXPECT_NEAR(edge->x, 0, 1e-9);
  EXPECT_FALSE(intersectRay({50, 102}, right, nut, false));
  EXPECT_FALSE(intersectRay(origin, right, std::vector<Vec2>{{0, 0}}, false));
}

}  // namespace
}  // namespace rellisk
