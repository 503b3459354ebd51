#pragma once
// Least-squares fit of a case curve to a row of plan points sorted by y: a straight run from the bass
// end joined to a smooth run of cubic segments toward the treble. Results are kept in a small cache
// shared by every caller, so that repeated layouts of an unchanged document cost a lookup.
// Any thread: the cache is guarded by a reader-writer lock.

#include <array>

#include "geometry/curve.h"

namespace rellisk {

struct BezierSegment {
  Vec2 control1;
  Vec2 control2;
  Vec2 end;
};

struct FittedCurve {
  double intercept = 0;  // the straight run x = intercept + slope * y
  double slope = 0;
  double junctionX = 0;  // where the straight run ends and the curved run begins
  double junctionY = 0;
  int segmentCount = 0;  // 0 to 8
  std::array<BezierSegment, 8> segments{};  // segment 0 starts at the junction, each later at the previous end
};

enum class FitMode {
  nutOrBridge = 0,  // the curved run as a function x(y) through the points
  soundboard = 1,   // the curved run as a parametric curve that keeps every point on its inner side
};

// Through the cache. Points with equal coordinates in a row count once, points that are not finite
// not at all; five points or fewer give the straight line from the first to the last. When memory
// runs out the result is that straight line.
FittedCurve fitCurve(const Vec2* points, int count, FitMode mode);

// The curve of a fit: a corner at y = startY on the straight run, a corner at the junction, then one
// smooth point per segment with explicit handles, the last a corner.
Curve curveFromFit(const FittedCurve& fit, double startY);

// Entries in the fit cache now (at most 32).
int fitCacheEntryCount();

}  // namespace rellisk
