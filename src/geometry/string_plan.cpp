#include "geometry/string_plan.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

#include "model/material.h"

namespace rellisk {

namespace {

// Neighbouring semitones lie this far apart across the keyboard, and each register this much further
// toward the treble than the one before it.
constexpr double kSemitoneSpacing = 13.6;
constexpr double kRegisterStagger = 5;

constexpr double kGauges[] = {0.19, 0.21, 0.23, 0.25, 0.27, 0.30, 0.33, 0.36, 0.40, 0.44, 0.48, 0.52, 0.56};

// An edge line of a register: from the nut curve's end point toward the bridge curve's, and where it
// meets the line of the jack rail.
struct Edge {
  Vec2 direction;
  Vec2 jack;
};

Edge edgeLine(const CurvePoint& nut, const CurvePoint& bridge, const Curve& rail) {
  Vec2 n = place(nut);
  Vec2 d = unit(sub(place(bridge), n));
  Vec2 railStart = place(rail.points[0]);
  Vec2 r = sub(place(rail.points[1]), railStart);
  double q = d.x * r.y - d.y * r.x;
  if (std::fabs(q) <= 1e-9) return {d, n};
  double s = ((railStart.x - n.x) * r.y - (railStart.y - n.y) * r.x) / q;
  return {d, add(n, scale(d, s))};
}

struct Segment {
  Vec2 a, b;
};

// Proper crossing: each segment's ends lie clearly on both sides of the other's line. Touching, or an
// end on the other's line, does not count.
bool crosses(const Segment& barrier, const Segment& segment) {
  Vec2 barrierDir = sub(barrier.b, barrier.a);
  Vec2 segmentDir = sub(segment.b, segment.a);
  double tolerance = std::max(length(barrierDir), 1.0) * 1e-6 * std::max(length(segmentDir), 1.0);
  auto opposite = [tolerance](double c1, double c2) {
    return (c1 > tolerance && c2 < -tolerance) || (c1 < -tolerance && c2 > tolerance);
  };
  return opposite(cross(barrierDir, sub(segment.a, barrier.a)), cross(barrierDir, sub(segment.b, barrier.a))) &&
         opposite(cross(segmentDir, sub(barrier.a, segment.a)), cross(segmentDir, sub(barrier.b, segment.a)));
}

}  // namespace

std::optional<StringPlan> buildStringPlan(const Document& document) {
  try {
    StringPlan plan;
    plan.registerCount = static_cast<int>(document.registers.size());
    plan.registers.resize(document.registers.size());
    for (int r = 0; r < plan.registerCount; ++r) {
      const Register& reg = document.registers[r];
      RegisterPlan& info = plan.registers[r];
      info.source = &reg;
      std::vector<bool> sounding = soundingStrings(reg);
      size_t first = plan.entries.size();
      // Two passes so that the sounding strings come later and are drawn on top.
      for (bool pass : {false, true}) {
        for (size_t i = 0; i < reg.strings.size(); ++i) {
          const InstrumentString& s = reg.strings[i];
          int key = stringKey(reg, s);
          if (key < 0 || !(s.length > 0) || bool(sounding[i]) != pass) continue;
          plan.entries.push_back({r, &s, 0, 0, key, static_cast<int>(i)});
        }
      }
      info.firstEntry = first;
      info.entryCount = plan.entries.size() - first;
      for (size_t e = first; e < plan.entries.size(); ++e) {
        double jack = plan.entries[e].string->jackDistance;
        info.maxJackDistance = info.hasStrings ? std::max(info.maxJackDistance, jack) : jack;
        info.hasStrings = true;
      }
    }
    if (plan.entries.empty()) return plan;
    int minKey = 127;
    for (const PlannedString& e : plan.entries) minKey = std::min(minKey, e.key);
    bool firstEntry = true;
    for (PlannedString& e : plan.entries) {
      const InstrumentString& s = *e.string;
      double v = s.hasVerticalOffset ? s.verticalOffset : -kRegisterStagger * e.registerIndex;
      e.y = (e.key - minKey) * kSemitoneSpacing - v;
      e.x = plan.registers[e.registerIndex].maxJackDistance - s.jackDistance + s.offset;
      plan.maxY = firstEntry ? e.y : std::max(plan.maxY, e.y);
      firstEntry = false;
    }
    return plan;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::span<const PlannedString> registerEntries(const StringPlan& plan, int registerIndex) {
  if (registerIndex < 0 || registerIndex >= static_cast<int>(plan.registers.size())) return {};
  const RegisterPlan& r = plan.registers[registerIndex];
  if (r.firstEntry > plan.entries.size() || r.entryCount > plan.entries.size() - r.firstEntry) return {};
  return std::span<const PlannedString>(plan.entries).subspan(r.firstEntry, r.entryCount);
}

std::optional<std::vector<StringGeometry>> stringGeometry(const StringPlan& plan,
                                                          const std::vector<RegisterCurves>& curves) {
  try {
    std::vector<StringGeometry> geometry(plan.entries.size());
    // Every string starts at its plan position; the registers that can be laid out overwrite theirs.
    for (size_t k = 0; k < plan.entries.size(); ++k) {
      const PlannedString& e = plan.entries[k];
      geometry[k].nut = {e.x, e.y};
      geometry[k].jack = {e.x + e.string->jackDistance, e.y};
      geometry[k].bridge = {e.x + e.string->length, e.y};
    }
    for (int r = 0; r < plan.registerCount && r < static_cast<int>(curves.size()); ++r) {
      const RegisterCurves& c = curves[r];
      std::span<const PlannedString> entries = registerEntries(plan, r);
      if (entries.empty() || c.nut.points.empty() || c.bridge.points.empty() || c.rail.count() != 2) continue;
      double yMin = entries.front().y, yMax = entries.front().y;
      for (const PlannedString& e : entries) {
        yMin = std::min(yMin, e.y);
        yMax = std::max(yMax, e.y);
      }
      Edge first = edgeLine(c.nut.points.front(), c.bridge.points.front(), c.rail);
      Edge last = edgeLine(c.nut.points.back(), c.bridge.points.back(), c.rail);
      for (size_t k = 0; k < entries.size(); ++k) {
        const PlannedString& e = entries[k];
        double share = yMax > yMin ? (e.y - yMin) / (yMax - yMin) : 0;
        Vec2 direction = unit(lerp(first.direction, last.direction, share));
        StringGeometry& g = geometry[plan.registers[r].firstEntry + k];
        g.isValid = true;
        g.jack = lerp(first.jack, last.jack, share);
        g.nut = sub(g.jack, scale(direction, e.string->jackDistance));
        g.bridge = add(g.nut, scale(direction, e.string->length));
      }
    }
    return geometry;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

double snapGauge(double diameter) {
  // Gauges are given to 0.01 mm; distances that differ by less than this are a tie of rounding.
  constexpr double kTie = 1e-9;
  if (diameter >= kGauges[0] - kTie && diameter <= std::end(kGauges)[-1] + kTie) {
    double best = kGauges[0];
    for (double g : kGauges)
      if (std::fabs(diameter - g) < std::fabs(diameter - best) - kTie) best = g;
    return best;
  }
  return std::round(diameter * 100) / 100;
}

std::optional<std::vector<InstrumentString>> fitStrings(const StringPlan& plan,
                                                        const std::vector<StringGeometry>& geometry,
                                                        const std::vector<RegisterCurves>& curves,
                                                        int registerIndex, bool adjustGauges) {
  if (registerIndex < 0 || registerIndex >= plan.registerCount || registerIndex >= static_cast<int>(curves.size()) ||
      geometry.size() != plan.entries.size())
    return std::nullopt;
  const RegisterCurves& c = curves[registerIndex];
  const Register* reg = plan.registers[registerIndex].source;
  if (c.nut.points.empty() || c.bridge.points.empty() || !reg) return std::nullopt;
  try {
    std::optional<std::vector<Vec2>> nutLine = samplePolyline(c.nut);
    std::optional<std::vector<Vec2>> bridgeLine = samplePolyline(c.bridge);
    if (!nutLine || !bridgeLine) return std::nullopt;
    std::vector<InstrumentString> strings = reg->strings;

    // The geometry of each of the register's strings, when it has one.
    std::vector<const StringGeometry*> drawn(strings.size(), nullptr);
    std::span<const PlannedString> entries = registerEntries(plan, registerIndex);
    for (size_t k = 0; k < entries.size(); ++k) {
      const PlannedString& e = entries[k];
      const StringGeometry& g = geometry[plan.registers[registerIndex].firstEntry + k];
      if (g.isValid && e.stringIndex >= 0 && e.stringIndex < static_cast<int>(strings.size()))
        drawn[e.stringIndex] = &g;
    }

    std::vector<Segment> barriers{{place(c.nut.points.front()), place(c.bridge.points.front())},
                                  {place(c.nut.points.back()), place(c.bridge.points.back())}};
    for (size_t i = 0; i < strings.size(); ++i) {
      InstrumentString& s = strings[i];
      if (s.isLocked || !drawn[i]) continue;
      const StringGeometry& g = *drawn[i];
      Vec2 direction = unit(sub(g.bridge, g.nut));
      std::optional<Vec2> nutHit = intersectRay(g.jack, direction, *nutLine, false);
      std::optional<Vec2> bridgeHit = intersectRay(g.jack, direction, *bridgeLine, true);
      if (!nutHit || !bridgeHit) return std::nullopt;
      Segment fitted{*nutHit, *bridgeHit};
      for (const Segment& barrier : barriers)
        if (crosses(barrier, fitted)) return std::nullopt;
      barriers.push_back(fitted);

      double newLength = std::round(length(sub(*bridgeHit, *nutHit)));
      double newJack = std::round(length(sub(g.jack, *nutHit)));
      double diameter = s.diameter;
      if (adjustGauges && s.length > 0) {
        if (!(newLength > 0)) return std::nullopt;
        // A longer string gets a thinner wire: length times gauge stays as it was.
        diameter = snapGauge(s.diameter * s.length / newLength);
      }
      if (!(newJack > 0) || !(newLength > newJack) || !(diameter > 0)) return std::nullopt;
      if (s.frequency > 0) s.tension = tensionForFrequency(s.frequency, newLength, diameter, s.material);
      s.length = newLength;
      s.jackDistance = newJack;
      s.diameter = diameter;
    }
    return strings;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

bool isOverStressLimit(const InstrumentString& string) {
  return string.diameter > 0 && string.tension > maxTension(string.material, string.diameter);
}

double stressRatio(const InstrumentString& string) {
  return string.diameter > 0 ? string.tension / maxTension(string.material, string.diameter) : 0;
}

}  // namespace rellisk
