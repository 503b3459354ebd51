#include "geometry/default_layout.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <span>

#include "geometry/curve_fit.h"

namespace rellisk {

namespace {

// The rail and the outlines reach this far beyond the bass and the treble strings.
constexpr double kMargin = 20;
// The wrest plank starts this far before the nearest nut and ends this far beyond the farthest jack.
constexpr double kWrestPlankBeforeNut = 50;
constexpr double kWrestPlankBeyondJack = 5;
// The soundboard runs this far beyond the bridges and meets the wrest plank side this far beyond the
// farthest jack.
constexpr double kSoundboardBeyondBridge = 25;
constexpr double kSoundboardBeyondJack = 15;

CurvePoint corner(double x, double y) {
  CurvePoint p;
  p.x = x;
  p.y = y;
  p.isCorner = true;
  return p;
}

// The largest maxJackDistance of the registers with strings, 0 when none has strings.
double farthestJack(const StringPlan& plan) {
  double j = 0;
  bool found = false;
  for (const RegisterPlan& r : plan.registers) {
    if (!r.hasStrings) continue;
    j = found ? std::max(j, r.maxJackDistance) : r.maxJackDistance;
    found = true;
  }
  return j;
}

Curve fittedEnds(const StringPlan& plan, int registerIndex, bool bridgeEnds) {
  std::span<const PlannedString> entries = registerEntries(plan, registerIndex);
  if (entries.empty()) return {};
  std::vector<Vec2> points;
  points.reserve(entries.size());
  for (const PlannedString& e : entries) points.push_back({bridgeEnds ? e.x + e.string->length : e.x, e.y});
  std::stable_sort(points.begin(), points.end(), [](Vec2 a, Vec2 b) { return a.y < b.y; });
  FittedCurve fit = fitCurve(points.data(), static_cast<int>(points.size()), FitMode::nutOrBridge);
  return curveFromFit(fit, points.front().y);
}

}  // namespace

Curve defaultNutCurve(const StringPlan& plan, int registerIndex) {
  try {
    return fittedEnds(plan, registerIndex, false);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

Curve defaultBridgeCurve(const StringPlan& plan, int registerIndex) {
  try {
    return fittedEnds(plan, registerIndex, true);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

Curve defaultRail(const StringPlan& plan, int registerIndex) {
  if (registerIndex < 0 || registerIndex >= static_cast<int>(plan.registers.size())) return {};
  const RegisterPlan& r = plan.registers[registerIndex];
  if (!r.hasStrings) return {};
  try {
    Curve rail;
    rail.isPresent = true;
    rail.points = {corner(r.maxJackDistance, -kMargin), corner(r.maxJackDistance, plan.maxY + kMargin)};
    return rail;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

Curve defaultWrestPlankOutline(const StringPlan& plan) {
  double xMin = 0;
  for (size_t k = 0; k < plan.entries.size(); ++k) xMin = k == 0 ? plan.entries[k].x : std::min(xMin, plan.entries[k].x);
  double left = xMin - kWrestPlankBeforeNut;
  double right = farthestJack(plan) + kWrestPlankBeyondJack;
  double bottom = plan.maxY + kMargin;
  try {
    Curve outline;
    outline.isPresent = true;
    outline.points = {corner(left, -kMargin), corner(right, -kMargin), corner(right, bottom), corner(left, bottom)};
    return outline;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

Curve closeSoundboardOutline(const StringPlan& plan, const Curve& openCurve) {
  double side = farthestJack(plan) + kSoundboardBeyondJack;
  double bottom = plan.maxY + kMargin;
  try {
    Curve outline;
    outline.isPresent = true;
    outline.points.reserve(openCurve.points.size() + 3);
    outline.points.push_back(corner(side, -kMargin));
    outline.points.insert(outline.points.end(), openCurve.points.begin(), openCurve.points.end());
    if (!openCurve.points.empty() && std::fabs(openCurve.points.back().y - bottom) > 1e-6)
      outline.points.push_back(corner(openCurve.points.back().x, bottom));
    outline.points.push_back(corner(side, bottom));
    return outline;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

Curve defaultSoundboardOutline(const StringPlan& plan) {
  try {
    // The farthest bridge end of every key, over all registers, the first on a tie.
    const PlannedString* farthest[128] = {};
    for (const PlannedString& e : plan.entries) {
      if (e.key < 0 || e.key >= 128) continue;
      const PlannedString*& far = farthest[e.key];
      if (!far || e.x + e.string->length > far->x + far->string->length) far = &e;
    }
    std::vector<Vec2> bridges;
    for (const PlannedString* far : farthest)
      if (far) bridges.push_back({far->x + far->string->length, far->y});
    std::stable_sort(bridges.begin(), bridges.end(), [](Vec2 a, Vec2 b) { return a.y < b.y; });
    bridges.erase(std::unique(bridges.begin(), bridges.end(),
                              [](Vec2 a, Vec2 b) { return a.x == b.x && a.y == b.y; }),
                  bridges.end());

    // Offset outward, along the normal of the chord over three points on either side.
    int n = static_cast<int>(bridges.size());
    std::vector<Vec2> offset(n);
    for (int k = 0; k < n; ++k) {
      Vec2 a = bridges[std::max(k - 3, 0)], b = bridges[std::min(k + 3, n - 1)];
      double dx = b.x - a.x, dy = b.y - a.y;
      double l = std::max(std::hypot(dx, dy), 1e-9);
      offset[k] = {bridges[k].x + kSoundboardBeyondBridge * dy / l, bridges[k].y - kSoundboardBeyondBridge * dx / l};
    }
    double bottom = plan.maxY + kMargin;
    if (n > 3 && offset.back().y < bottom) {
      Vec2 last = offset.back(), prev = offset[n - 4];
      double x = last.x + (last.x - prev.x) / std::max(last.y - prev.y, 1e-9) * (bottom - last.y);
      offset.push_back({x, bottom});
    }
    FittedCurve fit;
    if (!offset.empty()) fit = fitCurve(offset.data(), static_cast<int>(offset.size()), FitMode::soundboard);
    return closeSoundboardOutline(plan, curveFromFit(fit, -kMargin));
  } catch (const std::bad_alloc&) {
    return {};
  }
}

bool fillMissingCurves(Document& document) {
  std::optional<StringPlan> plan = buildStringPlan(document);
  if (!plan) return false;
  if (plan->entries.empty()) return true;
  try {
    // Everything is built first and stored at the end, so that running out of memory changes nothing.
    Curve soundboard = document.soundboardOutline.isPresent ? Curve{} : defaultSoundboardOutline(*plan);
    Curve wrestPlank = document.wrestPlankOutline.isPresent ? Curve{} : defaultWrestPlankOutline(*plan);
    std::optional<std::vector<RegisterCurves>> curves = registerCurvesInUse(document, *plan);
    if (!curves) return false;
    // A default that is itself absent (a register without planned strings) stays absent, so that the
    // register gets curves once it has strings.
    auto store = [](Curve& target, Curve& value) {
      if (!target.isPresent && value.isPresent) target = std::move(value);
    };
    store(document.soundboardOutline, soundboard);
    store(document.wrestPlankOutline, wrestPlank);
    for (size_t r = 0; r < document.registers.size(); ++r) {
      Register& reg = document.registers[r];
      store(reg.nutCurve, (*curves)[r].nut);
      store(reg.bridgeCurve, (*curves)[r].bridge);
      store(reg.railCurve, (*curves)[r].rail);
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::optional<std::vector<RegisterCurves>> registerCurvesInUse(const Document& document, const StringPlan& plan) {
  try {
    std::vector<RegisterCurves> curves(document.registers.size());
    for (size_t i = 0; i < curves.size(); ++i) {
      const Register& reg = document.registers[i];
      int r = static_cast<int>(i);
      curves[i].nut = reg.nutCurve.isPresent ? reg.nutCurve : defaultNutCurve(plan, r);
      curves[i].bridge = reg.bridgeCurve.isPresent ? reg.bridgeCurve : defaultBridgeCurve(plan, r);
      curves[i].rail = reg.railCurve.isPresent ? reg.railCurve : defaultRail(plan, r);
    }
    return curves;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace rellisk
