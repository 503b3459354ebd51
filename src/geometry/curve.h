#pragma once
// Curves of the case plan: two closed outlines of the instrument and the nut, bridge and jack-rail
// curves of each register. Millimetres; x along the strings (nut toward bridge), y from bass to treble.
// Plain values, any thread.

#include <vector>

namespace rellisk {

struct Vec2 {
  double x = 0;
  double y = 0;
};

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

struct CurveId {
  CurveKind kind = CurveKind::soundboardOutline;
  int registerIndex = -1;  // for the three register kinds
};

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

}  // namespace rellisk
