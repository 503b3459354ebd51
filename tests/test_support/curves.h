#pragma once
// Small curves for the tests of the curve records and of the geometry on them.

#include <initializer_list>

#include "model/curve.h"

namespace rellisk {

inline CurvePoint pt(double x, double y, bool corner = false) {
  CurvePoint p;
  p.x = x;
  p.y = y;
  p.isCorner = corner;
  return p;
}

inline Curve curveOf(std::initializer_list<CurvePoint> points) {
  Curve c;
  c.isPresent = true;
  c.points = points;
  return c;
}

inline Curve square() { return curveOf({pt(0, 0, true), pt(10, 0, true), pt(10, 10, true), pt(0, 10, true)}); }

}  // namespace rellisk
