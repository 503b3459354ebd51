/*
 * Turns a document and the view state into a CaseLayout, then that layout into a display list and
 * the states of the pane's buttons. buildCaseLayout has to run first: it settles the curves,
 * strings, scale and offsets, and the painting, the coordinate conversions and the button states
 * read its result. A curve or image being dragged lives in the view state and replaces the
 * document's version while the layout is built, so the document stays untouched until the drag is
 * stored elsewhere. Plan coordinates become client pixels by one scale and two offsets, which the
 * display list carries along so that its items can stay in plan units.
 */
#include "ui/case_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "geometry/default_layout.h"
#include "settings/settings.h"

namespace rellisk {

namespace {

// The register index counts only for kinds a register owns. Two soundboard ids are equal even if
// one carries -1 and the other 2, while nut 0 and nut 1 differ.
bool sameCurve(CurveId a, CurveId b) {
  return a.kind == b.kind && (!curveKindInfo(a.kind).ownedByRegister || a.registerIndex == b.registerIndex);
}

// The curve of `id` in a layout, const or not; null for a register the layout lacks.
template <class Layout>
auto curveIn(Layout& layout, CurveId id) -> decltype(&layout.soundboardOutline) {
  // The outlines are answered before the index test because their ids carry register -1, which the
  // test would turn into null.
  if (id.kind == CurveKind::soundboardOutline) return &layout.soundboardOutline;
  if (id.kind == CurveKind::wrestPlankOutline) return &layout.wrestPlankOutline;
  if (id.registerIndex < 0 || static_cast<size_t>(id.registerIndex) >= layout.registers.size()) return nullptr;
  // The reference takes its constness from the layout, so one template serves both the read-only
  // lookup and the overwriting of a dragged curve. The pointer returned goes stale when the layout
  // dies or its register vector changes size.
  auto& curves = layout.registers[static_cast<size_t>(id.registerIndex)];
  if (id.kind == CurveKind::nut) return &curves.nut;
  if (id.kind == CurveKind::bridge) return &curves.bridge;
  return &curves.rail;
}

// Both conditions are needed: a drag kind without the button held must not let dragCurve replace
// the stored curve in buildCaseLayout.
bool dragsCurve(const CaseViewState& view) {
  return view.buttonDown && (view.dragKind == DragKind::point || view.dragKind == DragKind::handle);
}

// Starts from an inside-out infinite box so that the first point sets all four sides. Curves count
// by their points alone, not by their handles or the bulge between points, and strings without
// valid geometry are passed over.
PlanRect boundsOf(const CaseLayout& layout) {
  double inf = std::numeric_limits<double>::infinity();
  PlanRect box{inf, inf, -inf, -inf};
  auto take = [&](Vec2 p) {
    box.left = std::min(box.left, p.x);
    box.top = std::min(box.top, p.y);
    box.right = std::max(box.right, p.x);
    box.bottom = std::max(box.bottom, p.y);
  };
  auto takeCurve = [&](const Curve& curve) {
    for (const CurvePoint& p : curve.points) take(place(p));
  };
  takeCurve(layout.soundboardOutline);
  takeCurve(layout.wrestPlankOutline);
  for (const RegisterCurves& r : layout.registers) {
    takeCurve(r.nut);
    takeCurve(r.bridge);
    takeCurve(r.rail);
  }
  for (const StringGeometry& g : layout.geometry) {
    if (!g.isValid) continue;
    take(g.nut);
    take(g.bridge);
  }
  // Still inside out means that nothing was taken. The unit box keeps width and height above zero,
  // because buildCaseLayout divides by both. Otherwise the margin of 20 does the same: a single
  // point at (100, 50) gives 80 to 120 by 30 to 70.
  if (box.left > box.right) return {0, 0, 1, 1};
  return {box.left - 20, box.top - 20, box.right + 20, box.bottom + 20};
}

// Walks the segments rather than the points, since a closed curve also needs the one that leads
// back to its start. An empty curve yields a figure without steps, which is why the start is set
// only after that test.
Figure curveFigure(const Curve& curve, bool closed) {
  Figure figure;
  figure.closed = closed;
  if (curve.points.empty()) return figure;
  figure.start = place(curve.points[0]);
  int segments = segmentCount(curve, closed);
  for (int i = 0; i < segments; ++i) {
    int j = neighbourIndex(curve, i, true, closed);
    Vec2 end = place(curve.points[static_cast<size_t>(j)]);
    if (isStraightSegment(curve, i, closed)) {
      figure.steps.push_back({false, {}, {}, end});
    } else {
      // A cubic step takes the handle after the segment's first point and the handle before its
      // last one. Swapping the two flags would bend the segment with the handles of its
      // neighbours.
      figure.steps.push_back({true, controlPoint(curve, i, true, closed), controlPoint(curve, j, false, closed), end});
    }
  }
  return figure;
}

PathItem curvePath(const Curve& curve, CurveKind kind) {
  PathItem item;
  item.figures.push_back(curveFigure(curve, isClosedKind(kind)));
  return item;
}

// A fill or stroke of 0 is fully transparent, and callers pass it to leave that part out. One
// point is enough to get past the test here, while stroke below asks for two.
void outline(DisplayList& list, const Curve& curve, CurveKind kind, Argb fill, Argb stroke, double width) {
  if (curve.points.empty()) return;
  PathItem item = curvePath(curve, kind);
  item.role = curveKindInfo(kind).jsonKey;
  item.fill = fill;
  item.stroke = stroke;
  item.width = {0, width};
  list.items.push_back(std::move(item));
}

void stroke(DisplayList& list, const Curve& curve, CurveKind kind, Argb colour, Extent width, bool round) {
  if (curve.points.size() < 2) return;
  PathItem item = curvePath(curve, kind);
  item.role = curveKindInfo(kind).jsonKey;
  item.stroke = colour;
  item.width = width;
  item.cap = round ? LineCap::round : LineCap::flat;
  item.join = round ? LineJoin::round : LineJoin::miter;
  list.items.push_back(std::move(item));
}

void addText(DisplayList& list, double left, double top, double right, double bottom, std::string text,
             Argb colour, double fontSize, TextAlign align) {
  list.items.push_back(TextItem{left, top, right, bottom, std::move(text), colour, fontSize, align});
}

// Each step fades in by its width on screen: nothing up to 4 px per dpi, full opacity from 12. At
// scale 0.5 and dpi 1 the 10 step is 5 px wide, so its opacity is 0.16 × 0.125 = 0.02, alpha 5,
// while the 100 step has its full 0.24, alpha 61.
void grid(DisplayList& list, const CaseLayout& layout, double dpi) {
  static constexpr double kSteps[] = {1, 10, 100, 1000};
  static constexpr double kOpacities[] = {0.10, 0.16, 0.24, 0.34};
  Vec2 topLeft = clientToPlan(layout, {0, 0});
  Vec2 bottomRight = clientToPlan(layout, {static_cast<double>(list.clientWidth), static_cast<double>(list.clientHeight)});
  for (int s = 0; s < 4; ++s) {
    double step = kSteps[s];
    double opacity = kOpacities[s] * std::clamp((layout.scale * step / dpi - 4) * 0.125, 0.0, 1.0);
    // Skipping before the lines are generated matters for cost as well as looks: far zoomed out,
    // the finest step would otherwise add thousands of invisible lines.
    if (!(opacity > 0)) continue;
    PathItem lines;
    lines.role = "grid";
    lines.stroke = withAlpha(0, static_cast<uint32_t>(std::lround(255 * opacity)));
    lines.width = {0, 1};
    // Lines sit at whole multiples of the step in plan units, so they move with the drawing when
    // it is panned. With the left edge at -23 and step 10, k starts at -2 and the first line is at
    // -20. Multiplying k by the step avoids the drift of repeated addition.
    for (double k = std::ceil(topLeft.x / step); k * step <= bottomRight.x; ++k) {
      lines.figures.push_back(polyline({{k * step, topLeft.y}, {k * step, bottomRight.y}}, false));
    }
    for (double k = std::ceil(topLeft.y / step); k * step <= bottomRight.y; ++k) {
      lines.figures.push_back(polyline({{topLeft.x, k * step}, {bottomRight.x, k * step}}, false));
    }
    list.items.push_back(std::move(lines));
  }
}

bool isSelectedString(const PlannedString& entry, const CaseViewEnv& env) {
  return env.selection.hasString && entry.registerIndex == env.selection.reg && entry.string->id == env.selection.stringId;
}

// Takes its curves and their order from editableCurves, the order that hit testing also uses for
// ties. The handles of the selected point go into the list before the points of the same curve, so
// the points are painted over them.
void markers(DisplayList& list, const CaseLayout& layout, const CaseViewState& view, const CaseViewEnv& env) {
  double dpi = env.dpi;
  for (const EditableCurve& editable : editableCurves(layout, env)) {
    const Curve& curve = *editable.curve;
    bool closed = isClosedKind(editable.id.kind);
    // The range test protects the indexing below, as the selected index may outlast a change that
    // shortened the curve.
    bool hasSelection = view.pointSelected && sameCurve(view.selectedCurve, editable.id) &&
                        view.selectedPoint >= 0 && view.selectedPoint < curve.count();
    if (hasSelection) {
      Vec2 p = place(curve.points[static_cast<size_t>(view.selectedPoint)]);
      for (bool after : {false, true}) {
        // A straight side has no handle to show, so a point can have none, one or two.
        if (!isCurvedSide(curve, view.selectedPoint, after, closed)) continue;
        Vec2 handle = controlPoint(curve, view.selectedPoint, after, closed);
        PathItem line;
        line.role = "handle";
        line.figures.push_back(polyline({p, handle}, false));
        line.stroke = editable.colour;
        line.width = {0, dpi};
        list.items.push_back(std::move(line));
        list.items.push_back(MarkItem{Space::plan, "handle", MarkShape::disc, handle, {0, 6 * dpi}, editable.colour, 0, 0});
      }
    }
    for (int i = 0; i < curve.count(); ++i) {
      const CurvePoint& p = curve.points[static_cast<size_t>(i)];
      // The selected point is filled with the curve's colour and the others with white; the ring
      // has the curve's colour in both cases.
      bool selected = hasSelection && i == view.selectedPoint;
      list.items.push_back(MarkItem{Space::plan, "point", p.isCorner ? MarkShape::square : MarkShape::disc, place(p),
                                    {0, 8 * dpi}, selected ? editable.colour : 0xFFFFFFFF, editable.colour,
                                    1.5 * dpi});
    }
  }
}

enum class Swatch { circle, block, line, square, disc };
struct LegendRow {
  const char* text;
  Argb colour;  // 0: the highlight colour
  Swatch swatch;
  bool registerOnly;
};
// The table order is the order on screen. legendRowCount and appendLegend apply the same
// registerOnly test to it, and the two must agree or the box won't fit its rows: 12 rows with a
// register selected, 9 without.
constexpr LegendRow kLegendRows[] = {
    {"Case", 0, Swatch::circle, false},
    {"Nut", kNutColour, Swatch::circle, true},
    {"Bridge", kBridgeColour, Swatch::circle, true},
    {"Jack rail", kRailColour, Swatch::circle, true},
    {"Soundboard", kSoundboardFill, Swatch::block, false},
    {"Wrest plank", kWrestPlankColour, Swatch::block, false},
    {"Brass string", kBrassColour, Swatch::line, false},
    {"Iron string", kIronColour, Swatch::line, false},
    {"Can't fit", kCantFitColour, Swatch::line, false},
    {"Over its stress limit", kOverStressColour, Swatch::line, false},
    {"Corner", 0xFF808080, Swatch::square, false},
    {"Smooth point", 0xFF808080, Swatch::disc, false},
};

}  // namespace

// Copies the selection and the gauge setting at the time of the call, so a later change needs a
// new environment. The colours, font size and reference image fields are not filled in here and
// keep their initial values until the caller sets them.
CaseViewEnv caseViewEnv(const Program& program, int clientWidth, int clientHeight, double dpi) {
  CaseViewEnv env;
  env.clientWidth = clientWidth;
  env.clientHeight = clientHeight;
  env.dpi = dpi;
  env.selection = program.selection;
  env.fitAdjustsGauges = currentSettings().fitAdjustsGauges;
  return env;
}

// Works in a fixed order, as each stage needs the one before: the plan, the curves, the dragged
// curve, the string geometry, the bounds, the scale and offsets, and last the trial fit. If a
// stage fails or memory runs out the result is empty, never a partly built layout.
std::optional<CaseLayout> buildCaseLayout(const Document& document, const CaseViewState& view,
                                          const CaseViewEnv& env) {
  try {
    CaseLayout layout;
    std::optional<StringPlan> plan = buildStringPlan(document);
    if (!plan) return std::nullopt;
    layout.plan = std::move(*plan);
    std::optional<std::vector<RegisterCurves>> curves = registerCurvesInUse(document, layout.plan);
    if (!curves) return std::nullopt;
    layout.registers = std::move(*curves);
    // A default outline goes into the layout alone; the document's outline stays marked as not
    // present.
    layout.soundboardOutline =
        document.soundboardOutline.isPresent ? document.soundboardOutline : defaultSoundboardOutline(layout.plan);
    layout.wrestPlankOutline =
        document.wrestPlankOutline.isPresent ? document.wrestPlankOutline : defaultWrestPlankOutline(layout.plan);
    // The dragged curve has to be in place before the string geometry is computed, so that the
    // strings follow the mouse. The lookup gives null when the register of the drag is no longer
    // there, and the drag is then ignored.
    if (dragsCurve(view)) {
      if (Curve* dragged = curveIn(layout, view.dragId)) {
        *dragged = view.dragCurve;
      }
    }
    std::optional<std::vector<StringGeometry>> geometry = stringGeometry(layout.plan, layout.registers);
    if (!geometry) return std::nullopt;
    layout.geometry = std::move(*geometry);

    // Frozen bounds keep scale and offsets steady. Without them, dragging an outermost point would
    // enlarge the box, rescale the view and shift the point away under the mouse.
    layout.rect = view.frozenBounds ? view.frozen : boundsOf(layout);
    // A pane of zero size would make the scale zero, and clientToPlan divides by it.
    double width = std::max(env.clientWidth, 1);
    double height = std::max(env.clientHeight, 1);
    // The smaller ratio makes the whole box fit. A box of 2000 by 1000 in a pane of 1000 by 800
    // allows 0.5 by width and 0.8 by height, so base is 0.5.
    layout.base = std::min(height / layout.rect.height(), width / layout.rect.width());
    layout.scale = view.zoom * layout.base;
    // At zoom 1 without pan the box is centred. With that same box and its left at -20, the offset
    // is (1000 - 1000) / 2 + 10 = 10, which puts plan x -20 at pixel 0. Zoom scales the centred
    // picture about the client origin, and the pan is added afterwards in unscaled pixels, so
    // zooming around another point needs a matching change of the pan.
    layout.offsetX = view.zoom * ((width - layout.rect.width() * layout.base) / 2 - layout.rect.left * layout.base) +
                     view.panX;
    layout.offsetY = view.zoom * ((height - layout.rect.height() * layout.base) / 2 - layout.rect.top * layout.base) +
                     view.panY;

    // The pixel width is a divisor below, hence the test for more than zero.
    if (document.hasReferenceImage && env.imageLoaded && env.imagePixelWidth > 0) {
      bool dragging = view.buttonDown && (view.dragKind == DragKind::imageMove || view.dragKind == DragKind::imageResize);
      double x = dragging ? view.imageX : document.x;
      double y = dragging ? view.imageY : document.y;
      double w = dragging ? view.imageWidth : document.width;
      // The height is not stored but follows from the width and the pixel ratio: a width of 900
      // with 1200 by 800 pixels gives 600. The multiplication comes first and in floating point,
      // so no integer division cuts the ratio.
      double h = w * env.imagePixelHeight / env.imagePixelWidth;
      layout.hasImage = h > 0;
      layout.image = {x, y, x + w, y + h};
    }

    int reg = env.selection.reg;
    // A trial fit whose result is dropped; what counts is whether one exists. It is run in edit
    // mode for a valid register, and stringColour uses the answer to colour that register's
    // strings.
    if (view.editMode && reg >= 0 && reg < layout.plan.registerCount) {
      layout.fitImpossible =
          !fitStrings(layout.plan, layout.geometry, layout.registers, reg, env.fitAdjustsGauges).has_value();
    }
    return layout;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

Vec2 planToClient(const CaseLayout& layout, Vec2 plan) {
  return {plan.x * layout.scale + layout.offsetX, plan.y * layout.scale + layout.offsetY};
}

// The exact inverse of planToClient. It needs a scale other than zero, which buildCaseLayout
// provides as long as the view's zoom is positive.
Vec2 clientToPlan(const CaseLayout& layout, Vec2 client) {
  return {(client.x - layout.offsetX) / layout.scale, (client.y - layout.offsetY) / layout.scale};
}

const Curve* layoutCurve(const CaseLayout& layout, CurveId id) { return curveIn(layout, id); }

// The writable counterpart of layoutCurve. The outline it returns may be one marked as not
// present, in which case the layout shows a default shape that differs from what is stored here.
Curve* documentCurve(Document& document, CurveId id) {
  if (id.kind == CurveKind::soundboardOutline) return &document.soundboardOutline;
  if (id.kind == CurveKind::wrestPlankOutline) return &document.wrestPlankOutline;
  if (id.registerIndex < 0 || static_cast<size_t>(id.registerIndex) >= document.registers.size()) return nullptr;
  Register& reg = document.registers[static_cast<size_t>(id.registerIndex)];
  if (id.kind == CurveKind::nut) return &reg.nutCurve;
  if (id.kind == CurveKind::bridge) return &reg.bridgeCurve;
  return &reg.railCurve;
}

// The entries point into the layout, so it must outlive the vector and stay unchanged. Without a
// valid selected register just the two outlines are editable. Changing the order here changes both
// the painting order and which point wins a tie in hit testing.
std::vector<EditableCurve> editableCurves(const CaseLayout& layout, const CaseViewEnv& env) {
  std::vector<EditableCurve> curves{
      {{CurveKind::soundboardOutline, -1}, &layout.soundboardOutline, env.highlight},
      {{CurveKind::wrestPlankOutline, -1}, &layout.wrestPlankOutline, env.highlight},
  };
  int reg = env.selection.reg;
  if (reg >= 0 && static_cast<size_t>(reg) < layout.registers.size()) {
    const RegisterCurves& r = layout.registers[static_cast<size_t>(reg)];
    curves.push_back({{CurveKind::nut, reg}, &r.nut, kNutColour});
    curves.push_back({{CurveKind::bridge, reg}, &r.bridge, kBridgeColour});
    curves.push_back({{CurveKind::rail, reg}, &r.rail, kRailColour});
  }
  return curves;
}

// The first match decides: the selection outside edit mode, then an impossible fit, then excess
// stress, then the material. An impossible fit colours the whole selected register, hiding the
// stress colour there. Strings of other registers get the same stress and material colours with a
// lower alpha.
Argb stringColour(const CaseLayout& layout, const CaseViewState& view, const CaseViewEnv& env, size_t entry) {
  const PlannedString& planned = layout.plan.entries[entry];
  if (!view.editMode && isSelectedString(planned, env)) return env.highlight;
  bool ownRegister = planned.registerIndex == env.selection.reg;
  Argb colour = layout.fitImpossible && ownRegister   ? kCantFitColour
                : isOverStressLimit(*planned.string) ? kOverStressColour
                : planned.string->material == kBrass ? kBrassColour
                                                     : kIronColour;
  return ownRegister ? colour : withAlpha(colour, kOtherRegisterAlpha);
}

int legendRowCount(bool registerSelected) {
  int rows = 0;
  // The conditional covers the whole test, so a row adds 1 when it is for everyone or a register
  // is selected.
  for (const LegendRow& row : kLegendRows) rows += !row.registerOnly || registerSelected ? 1 : 0;
  return rows;
}

// The box is anchored 8 px·dpi from the lower right corner and grows upward with its rows: 12 rows
// take 12 × 16 + 12 = 204, 9 rows take 156. The items use client space, so pan and zoom leave them
// in place.
void appendLegend(DisplayList& list, const CaseViewEnv& env, bool registerSelected) {
  double dpi = env.dpi;
  int rows = legendRowCount(registerSelected);
  double right = list.clientWidth - 8 * dpi;
  double bottom = list.clientHeight - 8 * dpi;
  double left = right - 150 * dpi;
  double top = bottom - (rows * 16 + 12) * dpi;
  PathItem box;
  box.space = Space::client;
  box.role = "legend";
  box.figures.push_back(rectangle(left, top, right, bottom));
  box.fill = 0xE6F4F4F4;
  box.stroke = 0xFFC8C8C8;
  box.width = {0, 1};
  list.items.push_back(std::move(box));
  int i = 0;
  for (const LegendRow& row : kLegendRows) {
    if (row.registerOnly && !registerSelected) continue;
    // The counter advances only past the test above, so hidden rows leave no gap. The rows start
    // 6, 22, 38 and so on below the top of the box.
    double rowTop = top + (6 + 16 * i++) * dpi;
    double middle = rowTop + 8 * dpi;
    double swatchLeft = left + 8 * dpi;
    double swatch = 8 * dpi;
    Argb colour = row.colour ? row.colour : env.highlight;
    Vec2 centre{swatchLeft + swatch / 2, middle};
    switch (row.swatch) {
      case Swatch::circle:
        list.items.push_back(MarkItem{Space::client, "legend", MarkShape::disc, centre, {0, swatch}, 0, colour, 2 * dpi});
        break;
      case Swatch::block: {
        PathItem block;
        block.space = Space::client;
        block.role = "legend";
        block.figures.push_back(rectangle(swatchLeft, middle - (swatch - 2) / 2, swatchLeft + swatch, middle + (swatch - 2) / 2));
        block.fill = colour;
        list.items.push_back(std::move(block));
        break;
      }
      case Swatch::line: {
        PathItem line;
        line.space = Space::client;
        line.role = "legend";
        line.figures.push_back(polyline({{swatchLeft - 1, middle}, {swatchLeft + swatch + 1, middle}}, false));
        line.stroke = colour;
        line.width = {0, 2 * dpi};
        list.items.push_back(std::move(line));
        break;
      }
      case Swatch::square:
      case Swatch::disc:
        list.items.push_back(MarkItem{Space::client, "legend", row.swatch == Swatch::square ? MarkShape::square : MarkShape::disc,
                                      centre, {0, swatch - 1}, 0xFFFFFFFF, colour, 1.5 * dpi});
        break;
    }
    addText(list, left + 24 * dpi, rowTop, right - 4 * dpi, rowTop + 16 * dpi, row.text, 0xFF282828, env.fontSize,
            TextAlign::left);
  }
}

// Items are listed from back to front: image or filled case, grid, bridges and nuts, rails,
// strings with their jacks, markers, legend. The layout must have been built from the same
// document, view and environment, since the selection and edit mode are read again here.
DisplayList paintCaseView(const Document* document, const CaseLayout* layout, const CaseViewState& view,
                          const CaseViewEnv& env) {
  DisplayList list;
  list.clientWidth = std::max(env.clientWidth, 1);
  list.clientHeight = std::max(env.clientHeight, 1);
  list.background = env.buttonFace;
  // A failed buildCaseLayout arrives here as a null layout and gets the same message as an empty
  // plan or no document. The return comes before scale and offsets are set, as the text needs
  // neither.
  if (!document || !layout || layout->plan.entries.empty()) {
    addText(list, 0, 0, list.clientWidth, list.clientHeight, "No strings to draw", env.greyText, env.fontSize,
            TextAlign::centre);
    return list;
  }
  list.scale = layout->scale;
  list.offsetX = layout->offsetX;
  list.offsetY = layout->offsetY;
  double dpi = env.dpi;

  if (view.editMode && layout->hasImage) {
    const PlanRect& image = layout->image;
    list.items.push_back(ImageItem{document->windowsPath.value_or(""), image.left, image.top, image.width(), image.height()});
    // Over a reference image the outlines are drawn without fill, so that the image shows through
    // and can be traced.
    outline(list, layout->soundboardOutline, CurveKind::soundboardOutline, 0, kSoundboardLine, 1.5 * dpi);
    outline(list, layout->wrestPlankOutline, CurveKind::wrestPlankOutline, 0, kWrestPlankColour, 1.5 * dpi);
    if (view.imageSelected) {
      PathItem frame;
      frame.role = "image";
      frame.figures.push_back(rectangle(image.left, image.top, image.right, image.bottom));
      frame.stroke = env.highlight;
      frame.width = {0, 1.5 * dpi};
      list.items.push_back(std::move(frame));
      list.items.push_back(MarkItem{Space::plan, "image", MarkShape::square, {image.right, image.bottom}, {0, 8 * dpi},
                                    env.highlight, 0, 0});
    }
  } else {
    outline(list, layout->soundboardOutline, CurveKind::soundboardOutline, kSoundboardFill, kSoundboardLine, 1.5 * dpi);
    outline(list, layout->wrestPlankOutline, CurveKind::wrestPlankOutline, kWrestPlankColour, 0, 0);
  }

  if (view.editMode) grid(list, *layout, dpi);

  for (const RegisterCurves& r : layout->registers) {
    stroke(list, r.bridge, CurveKind::bridge, kCaseLine, {3, 1.5 * dpi}, true);
    stroke(list, r.nut, CurveKind::nut, kCaseLine, {6, 2 * dpi}, true);
  }
  // A second loop puts the rails of all registers over all nuts and bridges. The selected
  // register's rail has alpha 0x99, about 60 %, and the others 0x4D, about 30 %. The index is cast
  // to int because the selected register can be negative.
  for (size_t r = 0; r < layout->registers.size(); ++r) {
    Argb colour = static_cast<int>(r) == env.selection.reg ? 0x9966401F : 0x4D66401F;
    stroke(list, layout->registers[r].rail, CurveKind::rail, colour, {3, dpi}, false);
  }

  // The plan entries and the geometry run in parallel, so one index serves both.
  for (size_t e = 0; e < layout->plan.entries.size(); ++e) {
    const StringGeometry& g = layout->geometry[e];
    bool selected = !view.editMode && isSelectedString(layout->plan.entries[e], env);
    PathItem line;
    line.role = "string";
    line.figures.push_back(polyline({g.nut, g.bridge}, false));
    line.stroke = stringColour(*layout, view, env, e);
    line.width = {0, (selected ? 2.5 : 1) * dpi};
    list.items.push_back(std::move(line));
    // The jack mark shows the selected string in edit mode too, where the line keeps its normal
    // width and its state colour.
    list.items.push_back(MarkItem{Space::plan, "jack", MarkShape::square, g.jack, {4, 3 * dpi},
                                  isSelectedString(layout->plan.entries[e], env) ? env.highlight : 0xB3000000, 0, 0});
  }

  if (view.editMode) {
    markers(list, *layout, view, env);
    int reg = env.selection.reg;
    appendLegend(list, env, reg >= 0 && reg < layout->plan.registerCount);
  }
  return list;
}

// Visibility and enabling are decided first, then places are given by array position: entries 0 to
// 5 form the top row, 6 and 7 the bottom row, and 8 to 10 keep the places in the table. Moving or
// adding an entry means changing the loops below as well.
std::array<CaseButton, 11> caseButtons(const Program& program, const CaseLayout* layout, const CaseViewState& view,
                                       const CaseViewEnv& env, bool imageMissing) {
  double dpi = env.dpi;
  auto px = [&](double size) { return static_cast<int>(std::lround(size * dpi)); };
  // Null without a layout, without a selected point or when the point's register is gone; the
  // three point buttons are then hidden. They are hidden for the rail too, even though its points
  // are editable.
  const Curve* selected = view.pointSelected && layout ? layoutCurve(*layout, view.selectedCurve) : nullptr;
  bool pointButtons = view.editMode && selected && view.selectedCurve.kind != CurveKind::rail;
  // Both range tests come before the indexing, because the selected index may no longer fit the
  // curve.
  bool corner = pointButtons && view.selectedPoint >= 0 && view.selectedPoint < selected->count() &&
                selected->points[static_cast<size_t>(view.selectedPoint)].isCorner;
  const Register* reg = selectedRegister(program);
  bool registerButtons = view.editMode && reg;
  bool imageButtons = view.editMode && imageMissing;

  std::array<CaseButton, 11> buttons{{
      {kCaseEditCurves, "Edit Curves", true, program.state.document.has_value(), view.editMode, 0, 0, px(100), px(26)},
      {kCaseFit, "Fit", view.zoom != 1 || view.panX != 0 || view.panY != 0, true, false, 0, 0, px(50), px(26)},
      {kCaseLayOutAgain, "Lay Out Again", view.editMode, true, false, 0, 0, px(110), px(26)},
      {kCaseDeletePoint, "Delete Point", pointButtons,
       pointButtons && canDeletePoint(view.selectedCurve.kind, selected->count()), false, 0, 0, px(96), px(26)},
      {kCaseAddPoint, "Add Point", pointButtons, pointButtons && canAddPoint(view.selectedCurve.kind, selected->count()),
       false, 0, 0, px(84), px(26)},
      {kCaseCornerOrSmooth, corner ? "Make Smooth" : "Make Corner", pointButtons, true, false, 0, 0, px(100), px(26)},
      {kCaseFitStrings, "Fit Strings", registerButtons, true, false, px(8), 0, px(90), px(26)},
      {kCaseAdjustGauges, "Adjust gauges", registerButtons, true, env.fitAdjustsGauges, px(8 + 96), 0, px(120), px(26)},
      {kCaseImageMissing, "The reference image can't be found", imageButtons, true, false, px(8), px(8 + 4), px(210),
       px(20)},
      {kCaseChooseImage, "Choose…", imageButtons, true, false, px(8 + 214), px(8), px(80), px(26)},
      {kCaseRemoveImage, "Remove", imageButtons, true, false, px(8 + 298), px(8), px(76), px(26)},
  }};
  // The top row runs from the right edge leftward, hidden buttons taking no room.
  int right = env.clientWidth - px(8);
  // In a pane 800 wide at dpi 1, Edit Curves gets left 692 and the next button must end at 688. If
  // Fit is hidden, Lay Out Again takes that place with left 578. A hidden button gets a top but
  // keeps left 0.
  for (int i = 0; i < 6; ++i) {
    CaseButton& b = buttons[static_cast<size_t>(i)];
    b.top = px(8);
    if (!b.visible) continue;
    b.left = right - b.width;
    right = b.left - px(4);
  }
  // These two follow the lower edge: with a height of 600 at dpi 1 their top is 600 - 8 - 26 =
  // 566.
  for (size_t i = 6; i < 8; ++i) buttons[i].top = env.clientHeight - px(8) - px(26);
  return buttons;
}

}  // namespace rellisk
