// The case view and editor without a window: clicks and drags given in client pixels as the pane
// would pass them, the document and undo history read back, and the display list the paint builds.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixture.h"
#include "model/material.h"
#include "test_support/curves.h"
#include "ui/case_edit.h"
#include "ui/case_view.h"

namespace rellisk {
namespace {

struct CaseFixture {
  TestProgram t;
  CaseViewState view;
  double dpi = 1;

  explicit CaseFixture(std::optional<Document> doc = twoRegisters(), double dpiScale = 1) : t(std::move(doc)), dpi(dpiScale) {}
  CaseViewEnv env() const { return caseViewEnv(t.program, 1200, 900, dpi); }
  CaseLayout layout() const { return *buildCaseLayout(t.doc(), view, env()); }
  Vec2 client(Vec2 plan) const { return planToClient(layout(), plan); }
  size_t undoSteps() const { return t.program.state.history.undo.size(); }
  void press(Vec2 at) { pressLeft(view, at); }
  void move(Vec2 to) { moveMouse(t.program, view, env(), to); }
  void release(Vec2 at) { releaseLeft(t.program, view, env(), at); }
  void click(Vec2 at) {
    press(at);
    release(at);
  }
  void drag(Vec2 from, const std::vector<Vec2>& through) {
    press(from);
    for (Vec2 p : through) move(p);
    release(through.back());
  }
};

Vec2 plus(Vec2 a, double dx, double dy) { return {a.x + dx, a.y + dy}; }

TEST(CaseView, AClickSelectsTheStringUnderItAndNothingNineDpiPixelsBeside) {
  for (double dpi : {1.0, 1.5}) {
    CaseFixture f(twoRegisters(), dpi);
    CaseLayout layout = f.layout();
    for (size_t e = 0; e < layout.plan.entries.size(); ++e) {
      Vec2 a = planToClient(layout, layout.geometry[e].nut);
      Vec2 b = planToClient(layout, layout.geometry[e].bridge);
      Vec2 middle = lerp(a, b, 0.5);
      Vec2 normal = unit({a.y - b.y, b.x - a.x});
      Selection before = f.t.program.selection;
      for (double side : {-1.0, 1.0}) {
        f.click(add(middle, scale(normal, side * 9 * dpi)));
        EXPECT_EQ(f.t.program.selection.reg, before.reg) << "dpi " << dpi << ", string " << e;
        EXPECT_EQ(f.t.program.selection.stringId, before.stringId) << "dpi " << dpi << ", string " << e;
      }
      f.click(add(middle, scale(normal, 7 * dpi)));
      const PlannedString& planned = layout.plan.entries[e];
      EXPECT_EQ(f.t.program.selection.reg, planned.registerIndex);
      EXPECT_TRUE(f.t.program.selection.hasString);
      EXPECT_EQ(f.t.program.selection.stringId, planned.string->id);
    }
    EXPECT_EQ(f.undoSteps(), 0u);
  }
}

TEST(CaseView, SnapStepIsTheFirstGridStepWiderThanThreeDpiPixels) {
  struct Case {
    double scale, dpi, step;
  } cases[] = {{2, 1, 10}, {3, 1, 10}, {5, 1, 1}, {5, 2, 10}, {0.05, 1, 100}, {0.001, 1, 1000}};
  for (const Case& c : cases) EXPECT_EQ(snapStep(c.scale, c.dpi), c.step) << c.scale << " px/mm at dpi " << c.dpi;
}

TEST(CaseView, AShortMoveIsAClickAndTheFirstDragStoresTheWholeDefaultCurveSnapped) {
  CaseFixture f;
  toggleEditCurves(f.t.program, f.view, f.env());
  CaseLayout layout = f.layout();
  const Curve defaults = layout.wrestPlankOutline;
  ASSERT_FALSE(f.t.doc().wrestPlankOutline.isPresent);
  Vec2 at = f.client(place(defaults.points[1]));

  f.press(at);
  f.move(plus(at, 2.9, 0));
  f.release(plus(at, 2.9, 0));
  EXPECT_EQ(f.view.dragKind, DragKind::none);
  EXPECT_TRUE(f.view.pointSelected);
  EXPECT_EQ(f.view.selectedCurve.kind, CurveKind::wrestPlankOutline);
  EXPECT_EQ(f.view.selectedPoint, 1);
  EXPECT_EQ(f.undoSteps(), 0u);
  EXPECT_FALSE(f.t.doc().wrestPlankOutline.isPresent);

  Vec2 to = plus(at, 37, 23);
  f.drag(at, {plus(at, 3, 0), to});
  const Curve& stored = f.t.doc().wrestPlankOutline;
  ASSERT_TRUE(stored.isPresent);
  ASSERT_EQ(stored.count(), defaults.count());
  EXPECT_EQ(f.undoSteps(), 1u);
  double step = snapStep(layout.scale, f.dpi);
  Vec2 pointer = clientToPlan(layout, to);
  EXPECT_EQ(stored.points[1].x, std::round(pointer.x / step) * step);
  EXPECT_EQ(stored.points[1].y, std::round(pointer.y / step) * step);
  for (int i : {0, 2, 3}) {
    EXPECT_EQ(stored.points[static_cast<size_t>(i)].x, defaults.points[static_cast<size_t>(i)].x);
    EXPECT_EQ(stored.points[static_cast<size_t>(i)].y, defaults.points[static_cast<size_t>(i)].y);
  }
}

// A soundboard outline of corners with one point B at (200, 0) that is smooth or a corner with
// explicit handles.
Document withOutline(bool cornerB) {
  Document doc = twoRegisters();
  CurvePoint b = pt(200, 0, cornerB);
  if (cornerB) {
    b.hasBefore = b.hasAfter = true;
    b.before = {-40, 0};
    b.after = {0, 40};
  }
  doc.soundboardOutline = curveOf({pt(0, 0, true), b, pt(200, 150, true), pt(0, 150, true)});
  return doc;
}

TEST(CaseView, DraggingAHandleTurnsASmoothPointsOtherHandleAndLeavesACornersAlone) {
  for (bool corner : {false, true}) {
    CaseFixture f(withOutline(corner));
    toggleEditCurves(f.t.program, f.view, f.env());
    Curve start = f.t.doc().soundboardOutline;
    Vec2 b{200, 0};
    f.click(f.client(b));
    ASSERT_TRUE(f.view.pointSelected);
    ASSERT_EQ(f.view.selectedPoint, 1);
    Vec2 handle = f.client(controlPoint(start, 1, true, true));
    Vec2 to = plus(handle, 30, -20);
    Vec2 pointer = clientToPlan(f.layout(), to);
    double farLength = distance(b, controlPoint(start, 1, false, true));
    f.drag(handle, {plus(handle, 4, 0), to});

    const CurvePoint& p = f.t.doc().soundboardOutline.points[1];
    ASSERT_TRUE(p.hasAfter);
    EXPECT_DOUBLE_EQ(p.after.x, pointer.x - b.x);
    EXPECT_DOUBLE_EQ(p.after.y, pointer.y - b.y);
    EXPECT_EQ(p.x, 200);  // a handle drag does not move the point
    if (corner) {
      EXPECT_EQ(p.before.x, -40);
      EXPECT_EQ(p.before.y, 0);
    } else {
      ASSERT_TRUE(p.hasBefore);
      EXPECT_NEAR(cross(p.before, p.after), 0, 1e-9 * length(p.after));
      EXPECT_LT(p.before.x * p.after.x + p.before.y * p.after.y, 0);
      EXPECT_NEAR(length(p.before), farLength, 1e-9);
    }
    EXPECT_EQ(f.undoSteps(), 1u);
  }
}

TEST(CaseView, APointDraggedAwayAndBackStoresNothing) {
  CaseFixture f(withOutline(false));
  toggleEditCurves(f.t.program, f.view, f.env());
  Document before = f.t.doc();
  Vec2 a = f.client({0, 0});
  f.drag(a, {plus(a, 60, 45), plus(a, 0.4, -0.3)});
  EXPECT_EQ(f.undoSteps(), 0u);
  EXPECT_TRUE(curvesEqual(f.t.doc().soundboardOutline, before.soundboardOutline));
}

size_t textItems(const DisplayList& list) {
  size_t n = 0;
  for (const DisplayItem& item : list.items) n += std::holds_alternative<TextItem>(item) ? 1 : 0;
  return n;
}

TEST(CaseView, TheLegendHasNineRowsAndTwelveWithASelectedRegister) {
  CaseFixture f;
  toggleEditCurves(f.t.program, f.view, f.env());
  CaseLayout layout = f.layout();
  EXPECT_EQ(textItems(paintCaseView(&f.t.doc(), &layout, f.view, f.env())), 12u);
  f.t.program.selection = {};
  layout = f.layout();
  EXPECT_EQ(textItems(paintCaseView(&f.t.doc(), &layout, f.view, f.env())), 9u);

  Document empty;
  empty.registers.push_back(namedRegister("8'", 1, {}));
  CaseFixture none(empty);
  CaseLayout emptyLayout = none.layout();
  DisplayList list = paintCaseView(&none.t.doc(), &emptyLayout, none.view, none.env());
  ASSERT_EQ(list.items.size(), 1u);
  EXPECT_EQ(std::get<TextItem>(list.items[0]).text, "No strings to draw");
}

TEST(CaseView, TheWheelZoomStopsAtHalfAndAtSixDpiPixelsPerMillimetre) {
  CaseFixture f(twoRegisters(), 1.25);
  toggleEditCurves(f.t.program, f.view, f.env());
  auto fitShown = [&] {
    CaseLayout layout = f.layout();
    return caseButtons(f.t.program, &layout, f.view, f.env(), false)[1].visible;
  };
  EXPECT_FALSE(fitShown());
  for (int i = 0; i < 60; ++i) turnWheel(f.t.program, f.view, f.env(), {300, 200}, 120, false, false);
  EXPECT_NEAR(f.layout().scale, 6 * f.dpi, 1e-9);
  EXPECT_TRUE(fitShown());
  fitCaseView(f.view);
  EXPECT_FALSE(fitShown());
  for (int i = 0; i < 60; ++i) turnWheel(f.t.program, f.view, f.env(), {300, 200}, -120, false, false);
  EXPECT_EQ(f.view.zoom, kMinCaseZoom);
  EXPECT_EQ(maxCaseZoom(10, 1), 1);  // a view that already shows more than 6 px/mm is not zoomed in
}

TEST(CaseView, AJackRailOffersNoPointEditsWhileTheNutDoes) {
  CaseFixture f;
  toggleEditCurves(f.t.program, f.view, f.env());
  CaseLayout layout = f.layout();
  const Curve rail = layout.registers[0].rail;
  ASSERT_EQ(rail.count(), 2);
  Vec2 at = f.client(place(rail.points[0]));

  f.click(at);
  ASSERT_TRUE(f.view.pointSelected);
  ASSERT_EQ(f.view.selectedCurve.kind, CurveKind::rail);
  layout = f.layout();
  auto buttons = caseButtons(f.t.program, &layout, f.view, f.env(), false);
  for (int i = 3; i <= 5; ++i) EXPECT_FALSE(buttons[static_cast<size_t>(i)].visible) << buttons[static_cast<size_t>(i)].text;
  EXPECT_FALSE(pressRight(f.t.program, f.view, f.env(), at));
  EXPECT_FALSE(addCasePoint(f.t.program, f.view, f.env()));
  EXPECT_FALSE(toggleSelectedCorner(f.t.program, f.view, f.env()));
  EXPECT_FALSE(deleteCasePoint(f.t.program, f.view, f.env()));
  EXPECT_EQ(f.undoSteps(), 0u);
  EXPECT_FALSE(f.t.doc().registers[0].railCurve.isPresent);

  const Curve nut = layout.registers[0].nut;
  Vec2 nutEnd = f.client(place(nut.points[0]));
  EXPECT_TRUE(pressRight(f.t.program, f.view, f.env(), nutEnd));
  EXPECT_EQ(f.undoSteps(), 1u);
  EXPECT_NE(f.t.doc().registers[0].nutCurve.points[0].isCorner, nut.points[0].isCorner);
  layout = f.layout();
  buttons = caseButtons(f.t.program, &layout, f.view, f.env(), false);
  for (int i = 3; i <= 5; ++i) EXPECT_TRUE(buttons[static_cast<size_t>(i)].visible) << buttons[static_cast<size_t>(i)].text;
  EXPECT_TRUE(addCasePoint(f.t.program, f.view, f.env()));
  EXPECT_EQ(f.t.doc().registers[0].nutCurve.count(), nut.count() + 1);
  EXPECT_EQ(f.undoSteps(), 2u);
}

TEST(CaseView, AnImageDroppedOnADocumentWithoutStringsIs1050MillimetresWide) {
  Document doc;
  doc.registers.push_back(namedRegister("8'", 1, {}));
  CaseFixture f(doc);
  ASSERT_TRUE(dropReferenceImage(f.t.program, f.view, f.env(), "scan.png", {40, 30}));
  const Document& d = f.t.doc();
  EXPECT_TRUE(d.hasReferenceImage);
  EXPECT_EQ(d.width, 1050);
  EXPECT_EQ(d.windowsPath.value_or(""), "scan.png");
  EXPECT_TRUE(f.view.editMode);
  EXPECT_TRUE(f.view.imageSelected);
  EXPECT_EQ(f.undoSteps(), 1u);
  EXPECT_TRUE(deleteCasePoint(f.t.program, f.view, f.env()));  // Delete with the image selected removes it
  EXPECT_FALSE(f.t.doc().hasReferenceImage);
  EXPECT_EQ(f.undoSteps(), 2u);
}

TEST(CaseView, ImageDragsMoveAndResizeAsOneStepEachAndAPanStoresNothing) {
  CaseFixture f;
  ASSERT_TRUE(dropReferenceImage(f.t.program, f.view, f.env(), "scan.png", {100, 80}));
  auto env = [&] {
    CaseViewEnv e = f.env();
    e.imageLoaded = true;
    e.imagePixelWidth = 200;
    e.imagePixelHeight = 100;
    return e;
  };
  auto drag = [&](Vec2 from, Vec2 to) {
    pressLeft(f.view, from);
    moveMouse(f.t.program, f.view, env(), to);
    releaseLeft(f.t.program, f.view, env(), to);
  };
  CaseLayout layout = *buildCaseLayout(f.t.doc(), f.view, env());
  ASSERT_TRUE(layout.hasImage);
  EXPECT_DOUBLE_EQ(layout.image.height(), f.t.doc().width / 2);
  Document before = f.t.doc();
  Vec2 inside = planToClient(layout, {before.x + 5, before.y + 5});
  drag(inside, plus(inside, 30, -12));
  EXPECT_DOUBLE_EQ(f.t.doc().x, before.x + 30 / layout.scale);
  EXPECT_DOUBLE_EQ(f.t.doc().y, before.y - 12 / layout.scale);
  EXPECT_EQ(f.t.doc().width, before.width);
  EXPECT_EQ(f.undoSteps(), 2u);

  layout = *buildCaseLayout(f.t.doc(), f.view, env());
  Vec2 corner = planToClient(layout, {layout.image.right, layout.image.bottom});
  Vec2 narrow = planToClient(layout, {f.t.doc().x + 4, layout.image.bottom});
  drag(corner, narrow);
  EXPECT_EQ(f.t.doc().width, 10);  // never narrower than 10 mm
  EXPECT_EQ(f.undoSteps(), 3u);

  f.view.imageSelected = false;
  drag({5, 5}, {45, 25});
  EXPECT_EQ(f.view.panX, 40);
  EXPECT_EQ(f.view.panY, 20);
  EXPECT_EQ(f.undoSteps(), 3u);
}

TEST(CaseView, ACurveDragEndsUnstoredWhenUndoChangesItsCurve) {
  CaseFixture f(withOutline(false));
  toggleEditCurves(f.t.program, f.view, f.env());
  Vec2 a = f.client({0, 0});
  f.drag(a, {plus(a, 50, 0)});
  ASSERT_EQ(f.undoSteps(), 1u);
  f.press(f.client({200, 150}));
  f.move(plus(f.client({200, 150}), 20, 20));
  ASSERT_EQ(f.view.dragKind, DragKind::point);
  ASSERT_TRUE(undo(f.t.program));
  checkCaseView(f.t.program, f.view, f.env());
  EXPECT_EQ(f.view.dragKind, DragKind::none);
  f.release(plus(f.client({200, 150}), 20, 20));
  EXPECT_TRUE(curvesEqual(f.t.doc().soundboardOutline, withOutline(false).soundboardOutline));
}

// Register 0: brass on 60, brass over its stress limit on 62, iron on 64, with a nut curve of one
// point that no string can be fitted to; register 1: brass on 72 and 74 with the default curves.
Document colourDocument() {
  Document doc;
  InstrumentString over = keyString(62, "D4", 12);
  over.tension = 1000;
  InstrumentString iron = keyString(64, "E4", 13);
  iron.material = kIron;
  doc.registers.push_back(namedRegister("8'", 1, {keyString(60, "C4", 11), over, iron}));
  doc.registers[0].nutCurve = curveOf({pt(0, 0, true)});
  doc.registers.push_back(namedRegister("4'", 2, {keyString(72, "C5", 21), keyString(74, "D5", 22)}));
  return doc;
}

TEST(CaseView, StringColoursFollowSelectionCantFitStressThenMaterialAndOtherRegistersFade) {
  constexpr Argb h = 0xFF0078D7;
  auto faded = [](Argb c) { return withAlpha(c, kOtherRegisterAlpha); };
  struct Case {
    bool edit;
    int reg;
    std::vector<Argb> colours;  // plan order: the three of register 0, then register 1's two
  } cases[] = {
      {false, 0, {h, kOverStressColour, kIronColour, faded(kBrassColour), faded(kBrassColour)}},
      {true, 0, {kCantFitColour, kCantFitColour, kCantFitColour, faded(kBrassColour), faded(kBrassColour)}},
      {true, 1, {faded(kBrassColour), faded(kOverStressColour), faded(kIronColour), kBrassColour, kBrassColour}},
      {true, -1,
       {faded(kBrassColour), faded(kOverStressColour), faded(kIronColour), faded(kBrassColour), faded(kBrassColour)}},
  };
  for (const Case& c : cases) {
    CaseFixture f(colourDocument());
    f.t.program.selection.reg = c.reg;
    f.t.program.selection.hasString = c.reg == 0;
    f.t.program.selection.stringId = f.t.doc().registers[0].strings[0].id;
    f.view.editMode = c.edit;
    CaseViewEnv env = f.env();
    env.highlight = h;
    CaseLayout layout = *buildCaseLayout(f.t.doc(), f.view, env);
    std::vector<Argb> drawn;
    for (const DisplayItem& item : paintCaseView(&f.t.doc(), &layout, f.view, env).items) {
      if (const PathItem* path = std::get_if<PathItem>(&item); path && std::string(path->role) == "string") {
        drawn.push_back(path->stroke);
      }
    }
    EXPECT_EQ(drawn, c.colours) << "edit " << c.edit << ", register " << c.reg;
  }
}

TEST(CaseView, FitStringsAndLayOutAgainAreOneStepEachAndAFailedFitNone) {
  CaseFixture f(colourDocument());
  f.view.editMode = true;
  f.t.program.selection.reg = 0;
  EXPECT_FALSE(fitRegisterStrings(f.t.program, f.view, f.env()));
  EXPECT_EQ(f.undoSteps(), 0u);

  f.t.program.selection.reg = 1;
  f.t.host.refreshed = 0;
  ASSERT_TRUE(fitRegisterStrings(f.t.program, f.view, f.env()));
  EXPECT_EQ(f.undoSteps(), 1u);
  EXPECT_TRUE(f.t.host.refreshed & kRenderRequested);  // new tensions are rendered
  const InstrumentString& fitted = f.t.doc().registers[1].strings[0];
  EXPECT_NEAR(fitted.tension, tensionForFrequency(fitted.frequency, fitted.length, fitted.diameter, fitted.material), 1e-9);

  CaseLayout layout = f.layout();
  Curve defaults = layout.registers[1].bridge;
  Vec2 end = f.client(place(defaults.points[0]));
  f.drag(end, {plus(end, 40, 0)});
  ASSERT_EQ(f.undoSteps(), 2u);
  ASSERT_FALSE(curvesEqual(f.t.doc().registers[1].bridgeCurve, defaults));
  ASSERT_TRUE(layOutAgain(f.t.program, f.view, f.env()));
  EXPECT_EQ(f.undoSteps(), 3u);
  EXPECT_TRUE(curvesEqual(f.t.doc().registers[1].bridgeCurve, defaults));
  EXPECT_FALSE(f.view.pointSelected);
}

}  // namespace
}  // namespace rellisk
