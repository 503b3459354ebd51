#include "geometry/curve.h"

#include <cmath>
#include <new>

namespace rellisk {

namespace {

// Samples per segment of the polyline used for ray intersections.
constexpr int kSamplesPerSegment = 32;

bool inRange(const Curve& curve, int i) { return i >= 0 && i < curve.count(); }

// The four Bezier points of segment i, whose end point j exists.
struct Bezier {
  Vec2 b0, b1, b2, b3;
};
Bezier bezier(const Curve& curve, int i, int j, bool closed) {
  return {place(curve.points[i]), controlPoint(curve, i, true, closed), controlPoint(curve, j, false, closed),
          place(curve.points[j])};
}

Vec2 evaluateBezier(const Bezier& b, double t) {
  double s = 1 - t;
  double w0 = s * s * s, w1 = 3 * s * s * t, w2 = 3 * s * t * t, w3 = t * t * t;
  return {w0 * b.b0.x + w1 * b.b1.x + w2 * b.b2.x + w3 * b.b3.x, w0 * b.b0.y + w1 * b.b1.y + w2 * b.b2.y + w3 * b.b3.y};
}

}  // namespace

bool canAddPoint(CurveKind kind, int count) { return count < curveKindInfo(kind).addAllowedBelow; }

bool canDeletePoint(CurveKind kind, int count) {
  const CurveKindInfo& info = curveKindInfo(kind);
  return info.deleteAllowedAbove >= 0 && count > info.deleteAllowedAbove;
}

bool isClosedKind(CurveKind kind) { return curveKindInfo(kind).closed; }

int neighbourIndex(const Curve& curve, int i, bool forward, bool closed) {
  int n = curve.count();
  if (!inRange(curve, i)) return -1;
  int j = forward ? i + 1 : i - 1;
  if (j >= 0 && j < n) return j;
  if (closed && n >= 2) return (j + n) % n;
  return -1;
}

int segmentCount(const Curve& curve, bool closed) {
  int n = curve.count();
  if (closed) return n;
  return n < 2 ? 0 : n - 1;
}

bool isStraightSegment(const Curve& curve, int i, bool closed) {
  if (!inRange(curve, i)) return true;
  int j = neighbourIndex(curve, i, true, closed);
  if (j < 0) return true;
  const CurvePoint& a = curve.points[i];
  const CurvePoint& b = curve.points[j];
  return a.isCorner && b.isCorner && !a.hasAfter && !b.hasBefore;
}

Vec2 controlPoint(const Curve& curve, int i, bool after, bool closed) {
  if (!inRange(curve, i)) return {};
  const CurvePoint& p = curve.points[i];
  Vec2 pos = place(p);
  if (after && p.hasAfter) return add(pos, p.after);
  if (!after && p.hasBefore) return add(pos, p.before);
  int e = neighbourIndex(curve, i, after, closed);
  if (e < 0) return pos;
  int prev = neighbourIndex(curve, i, false, closed);
  int next = neighbourIndex(curve, i, true, closed);
  if (!p.isCorner && prev >= 0 && next >= 0) {
    Vec2 tangent = scale(sub(place(curve.points[next]), place(curve.points[prev])), 1.0 / 6);
    return after ? add(pos, tangent) : sub(pos, tangent);
  }
  return add(pos, scale(sub(place(curve.points[e]), pos), 1.0 / 3));
}

bool isCurvedSide(const Curve& curve, int i, bool after, bool closed) {
  int segment = after ? i : neighbourIndex(curve, i, false, closed);
  if (segment < 0 || !inRange(curve, i)) return false;
  return !isStraightSegment(curve, segment, closed);
}

Vec2 evaluateSegment(const Curve& curve, int i, double t, bool closed) {
  if (!inRange(curve, i)) return {};
  int j = neighbourIndex(curve, i, true, closed);
  if (j < 0) return place(curve.points[i]);
  if (isStraightSegment(curve, i, closed)) return lerp(place(curve.points[i]), place(curve.points[j]), t);
  return evaluateBezier(bezier(curve, i, j, closed), t);
}

std::optional<std::vector<Vec2>> samplePolyline(const Curve& curve) {
  try {
    std::vector<Vec2> out;
    int n = curve.count();
    if (n == 0) return out;
    if (n == 1) {
      out.push_back(place(curve.points[0]));
      return out;
    }
    out.reserve(static_cast<size_t>(n - 1) * kSamplesPerSegment + 3);
    out.push_back({});  // the first extension, set once the first sample is known
    out.push_back(place(curve.points[0]));
    for (int i = 0; i + 1 < n; ++i)
      for (int k = 1; k <= kSamplesPerSegment; ++k)
        out.push_back(evaluateSegment(curve, i, static_cast<double>(k) / kSamplesPerSegment, false));
    size_t last = out.size() - 1;
    out[0] = add(out[1], unit(sub(out[1], out[2])));
    out.push_back(add(out[last], unit(sub(out[last], out[last - 1]))));
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<Vec2> intersectRay(Vec2 origin, Vec2 direction, const std::vector<Vec2>& polyline, bool forward) {
  std::optional<Vec2> best;
  double bestDistance = 0;
  for (size_t k = 0; k + 1 < polyline.size(); ++k) {
    Vec2 a = polyline[k], b = polyline[k + 1];
    double q = (b.y - a.y) * direction.x - (b.x - a.x) * direction.y;
    if (std::fabs(q) <= 1e-12) continue;
    double r = ((a.x - origin.x) * direction.y - (a.y - origin.y) * direction.x) / q;
    if (!(r >= 0 && r <= 1)) continue;
    double s = ((b.y - a.y) * (a.x - origin.x) - (b.x - a.x) * (a.y - origin.y)) / q;
    if (forward ? !(s > 0) : !(s < 0)) continue;
    if (!best || std::fabs(s) < bestDistance) {
      bestDistance = std::fabs(s);
      best = add(origin, scale(direction, s));
    }
  }
  return best;
}

void toggleCorner(Curve& curve, int i, bool closed) {
  if (!inRange(curve, i)) return;
  CurvePoint& p = curve.points[i];
  p.isCorner = !p.isCorner;
  dropBefore(p);
  dropAfter(p);
  int prev = neighbourIndex(curve, i, false, closed);
  int next = neighbourIndex(curve, i, true, closed);
  if (prev >= 0) dropAfter(curve.points[prev]);
  if (next >= 0) dropBefore(curve.points[next]);
}

bool insertPoint(Curve& curve, int i, double t, bool closed) {
  if (i < 0 || i >= segmentCount(curve, closed)) return false;
  try {
    curve.points.reserve(curve.points.size() + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  int j = neighbourIndex(curve, i, true, closed);
  auto at = curve.points.begin() + i + 1;
  if (isStraightSegment(curve, i, closed)) {
    CurvePoint corner;
    Vec2 p = evaluateSegment(curve, i, t, closed);
    corner.x = p.x;
    corner.y = p.y;
    corner.isCorner = true;
    curve.points.insert(at, corner);
    return true;
  }
  Bezier b = bezier(curve, i, j, closed);
  // Freeze the outer handles that are computed from the neighbours, which are about to change.
  CurvePoint& pi = curve.points[i];
  if (!pi.isCorner && neighbourIndex(curve, i, false, closed) >= 0 && !pi.hasBefore) {
    pi.before = sub(controlPoint(curve, i, false, closed), place(pi));
    pi.hasBefore = true;
  }
  CurvePoint& pj = curve.points[j];
  if (!pj.isCorner && neighbourIndex(curve, j, true, closed) >= 0 && !pj.hasAfter) {
    pj.after = sub(controlPoint(curve, j, true, closed), place(pj));
    pj.hasAfter = true;
  }
  Vec2 q0 = lerp(b.b0, b.b1, t), q1 = lerp(b.b1, b.b2, t), q2 = lerp(b.b2, b.b3, t);
  Vec2 r0 = lerp(q0, q1, t), r1 = lerp(q1, q2, t);
  Vec2 s = lerp(r0, r1, t);
  pi.hasAfter = true;
  pi.after = sub(q0, b.b0);
  pj.hasBefore = true;
  pj.before = sub(q2, b.b3);
  CurvePoint split;
  split.x = s.x;
  split.y = s.y;
  split.isCorner = false;
  split.hasBefore = true;
  split.before = sub(r0, s);
  split.hasAfter = true;
  split.after = sub(r1, s);
  curve.points.insert(at, split);  // after the last point when a closed curve's last segment is split
  return true;
}

void deletePoint(Curve& curve, int i, bool closed) {
  if (!inRange(curve, i)) return;
  curve.points.erase(curve.points.begin() + i);
  int n = curve.count();
  if (n == 0) return;
  int prev = i > 0 ? i - 1 : (closed ? n - 1 : -1);
  int next = i < n ? i : (closed ? 0 : -1);
  if (prev >= 0) dropAfter(curve.points[prev]);
  if (next >= 0) dropBefore(curve.points[next]);
}

void dragHandle(Curve& curve, const Curve& startCurve, int i, bool after, Vec2 position, bool closed) {
  if (!inRange(curve, i) || !inRange(startCurve, i)) return;
  const CurvePoint& start = startCurve.points[i];
  Vec2 origin{start.x, start.y};
  Vec2 handle = sub(position, origin);
  CurvePoint& p = curve.points[i];
  if (after) {
    p.hasAfter = true;
    p.after = handle;
  } else {
    p.hasBefore = true;
    p.before = handle;
  }
  if (start.isCorner || !isCurvedSide(startCurve, i, !after, closed)) return;
  double handleLength = length(handle);
  if (handleLength == 0) return;
  double farLength = length(sub(controlPoint(startCurve, i, !after, closed), origin));
  Vec2 far = scale(handle, -farLength / handleLength);
  if (after) {
    p.hasBefore = true;
    p.before = far;
  } else {
    p.hasAfter = true;
    p.after = far;
  }
}

}  // namespace rellisk
