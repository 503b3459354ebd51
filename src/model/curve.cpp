#include "model/curve.h"

#include <cstdint>

namespace rellisk {

namespace {

constexpr CurveKindInfo kKinds[] = {
    {CurveKind::soundboardOutline, "soundboard outline", "soundboardOutline", false, true, 16, 16, 3},
    {CurveKind::wrestPlankOutline, "wrest plank outline", "wrestPlankOutline", false, true, 16, 16, 3},
    {CurveKind::nut, "nut curve", "nutCurve", true, false, 128, 128, 2},
    {CurveKind::bridge, "bridge curve", "bridgeCurve", true, false, 128, 128, 2},
    {CurveKind::rail, "jack rail", "railCurve", true, false, 2, 0, -1},
};

}  // namespace

const CurveKindInfo& curveKindInfo(CurveKind kind) {
  int k = static_cast<int>(kind);
  return kKinds[k >= 0 && k < 5 ? k : 0];
}

void limitPoints(Curve& curve, int maxCount) {
  int n = curve.count();
  if (maxCount <= 1 || n <= maxCount) return;
  // Picks from the front of the vector, which never overtake the reads (index k <= source index).
  int64_t span = n - 1, steps = maxCount - 1;
  for (int k = 0; k < maxCount; ++k) {
    int64_t source = (2 * k * span + steps) / (2 * steps);  // round(k * span / steps), halves up
    CurvePoint p = curve.points[static_cast<size_t>(source)];
    dropBefore(p);
    dropAfter(p);
    curve.points[k] = p;
  }
  curve.points.resize(maxCount);
}

bool curvesEqual(const Curve& a, const Curve& b) {
  if (a.isPresent != b.isPresent || a.count() != b.count()) return false;
  for (int i = 0; i < a.count(); ++i) {
    const CurvePoint& p = a.points[i];
    const CurvePoint& q = b.points[i];
    if (p.x != q.x || p.y != q.y || p.isCorner != q.isCorner || p.hasBefore != q.hasBefore ||
        p.hasAfter != q.hasAfter)
      return false;
    if (p.hasBefore && (p.before.x != q.before.x || p.before.y != q.before.y)) return false;
    if (p.hasAfter && (p.after.x != q.after.x || p.after.y != q.after.y)) return false;
  }
  return true;
}

}  // namespace rellisk
