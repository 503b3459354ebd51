/*
 * Turns mouse input and commands on the case view into selection, panning, zooming and edits of
 * the document's curves, strings and reference image. A left press only records its position;
 * moving far enough in edit mode chooses a drag, which changes working values in the view alone.
 * Release or loss of capture then writes a curve or image drag to the document, while a release
 * without a drag counts as a click. Edits of the document call beginUndoStep before the first
 * write and documentChanged after the last, so each makes one undo step. Hit tests measure in
 * client units scaled by dpi, so their reach on screen does not depend on the zoom.
 */
#include "ui/case_edit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/default_layout.h"
#include "settings/settings.h"
#include "ui/document_state.h"
#include "ui/program.h"
#include "ui/selection.h"

namespace rellisk {

namespace {

double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }

// A returned layout also proves that the document exists, which lets callers use
// program.state.document without testing it again.
std::optional<CaseLayout> layoutOf(const Program& program, const CaseViewState& view, const CaseViewEnv& env) {
  if (!program.state.document) return std::nullopt;
  return buildCaseLayout(*program.state.document, view, env);
}

// Stores an edited curve when it differs from the document's: one undo step, the curve then held.
bool storeCurve(Program& program, CurveId id, Curve curve) {
  Curve* target = program.state.document ? documentCurve(*program.state.document, id) : nullptr;
  if (!target) return false;
  // The curve may come from the layout while the document holds none of its own; marking it
  // present makes the document's copy count from now on.
  curve.isPresent = true;
  // Leaving before beginUndoStep keeps an edit that changed nothing out of the undo history.
  if (curvesEqual(*target, curve)) return false;
  beginUndoStep(program, 0);
  *target = std::move(curve);
  documentChanged(program, kChangeFields);
  return true;
}

// Selecting a point always deselects the image. deleteCasePoint looks at the image first, so a
// flag left set would make it remove the image instead of the point.
void selectPoint(CaseViewState& view, CurveId id, int index) {
  view.pointSelected = true;
  view.selectedCurve = id;
  view.selectedPoint = index;
  view.imageSelected = false;
}

bool insideImage(const CaseLayout& layout, Vec2 client) {
  Vec2 p = clientToPlan(layout, client);
  return layout.hasImage && p.x >= layout.image.left && p.x <= layout.image.right && p.y >= layout.image.top &&
         p.y <= layout.image.bottom;
}

bool nearImageCorner(const CaseLayout& layout, const CaseViewEnv& env, Vec2 client) {
  return layout.hasImage &&
         distance(client, planToClient(layout, {layout.image.right, layout.image.bottom})) <= 8 * env.dpi;
}

// The id must name a curve of this layout, since the lookup is dereferenced untested; both callers
// pass one that a hit test has just found. dragStart stays as it was for the whole drag, while
// dragCurve is the working copy that endDrag stores.
void startCurveDrag(CaseViewState& view, const CaseLayout& layout, DragKind kind, CurveId id, int index, bool after) {
  view.dragKind = kind;
  view.dragId = id;
  view.dragPoint = index;
  view.dragAfter = after;
  view.dragStart = *layoutCurve(layout, id);
  view.dragCurve = view.dragStart;
}

// The one choice of drag, made from the press position once the pointer has moved far enough.
void chooseDrag(CaseViewState& view, const CaseLayout& layout, const CaseViewEnv& env) {
  // The handles of the selected point come before all points, so a handle lying over another point
  // can still be grabbed.
  if (std::optional<bool> after = hitHandle(layout, view, env, view.press)) {
    startCurveDrag(view, layout, DragKind::handle, view.selectedCurve, view.selectedPoint, *after);
  } else if (std::optional<PointHit> point = hitPoint(layout, env, view.press)) {
    selectPoint(view, point->id, point->index);
    startCurveDrag(view, layout, DragKind::point, point->id, point->index, false);
  } else if (view.imageSelected && layout.hasImage && (nearImageCorner(layout, env, view.press) || insideImage(layout, view.press))) {
    view.dragKind = nearImageCorner(layout, env, view.press) ? DragKind::imageResize : DragKind::imageMove;
    view.imageStart = layout.image;
    // All three values are filled for a move and a resize alike, because endDrag compares and
    // writes all three whichever of them the drag changed.
    view.imageX = layout.image.left;
    view.imageY = layout.image.top;
    view.imageWidth = layout.image.width();
  } else {
    view.dragKind = DragKind::pan;
    view.panStartX = view.panX;
    view.panStartY = view.panY;
  }
}

// Works out each position from the state at the start of the drag and the present pointer, never
// from the previous move, so rounding does not build up and a skipped move does no harm.
void followPointer(CaseViewState& view, const CaseLayout& layout, const CaseViewEnv& env, Vec2 client) {
  Vec2 plan = clientToPlan(layout, client);
  bool closed = isClosedKind(view.dragId.kind);
  switch (view.dragKind) {
    case DragKind::point: {
      view.dragCurve = view.dragStart;
      if (view.dragPoint < 0 || view.dragPoint >= view.dragCurve.count()) return;
      double step = snapStep(layout.scale, env.dpi);
      CurvePoint& p = view.dragCurve.points[static_cast<size_t>(view.dragPoint)];
      // The point goes to the grid place nearest the pointer, not to its old place plus the
      // pointer's travel. With a step of 10, a plan position of 1234 gives 1230.
      p.x = std::round(plan.x / step) * step;
      p.y = std::round(plan.y / step) * step;
      return;
    }
    case DragKind::handle:
      view.dragCurve = view.dragStart;
      dragHandle(view.dragCurve, view.dragStart, view.dragPoint, view.dragAfter, plan, closed);
      return;
    case DragKind::pan:
      // Pan is held in client units, so the pointer's travel is added as it is; the image's
      // position below is in plan units and needs the division by the scale.
      view.panX = view.panStartX + (client.x - view.press.x);
      view.panY = view.panStartY + (client.y - view.press.y);
      return;
    case DragKind::imageMove:
      view.imageX = view.imageStart.left + (client.x - view.press.x) / layout.scale;
      view.imageY = view.imageStart.top + (client.y - view.press.y) / layout.scale;
      return;
    case DragKind::imageResize:
      // The left edge stays where chooseDrag read it, and the width stops at 10, so dragging the
      // corner past the left edge cannot turn the image inside out.
      view.imageWidth = std::max(plan.x - view.imageX, 10.0);
      return;
    case DragKind::none:
      return;
  }
}

// The release of a drag: only now is the document written.
void endDrag(Program& program, CaseViewState& view) {
  // The kind is kept aside because the view goes back to idle first; every way out below, the
  // early return included, then leaves no drag behind. A pan matches neither branch and writes
  // nothing.
  DragKind kind = view.dragKind;
  view.dragKind = DragKind::none;
  view.buttonDown = false;
  if (kind == DragKind::point || kind == DragKind::handle) {
    storeCurve(program, view.dragId, view.dragCurve);
  } else if ((kind == DragKind::imageMove || kind == DragKind::imageResize) && program.state.document) {
    Document& doc = *program.state.document;
    if (doc.x == view.imageX && doc.y == view.imageY && doc.width == view.imageWidth) return;
    beginUndoStep(program, 0);
    doc.x = view.imageX;
    doc.y = view.imageY;
    doc.width = view.imageWidth;
    documentChanged(program, kChangeFields);
  }
}

// In edit mode a point wins over the image, and the image over a string. A click that meets
// neither point nor image clears both selections and still goes on to try the strings, which is
// all that a click does outside edit mode.
void click(Program& program, CaseViewState& view, const CaseLayout& layout, const CaseViewEnv& env, Vec2 client) {
  if (view.editMode) {
    if (std::optional<PointHit> point = hitPoint(layout, env, client)) {
      selectPoint(view, point->id, point->index);
      return;
    }
    if (insideImage(layout, client)) {
      view.imageSelected = true;
      view.pointSelected = false;
      return;
    }
    view.pointSelected = false;
    view.imageSelected = false;
  }
  std::optional<size_t> entry = hitString(layout, env, client);
  if (!entry) return;
  const PlannedString& planned = layout.plan.entries[*entry];
  // Copied before the selection changes, so that the calls below need nothing from the planned
  // entry's string pointer. The register is picked first, as pickString is given only the string's
  // id.
  Uuid id = planned.string->id;
  if (program.selection.reg != planned.registerIndex) pickRegister(program, planned.registerIndex);
  pickString(program, true, id);
}

// Dragging and the wheel change pan and zoom only in edit mode, so resetting them here brings the
// view outside it back to zoom 1 without an offset.
void leaveEditMode(CaseViewState& view) {
  view.editMode = false;
  view.frozenBounds = false;
  view.pointSelected = false;
  view.imageSelected = false;
  view.zoom = 1;
  view.panX = 0;
  view.panY = 0;
}

// Takes the rectangle of a layout built before the mode changed. Callers enter only from outside
// edit mode, so bounds that are already frozen are not replaced.
void enterEditMode(CaseViewState& view, const CaseLayout& layout) {
  view.editMode = true;
  view.frozenBounds = true;
  view.frozen = layout.rect;
}

// u8string gives UTF-8 whatever the platform's narrow encoding is, which path.string() would not
// on Windows. Its char8_t elements are copied one by one into chars, with the bytes unchanged.
std::string utf8Path(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

// Finds the nearest point within 8 · dpi. The limit itself still counts while nothing has been
// found; after that only a strictly nearer point replaces the best, so of equally near points the
// first in the order of editableCurves wins.
std::optional<PointHit> hitPoint(const CaseLayout& layout, const CaseViewEnv& env, Vec2 client) {
  std::optional<PointHit> best;
  double bestDistance = 8 * env.dpi;
  for (const EditableCurve& editable : editableCurves(layout, env)) {
    for (int i = 0; i < editable.curve->count(); ++i) {
      double d = distance(client, planToClient(layout, place(editable.curve->points[static_cast<size_t>(i)])));
      if (d < bestDistance || (!best && d <= bestDistance)) {
        best = PointHit{editable.id, i};
        bestDistance = d;
      }
    }
  }
  return best;
}

// The value tells the side, false for the handle before the point and true for the one after it,
// so callers must test whether there is a value and not the bool. When both are in reach, the one
// before wins.
std::optional<bool> hitHandle(const CaseLayout& layout, const CaseViewState& view, const CaseViewEnv& env, Vec2 client) {
  if (!view.pointSelected) return std::nullopt;
  const Curve* curve = layoutCurve(layout, view.selectedCurve);
  if (!curve || view.selectedPoint < 0 || view.selectedPoint >= curve->count()) return std::nullopt;
  bool closed = isClosedKind(view.selectedCurve.kind);
  for (bool after : {false, true}) {
    // A straight side has no handle to grab.
    if (!isCurvedSide(*curve, view.selectedPoint, after, closed)) continue;
    Vec2 handle = planToClient(layout, controlPoint(*curve, view.selectedPoint, after, closed));
    if (distance(client, handle) <= 8 * env.dpi) return after;
  }
  return std::nullopt;
}

// Measures from the pointer to each string's line on screen: s is the distance along the string
// from the nut, d the distance across it. For a string from (0, 0) to (100, 0) and a pointer at
// (50, 5), s is 50 and d is 5.
std::optional<size_t> hitString(const CaseLayout& layout, const CaseViewEnv& env, Vec2 client) {
  std::optional<size_t> best;
  double bestDistance = 8 * env.dpi;
  for (size_t e = 0; e < layout.geometry.size(); ++e) {
    Vec2 a = planToClient(layout, layout.geometry[e].nut);
    Vec2 b = planToClient(layout, layout.geometry[e].bridge);
    double span = distance(a, b);
    // Nut and bridge that fall on one spot give no direction; an arbitrary unit vector avoids
    // dividing by zero and keeps the string clickable around that spot.
    Vec2 along = span > 1e-9 ? scale(sub(b, a), 1 / span) : Vec2{1, 0};
    Vec2 offset = sub(client, a);
    double s = dot(offset, along);
    if (s < -10 * env.dpi || s > span + 10 * env.dpi) continue;
    double d = std::abs(cross(along, offset));
    // Because of the <=, the later of two equally near strings wins, the reverse of hitPoint.
    if (d < 8 * env.dpi && (!best || d <= bestDistance)) {
      best = e;
      bestDistance = d;
    }
  }
  return best;
}

// Picks the finest step that covers more than 3 · dpi on screen. At scale 0.5 and dpi 1, a step of
// 1 covers 0.5 and is too fine, while 10 covers 5 and is taken. When even 1000 covers too little,
// it is used all the same.
double snapStep(double scale, double dpi) {
  for (double step : {1.0, 10.0, 100.0, 1000.0}) {
    if (step * scale > 3 * dpi) return step;
  }
  return 1000;
}

// Lets base · zoom reach 6 · dpi: a base of 0.5 at dpi 1 allows a zoom of 12. A base already above
// that, such as 8, would give 0.75, and the floor of 1 keeps the fitted zoom allowed.
double maxCaseZoom(double base, double dpi) { return std::max(6 * dpi / base, 1.0); }

void pressLeft(CaseViewState& view, Vec2 client) {
  view.buttonDown = true;
  view.press = client;
  view.dragKind = DragKind::none;
}

bool moveMouse(Program& program, CaseViewState& view, const CaseViewEnv& env, Vec2 client) {
  if (!view.buttonDown) return false;
  std::optional<CaseLayout> layout = layoutOf(program, view, env);
  if (!layout) return false;
  if (view.dragKind == DragKind::none) {
    // Applies only until a drag is chosen, so a drag goes on when the pointer comes back near the
    // press. Outside edit mode no drag starts, and the release is a click however far the pointer
    // went.
    if (distance(client, view.press) < 3 * env.dpi || !view.editMode) return false;
    chooseDrag(view, *layout, env);
  }
  followPointer(view, *layout, env, client);
  return true;
}

bool releaseLeft(Program& program, CaseViewState& view, const CaseViewEnv& env, Vec2 client) {
  if (!view.buttonDown) return false;
  if (view.dragKind != DragKind::none) {
    // The release position is not used: the document gets what the last move left in the view.
    endDrag(program, view);
    return true;
  }
  // Cleared before the layout is built, so that a failure there does not leave the button held.
  view.buttonDown = false;
  std::optional<CaseLayout> layout = layoutOf(program, view, env);
  if (!layout) return false;
  click(program, view, *layout, env, client);
  return true;
}

// Ends a drag as a release does, keeping its result rather than cancelling it, but makes no click
// when there was no drag. After a normal release the button is already up, and this does nothing.
bool loseCapture(Program& program, CaseViewState& view, const CaseViewEnv&) {
  if (!view.buttonDown) return false;
  if (view.dragKind != DragKind::none) {
    endDrag(program, view);
    return true;
  }
  view.buttonDown = false;
  return false;
}

bool pressRight(Program& program, CaseViewState& view, const CaseViewEnv& env, Vec2 client) {
  if (!view.editMode) return false;
  std::optional<CaseLayout> layout = layoutOf(program, view, env);
  if (!layout) return false;
  if (std::optional<PointHit> point = hitPoint(*layout, env, client)) {
    // Stops here rather than going on to the segments, so a right press on a rail's point never
    // adds a point to another curve beneath it.
    if (point->id.kind == CurveKind::rail) return false;
    Curve curve = *layoutCurve(*layout, point->id);
    toggleCorner(curve, point->index, isClosedKind(point->id.kind));
    storeCurve(program, point->id, std::move(curve));
    selectPoint(view, point->id, point->index);
    return true;
  }
  for (const EditableCurve& editable : editableCurves(*layout, env)) {
    const Curve& curve = *editable.curve;
    CurveKind kind = editable.id.kind;
    if (kind == CurveKind::rail || !canAddPoint(kind, curve.count())) continue;
    bool closed = isClosedKind(kind);
    int bestSegment = -1;
    double bestT = 0;
    // The reach starts afresh for each curve, so the first curve in order with a segment close
    // enough takes the new point, even when a later curve is nearer.
    double bestDistance = 8 * env.dpi;
    for (int i = 0; i < segmentCount(curve, closed); ++i) {
      // Samples each segment at t = 0.01 to 0.99. The ends are left out because a point added
      // there would fall on an existing one.
      for (int k = 1; k <= 99; ++k) {
        double d = distance(client, planToClient(*layout, evaluateSegment(curve, i, k / 100.0, closed)));
        if (d < bestDistance || (bestSegment < 0 && d <= bestDistance)) {
          bestSegment = i;
          bestT = k / 100.0;
          bestDistance = d;
        }
      }
    }
    if (bestSegment < 0) continue;
    Curve edited = curve;
    if (!insertPoint(edited, bestSegment, bestT, closed)) return false;
    CurveId id = editable.id;
    storeCurve(program, id, std::move(edited));
    // The new point follows the one that starts its segment: splitting segment 2 gives point 3.
    selectPoint(view, id, bestSegment + 1);
    return true;
  }
  return false;
}

bool turnWheel(Program& program, CaseViewState& view, const CaseViewEnv& env, Vec2 client, int delta, bool shift,
               bool horizontal) {
  if (!view.editMode) return false;
  std::optional<CaseLayout> layout = layoutOf(program, view, env);
  if (!layout) return false;
  // Windows reports 120 for one wheel notch; finer wheels send less, which gives fractions of a
  // notch.
  double notches = delta / 120.0;
  if (horizontal) {
    view.panX -= 40 * env.dpi * notches;
  } else if (shift) {
    view.panX += 40 * env.dpi * notches;
  } else {
    double old = view.zoom;
    double zoom = std::clamp(old * std::pow(1.15, notches), kMinCaseZoom, maxCaseZoom(layout->base, env.dpi));
    // Stretches the distance from the pan offset to the pointer by the same factor as the zoom,
    // which keeps the spot under the pointer in place. With the pointer at 200, a pan of 100 and a
    // zoom going from 1 to 1.15, the pan becomes 85. The factor comes from the clamped zoom, so
    // turning on at a limit does not shift the view.
    view.panX = client.x - (client.x - view.panX) * zoom / old;
    view.panY = client.y - (client.y - view.panY) * zoom / old;
    view.zoom = zoom;
  }
  return true;
}

// Brings the view back in line with a document that may have changed beneath it, dropping a
// selection or curve drag that no longer fits.
void checkCaseView(Program& program, CaseViewState& view, const CaseViewEnv& env) {
  if (!program.state.document) {
    leaveEditMode(view);
    view.buttonDown = false;
    view.dragKind = DragKind::none;
    return;
  }
  const Document& doc = *program.state.document;
  if (view.imageSelected && !doc.hasReferenceImage) view.imageSelected = false;
  CaseViewState plain = view;
  plain.buttonDown = false;  // the curves as the document has them, without a drag's working copy
  std::optional<CaseLayout> layout = buildCaseLayout(doc, plain, env);
  if (!layout) return;
  if (view.pointSelected) {
    const Curve* curve = layoutCurve(*layout, view.selectedCurve);
    // A curve owned by a register keeps its selection only while that register is the selected
    // one.
    bool otherRegister = curveKindInfo(view.selectedCurve.kind).ownedByRegister &&
                         view.selectedCurve.registerIndex != env.selection.reg;
    if (!curve || otherRegister || view.selectedPoint < 0 || view.selectedPoint >= curve->count()) {
      view.pointSelected = false;
    }
  }
  if (view.buttonDown && (view.dragKind == DragKind::point || view.dragKind == DragKind::handle)) {
    const Curve* curve = layoutCurve(*layout, view.dragId);
    // The drag's working copy grew from dragStart. If the document's curve has changed since,
    // storing the copy would overwrite that change, so the drag is given up unwritten; the button
    // is cleared too, so that the coming release is not taken for a click.
    if (!curve || !curvesEqual(*curve, view.dragStart)) {
      view.dragKind = DragKind::none;
      view.buttonDown = false;
    }
  }
}

bool toggleEditCurves(Program& program, CaseViewState& view, const CaseViewEnv& env) {
  if (view.editMode) {
    leaveEditMode(view);
    return true;
  }
  // Entering needs a layout to take the bounds from; leaving, above, works without one.
  std::optional<CaseLayout> layout = layoutOf(program, view, env);
  if (!layout) return false;
  enterEditMode(view, *layout);
  return true;
}

bool fitCaseView(CaseViewState& view) {
  view.zoom = 1;
  view.panX = 0;
  view.panY = 0;
  return true;
}

bool layOutAgain(Program& program, CaseViewState& view, const CaseViewEnv& env) {
  if (!program.state.document) return false;
  Document& doc = *program.state.document;
  std::optional<StringPlan> plan = buildStringPlan(doc);
  if (!plan) return false;
  // Every default is worked out from the plan before the first curve is replaced, so none of them
  // depends on a half-changed document.
  Curve soundboard = defaultSoundboardOutline(*plan);
  Curve wrestPlank = defaultWrestPlankOutline(*plan);
  int reg = env.selection.reg;
  bool registerSelected = reg >= 0 && static_cast<size_t>(reg) < doc.registers.size();
  RegisterCurves defaults;
  if (registerSelected) defaults = {defaultNutCurve(*plan, reg), defaultBridgeCurve(*plan, reg), defaultRail(*plan, reg)};
  beginUndoStep(program, 0);
  auto replace = [](Curve& target, Curve& value) {
    // A default that could not be made is not present, and the curve in the document then stays as
    // it is.
    if (value.isPresent) target = std::move(value);
  };
  replace(doc.soundboardOutline, soundboard);
  replace(doc.wrestPlankOutline, wrestPlank);
  if (registerSelected) {
    Register& r = doc.registers[static_cast<size_t>(reg)];
    replace(r.nutCurve, defaults.nut);
    replace(r.bridgeCurve, defaults.bridge);
    replace(r.railCurve, defaults.rail);
  }
  // The selected index was for the old curve and may name another point of the new one, or none.
  view.pointSelected = false;
  documentChanged(program, kChangeFields);
  return true;
}

bool toggleSelectedCorner(Program& program, CaseViewState& view, const CaseViewEnv& env) {
  if (!view.pointSelected || view.selectedCurve.kind == CurveKind::rail) return false;
  std::optional<CaseLayout> layout = layoutOf(program, view, env);
  const Curve* curve = layout ? layoutCurve(*layout, view.selectedCurve) : nullptr;
  if (!curve || view.selectedPoint < 0 || view.selectedPoint >= curve->count()) return false;
  Curve edited = *curve;
  toggleCorner(edited, view.selectedPoint, isClosedKind(view.selectedCurve.kind));
  return storeCurve(program, view.selectedCurve, std::move(edited));
}

bool addCasePoint(Program& program, CaseViewState& view, const CaseViewEnv& env) {
  if (!view.pointSelected) return false;
  std::optional<CaseLayout> layout = layoutOf(program, view, env);
  const Curve* curve = layout ? layoutCurve(*layout, view.selectedCurve) : nullptr;
  CurveKind kind = view.selectedCurve.kind;
  if (!curve || !canAddPoint(kind, curve->count())) return false;
  bool closed = isClosedKind(kind);
  // In a closed curve the last point starts the closing segment. In an open one it starts none, so
  // the segment before it is split: with 4 points and point 3 selected, segment 2 is split and the
  // new point becomes 3. An open curve of one point gives -1, refused below.
  int segment = closed ? view.selectedPoint : std::min(view.selectedPoint, curve->count() - 2);
  Curve edited = *curve;
  if (segment < 0 || !insertPoint(edited, segment, 0.5, closed)) return false;
  storeCurve(program, view.selectedCurve, std::move(edited));
  view.selectedPoint = segment + 1;
  return true;
}

bool deleteCasePoint(Program& program, CaseViewState& view, const CaseViewEnv& env) {
  if (!view.editMode || !program.state.document) return false;
  Document& doc = *program.state.document;
  // The image goes before the point, and its flag, both paths and placement are cleared in one
  // undo step.
  if (view.imageSelected) {
    if (!doc.hasReferenceImage) return false;
    beginUndoStep(program, 0);
    doc.hasReferenceImage = false;
    doc.bookmark.reset();
    doc.windowsPath.reset();
    doc.x = doc.y = doc.width = 0;
    view.imageSelected = false;
    documentChanged(program, kChangeFields);
    return true;
  }
  if (!view.pointSelected) return false;
  std::optional<CaseLayout> layout = layoutOf(program, view, env);
  const Curve* curve = layout ? layoutCurve(*layout, view.selectedCurve) : nullptr;
  CurveKind kind = view.selectedCurve.kind;
  if (!curve || !canDeletePoint(kind, curve->count())) return false;
  Curve edited = *curve;
  deletePoint(edited, view.selectedPoint, isClosedKind(kind));
  // Dropped because after the deletion the index would name the next point or lie past the end.
  view.pointSelected = false;
  return storeCurve(program, view.selectedCurve, std::move(edited));
}

bool fitRegisterStrings(Program& program, const CaseViewState& view, const CaseViewEnv& env) {
  int reg = env.selection.reg;
  std::optional<CaseLayout> layout = layoutOf(program, view, env);
  if (!layout || reg < 0 || reg >= layout->plan.registerCount) return false;
  std::optional<std::vector<InstrumentString>> strings =
      fitStrings(layout->plan, layout->geometry, layout->registers, reg, env.fitAdjustsGauges);
  if (!strings) return false;
  beginUndoStep(program, 0);
  program.state.document->registers[static_cast<size_t>(reg)].strings = std::move(*strings);
  // Unlike the curve edits, this replaces the strings themselves, so the sound is marked as
  // changed too.
  documentChanged(program, kChangeFields | kChangeSound);
  return true;
}

void setAdjustGauges(bool checked) {
  setFitAdjustsGauges(checked);
  saveSettings();
}

bool chooseReferenceImage(Program& program, const std::filesystem::path& image) {
  // Replaces only the path of an image the document already has; its position and width stay.
  if (!program.state.document || !program.state.document->hasReferenceImage) return false;
  beginUndoStep(program, 0);
  program.state.document->windowsPath = utf8Path(image);
  documentChanged(program, kChangeFields);
  return true;
}

bool removeReferenceImage(Program& program, CaseViewState& view, const CaseViewEnv& env) {
  // Selecting the image sends deleteCasePoint down its image branch, so its conditions hold here
  // too: edit mode and an existing image.
  view.imageSelected = true;
  return deleteCasePoint(program, view, env);
}

bool dropReferenceImage(Program& program, CaseViewState& view, const CaseViewEnv& env, const std::filesystem::path& image,
                        Vec2 client) {
  std::optional<CaseLayout> layout = layoutOf(program, view, env);
  if (!layout) return false;
  Vec2 at = clientToPlan(*layout, client);
  double farthestBridge = -std::numeric_limits<double>::infinity();
  // Finds the largest x + length among the strings. With one at 100 + 1200 the image becomes 1350
  // wide; a plan without strings uses 1000 and gives 1050.
  for (const PlannedString& entry : layout->plan.entries) farthestBridge = std::max(farthestBridge, entry.x + entry.string->length);
  if (layout->plan.entries.empty()) farthestBridge = 1000;
  beginUndoStep(program, 0);
  Document& doc = *program.state.document;
  doc.hasReferenceImage = true;
  doc.bookmark = std::string();
  doc.windowsPath = utf8Path(image);
  doc.x = at.x;
  doc.y = at.y;
  doc.width = farthestBridge + 50;
  if (!view.editMode) enterEditMode(view, *layout);
  view.pointSelected = false;
  view.imageSelected = true;
  documentChanged(program, kChangeFields);
  return true;
}

}  // namespace rellisk
