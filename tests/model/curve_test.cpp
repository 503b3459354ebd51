#include "model/curve.h"

#include <gtest/gtest.h>

#include <cmath>

#include "test_support/curves.h"

namespace rellisk {
namespace {

TEST(CurveLimit, LongCurvesKeepEvenlyPickedPointsWithoutHandles) {
  Curve c;
  c.isPresent = true;
  for (int i = 0; i < 200; ++i) {
    CurvePoint p = pt(i, i * 2.0, i % 3 == 0);
    p.hasAfter = true;
    p.after = {1, 1};
    c.points.push_back(p);
  }
  Curve whole = c;
  whole.points.resize(128);
  Curve kept = whole;
  limitPoints(kept, 128);
  EXPECT_TRUE(curvesEqual(kept, whole));

  limitPoints(c, 128);
  ASSERT_EQ(c.count(), 128);
  for (int k = 0; k < 128; ++k) {
    int source = static_cast<int>(std::round(k * 199.0 / 127));
    EXPECT_EQ(c.points[k].x, source) << k;
    EXPECT_EQ(c.points[k].isCorner, source % 3 == 0) << k;
    EXPECT_FALSE(c.points[k].hasAfter || c.points[k].hasBefore);
  }
  EXPECT_EQ(c.points.back().x, 199);

  Curve small = whole;
  limitPoints(small, 1);  // a limit of one is no limit
  EXPECT_EQ(small.count(), 128);
}

TEST(CurveEquality, UnusedHandleValuesDoNotCount) {
  Curve a = square(), b = square();
  b.points[1].after = {5, 5};
  EXPECT_TRUE(curvesEqual(a, b));
  b.points[1].hasAfter = true;
  EXPECT_FALSE(curvesEqual(a, b));
  a.points[1].hasAfter = true;
  a.points[1].after = {5, 5};
  EXPECT_TRUE(curvesEqual(a, b));
  b.isPresent = false;
  EXPECT_FALSE(curvesEqual(a, b));
  EXPECT_FALSE(curvesEqual(square(), curveOf({pt(0, 0, true)})));
}

}  // namespace
}  // namespace rellisk
