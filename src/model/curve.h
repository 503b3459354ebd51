#pragma once
// The case curves as the document holds them: two closed outlines of the instrument and the nut,
// bridge and jack-rail curves of each register, the table of the five kinds, the point limit of
// loading and the comparison. Millimetres; x along the strings (nut toward bridge), y from bass to
// treble. The geometric operations on curves are in geometry/curve.h. Plain values, any thread.

#include <vector>

#include "model/vec2.h"

namespace rellisk {

struct CurvePoint {
  double x = 0;
  double y = 0;
  bool isCorner = false;
  bool hasBefore = false;
  Vec2 before;  // explicit handle toward the previous point, relative to the point
  bool hasAfter = false;
  Vec2 after;   // explicit handle toward the next point, relative to the point
};

struct Curve {
  bool isPresent = false;  // false: the default layout supplies this curve
  std::vector<CurvePoint> points;
  int count() const { return static_cast<int>(points.size()); }
};

enum class CurveKind { soundboardOutline = 0, wrestPlankOutline = 1, nut = 2, bridge = 3, rail = 4 };

// One row per kind: how it is stored and which edits it allows.
struct CurveKindInfo {
  CurveKind kind;
  const char* name;
  const char* jsonKey;
  bool ownedByRegister;
  bool closed;
  int pointsKeptOnLoad;
  int addAllowedBelow;     // 0: never
  int deleteAllowedAbove;  // -1: never
};
const CurveKindInfo& curveKindInfo(CurveKind kind);

inline Vec2 place(const CurvePoint& p) { return {p.x, p.y}; }
// Drop the explicit handle on one side; its value goes too, so that it cannot come back by accident.
inline void dropBefore(CurvePoint& p) {
  p.hasBefore = false;
  p.before = {};
}
inline void dropAfter(CurvePoint& p) {
  p.hasAfter = false;
  p.after = {};
}

// The reduction on load: more than maxCount (> 1) points become maxCount evenly picked ones, first
// and last kept, positions and corner states kept, handles dropped.
void limitPoints(Curve& curve, int maxCount);
// Exact comparison; handle values that are not in use do not count.
bool curvesEqual(const Curve& a, const Curve& b);

}  // namespace rellisk
