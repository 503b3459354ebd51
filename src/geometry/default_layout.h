#pragma once
// The default case drawn from the strings themselves, for every place where the document has no curve
// of its own: nut and bridge curves fitted to the string ends of each register, a straight jack rail
// through its jacks, a soundboard outline 25 mm beyond the bridges and a rectangular wrest plank
// before the nuts. Any thread (the voicing reader and the case view call them): the only shared
// state is the fit cache of curve_fit.h, which has its own lock.
//
// Each function returns a curve with isPresent set; the nut and bridge curves of a register without
// planned strings, its rail when it has none, and any curve when memory runs out are absent.

#include <optional>
#include <vector>

#include "geometry/curve.h"
#include "geometry/string_plan.h"
#include "model/document.h"

namespace rellisk {

Curve defaultNutCurve(const StringPlan& plan, int registerIndex);
Curve defaultBridgeCurve(const StringPlan& plan, int registerIndex);
Curve defaultRail(const StringPlan& plan, int registerIndex);
Curve defaultSoundboardOutline(const StringPlan& plan);
Curve defaultWrestPlankOutline(const StringPlan& plan);

// Closes the open bridge-side run of a soundboard outline along the jack side (also the form in
// which older documents stored it).
Curve closeSoundboardOutline(const StringPlan& plan, const Curve& openCurve);

// After loading: every absent curve of the document gets its default, stored as present so that it is
// saved. A document without planned strings is left as it is. False, with the document unchanged,
// when memory runs out.
bool fillMissingCurves(Document& document);

// The nut, bridge and rail curves each register is drawn and fitted with: its own, or the default in
// place of an absent one. Nothing when memory runs out.
std::optional<std::vector<RegisterCurves>> registerCurvesInUse(const Document& document, const StringPlan& plan);

}  // namespace rellisk
