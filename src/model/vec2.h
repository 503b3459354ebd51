#pragma once
// A point or a displacement in the case plan (millimetres), with the little arithmetic on it that the
// curve operations, the string plan and the curve fits share. Plain values, any thread.

#include <cmath>

namespace rellisk {

struct Vec2 {
  double x = 0;
  double y = 0;
};

inline Vec2 add(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 sub(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 scale(Vec2 a, double k) { return {a.x * k, a.y * k}; }
inline Vec2 lerp(Vec2 a, Vec2 b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
inline double cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
inline double length(Vec2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }
// Through hypot, which does not overflow for far-flung points.
inline double distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }
// The direction of a, a length below 1e-9 counting as 1e-9 (so that a zero vector stays zero).
inline Vec2 unit(Vec2 a) {
  double l = length(a);
  return scale(a, 1 / (l < 1e-9 ? 1e-9 : l));
}

}  // namespace rellisk
