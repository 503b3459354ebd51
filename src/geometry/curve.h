#pragma once
// What can be done with the curves of the case plan (model/curve.h): their handles, segments and
// sampled polylines, ray hits, and the point edits of the case view. Plain values, any thread.

#include <optional>
#include <vector>

#include "model/curve.h"

namespace rellisk {

struct CurveId {
  CurveKind kind = CurveKind::soundboardOutline;
  int registerIndex = -1;  // for the three register kinds
};

// The edits the case view offers on a curve of `kind` holding `count` points.
bool canAddPoint(CurveKind kind, int count);
bool canDeletePoint(CurveKind kind, int count);
bool isClosedKind(CurveKind kind);

// Every operation takes the curve and whether it is closed (the two outlines are). A closed curve of n
// points has n segments, an open one n - 1; segment i runs from point i to its next neighbour. Indices
// out of range are ignored (edits do nothing, positions give the origin).

// i + 1 or i - 1, wrapping on a closed curve of at least two points; -1 when there is no neighbour.
int neighbourIndex(const Curve& curve, int i, bool forward, bool closed);
int segmentCount(const Curve& curve, bool closed);
// Straight: no end point, or two corners with no explicit handle facing each other.
bool isStraightSegment(const Curve& curve, int i, bool closed);
// Absolute position of point i's handle on its after side (toward the next point) or before side:
// the explicit handle, else a sixth of the chord between the neighbours for a smooth interior point,
// else a third of the way toward the neighbour on that side, else the point itself.
Vec2 controlPoint(const Curve& curve, int i, bool after, bool closed);
// The segment on that side of point i exists and is not straight (only such sides show handles).
bool isCurvedSide(const Curve& curve, int i, bool after, bool closed);
// Point at t in [0, 1] of segment i: a line or the cubic Bezier through the control points.
Vec2 evaluateSegment(const Curve& curve, int i, double t, bool closed);

// The curve treated as open, 32 samples per segment, with an extension of 1 mm before the first and
// beyond the last point so that rays through the ends still hit: (count - 1) * 32 + 3 points, one
// point for a single point, none for an empty curve. Nothing when memory runs out.
std::optional<std::vector<Vec2>> samplePolyline(const Curve& curve);
// Nearest crossing of the ray origin + s * direction (direction a unit vector) with the polyline,
// s > 0 when forward and s < 0 otherwise. Nothing when no pair of points is hit.
std::optional<Vec2> intersectRay(Vec2 origin, Vec2 direction, const std::vector<Vec2>& polyline, bool forward);

// "Make Corner" / "Make Smooth": inverts point i's corner state and drops the explicit handles that
// face it (its own two, the previous point's after and the next point's before).
void toggleCorner(Curve& curve, int i, bool closed);
// Splits segment i at t: a corner at the linear position on a straight segment, otherwise a smooth
// point by de Casteljau with the neighbours' handles frozen, so the drawn curve keeps its shape.
// False when there is no such segment or memory runs out (the curve is then unchanged).
bool insertPoint(Curve& curve, int i, double t, bool closed);
// Removes point i; the handles that faced the gap are dropped.
void deletePoint(Curve& curve, int i, bool closed);
// The handle drag of the case view: `startCurve` is the curve as the drag began, `position` the
// pointer in plan millimetres. A smooth point's far handle turns with it and keeps its length.
void dragHandle(Curve& curve, const Curve& startCurve, int i, bool after, Vec2 position, bool closed);

}  // namespace rellisk
