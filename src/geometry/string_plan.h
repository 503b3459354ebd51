#pragma once
// Where the strings lie in the case plan: the default plan position of every string, the drawn
// geometry of each string between its register's curves, and Fit Strings, which reads new speaking
// lengths and jack distances off the nut and bridge curves. Millimetres in the plane of curve.h.
// Pure functions of their arguments; called on the window thread, safe on any.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "geometry/curve.h"
#include "model/document.h"

namespace rellisk {

struct PlannedString {
  int registerIndex = 0;
  const InstrumentString* string = nullptr;  // into the document the plan was built from
  double x = 0;    // the nut end in the default layout
  double y = 0;
  int key = 0;     // 0..127
  int stringIndex = 0;  // of `string` within its register
};

struct RegisterPlan {
  bool hasStrings = false;
  double maxJackDistance = 0;   // the largest jackDistance among its planned strings
  const Register* source = nullptr;
  // Its entries lie together in the plan: entries[firstEntry .. firstEntry + entryCount - 1].
  size_t firstEntry = 0;
  size_t entryCount = 0;
};

// Valid while the document it was built from is neither changed nor moved.
struct StringPlan {
  std::vector<PlannedString> entries;  // per register: other strings first, then the sounding ones
  int registerCount = 0;
  std::vector<RegisterPlan> registers;
  double maxY = 0;                     // largest planned y, 0 without entries
};

struct StringGeometry {
  bool isValid = false;  // false: the register lacks a usable curve, and the ends are the plan position
  Vec2 nut;
  Vec2 jack;
  Vec2 bridge;
};

// The curves a register is drawn and fitted with: the document's, the defaults, or a dragged copy.
struct RegisterCurves {
  Curve nut;
  Curve bridge;
  Curve rail;
};

// Strings without a key or without a positive length are left out. Nothing when memory runs out.
std::optional<StringPlan> buildStringPlan(const Document& document);

// The plan entries of one register, in plan order; none for an index outside the plan.
std::span<const PlannedString> registerEntries(const StringPlan& plan, int registerIndex);

// One record per plan entry, in plan order; `curves` has one record per register. A register is laid
// out only with planned strings, a nut and a bridge curve of at least one point and a rail of exactly
// two. The strings of any other register are not valid and lie at their plan position, along +x: nut
// at (x, y), jack jackDistance and bridge length beyond it, so that they can be drawn and hit-tested
// as they are. Nothing when memory runs out.
std::optional<std::vector<StringGeometry>> stringGeometry(const StringPlan& plan,
                                                          const std::vector<RegisterCurves>& curves);

// The register's strings with lengths, jack distances (and with adjustGauges, gauges) read off its
// curves and tensions recomputed for their pitch; same count and order as the register's strings.
// Nothing when a curve is empty, a ray misses a curve, two strings would cross, a new length, jack
// distance or gauge is not usable, or memory runs out.
std::optional<std::vector<InstrumentString>> fitStrings(const StringPlan& plan,
                                                        const std::vector<StringGeometry>& geometry,
                                                        const std::vector<RegisterCurves>& curves,
                                                        int registerIndex, bool adjustGauges);

// Tension above the tensile limit of the wire over its cross-section.
bool isOverStressLimit(const InstrumentString& string);
// Tension as a share of the largest safe tension; 0 for a wire without a positive diameter.
double stressRatio(const InstrumentString& string);

// Nearest of the usual harpsichord wire gauges from 0.19 to 0.56 mm (the thinner on a tie); outside
// that range the diameter rounded to 0.01 mm.
double snapGauge(double diameter);

}  // namespace rellisk
