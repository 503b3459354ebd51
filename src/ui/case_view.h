#pragma once
// The case view without its window: the view state, the layout rebuilt from the document for every
// paint and mouse action (plan and string geometry, the curves in use, the fitted plan rectangle and
// the plan-to-client transform), and the paint algorithm as a display list. The editing (hit tests,
// drags, commands) is in ui/case_edit.h. Window thread; the layout and the paint are pure.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "geometry/curve.h"
#include "geometry/string_plan.h"
#include "model/document.h"
#include "ui/display_list.h"
#include "ui/program.h"

namespace rellisk {

struct PlanRect {
  double left = 0, top = 0, right = 0, bottom = 0;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
};

enum class DragKind { none, pan, point, handle, imageMove, imageResize };

struct CaseViewState {
  bool editMode = false;
  bool pointSelected = false;
  CurveId selectedCurve;
  int selectedPoint = 0;
  bool imageSelected = false;
  double zoom = 1;
  double panX = 0;  // pixels
  double panY = 0;
  bool frozenBounds = false;
  PlanRect frozen;
  bool buttonDown = false;
  Vec2 press;  // client pixels
  DragKind dragKind = DragKind::none;
  // A curve drag: the curve, the point, the handle side, the curve as the drag began and the working
  // copy that stands in for it until the release.
  CurveId dragId;
  int dragPoint = 0;
  bool dragAfter = false;
  Curve dragStart;
  Curve dragCurve;
  // An image drag: the rectangle as it began and the working one.
  PlanRect imageStart;
  double imageX = 0, imageY = 0, imageWidth = 0;
  double panStartX = 0, panStartY = 0;
};

// What the window side tells the view for one layout: the client size, the DPI scale, the system
// colours and font, the main window's selection, the settings and whether the reference image loads.
struct CaseViewEnv {
  int clientWidth = 1;
  int clientHeight = 1;
  double dpi = 1;
  Argb highlight = 0xFF0078D7;
  Argb buttonFace = 0xFFF0F0F0;
  Argb greyText = 0xFF6D6D6D;
  double fontSize = 12;  // the UI font's em in pixels
  Selection selection;
  bool fitAdjustsGauges = true;
  bool imageLoaded = false;  // the document's reference image decodes
  int imagePixelWidth = 0;
  int imagePixelHeight = 0;
};

// The environment of `program` for a client area, with the selection and the setting filled in.
CaseViewEnv caseViewEnv(const Program& program, int clientWidth, int clientHeight, double dpi);

struct CaseLayout {
  StringPlan plan;
  std::vector<StringGeometry> geometry;  // one per plan entry
  Curve soundboardOutline;               // the curves in use: the document's, the defaults, or the
  Curve wrestPlankOutline;               // working copy of a drag
  std::vector<RegisterCurves> registers;
  PlanRect rect;  // the fitted plan area
  double base = 1;
  double scale = 1;  // pixels per millimetre
  double offsetX = 0;
  double offsetY = 0;
  bool hasImage = false;  // the reference image is shown (it loads and has a height)
  PlanRect image;
  bool fitImpossible = false;
};

// Nothing when memory runs out. Valid while the document is neither changed nor moved.
std::optional<CaseLayout> buildCaseLayout(const Document& document, const CaseViewState& view,
                                          const CaseViewEnv& env);

Vec2 planToClient(const CaseLayout& layout, Vec2 plan);
Vec2 clientToPlan(const CaseLayout& layout, Vec2 client);

// The curve with this id in a layout or in the document; null when there is none.
const Curve* layoutCurve(const CaseLayout& layout, CurveId id);
Curve* documentCurve(Document& document, CurveId id);

// The point markers of edit mode, in their order: both outlines and, with a register selected, its
// nut, bridge and rail.
struct EditableCurve {
  CurveId id;
  const Curve* curve;
  Argb colour;
};
std::vector<EditableCurve> editableCurves(const CaseLayout& layout, const CaseViewEnv& env);

inline constexpr Argb kSoundboardFill = 0xFFEDD9AD;
inline constexpr Argb kSoundboardLine = 0xFF734D26;
inline constexpr Argb kWrestPlankColour = 0xFFB88C5C;
inline constexpr Argb kCaseLine = 0xFF66401F;
inline constexpr Argb kNutColour = 0xFF28AA3C;
inline constexpr Argb kBridgeColour = 0xFFF08C14;
inline constexpr Argb kRailColour = 0xFF9646C8;
inline constexpr Argb kBrassColour = 0xFFBF9940;
inline constexpr Argb kIronColour = 0xFF6B7380;
inline constexpr Argb kCantFitColour = 0xFFFF00FF;
inline constexpr Argb kOverStressColour = 0xFFFF0000;
inline constexpr uint32_t kOtherRegisterAlpha = 0x73;

// The colour a planned string is drawn in: the selection (outside edit mode), "Can't fit", over the
// stress limit, then its material; registers other than the selected one at alpha 0x73.
Argb stringColour(const CaseLayout& layout, const CaseViewState& view, const CaseViewEnv& env, size_t entry);

// The whole pane: "No strings to draw" without a layout or planned strings.
DisplayList paintCaseView(const Document* document, const CaseLayout* layout, const CaseViewState& view,
                          const CaseViewEnv& env);

// The legend box in the bottom right corner of the client area: 9 rows, 12 with a selected register.
void appendLegend(DisplayList& list, const CaseViewEnv& env, bool registerSelected);
int legendRowCount(bool registerSelected);

// The pane's buttons, ids their command numbers, as they are shown for a view state.
enum CaseCommand : int {
  kCaseEditCurves = 100,
  kCaseFit = 101,
  kCaseLayOutAgain = 102,
  kCaseCornerOrSmooth = 103,
  kCaseAddPoint = 104,
  kCaseDeletePoint = 105,
  kCaseFitStrings = 106,
  kCaseAdjustGauges = 107,
  kCaseChooseImage = 108,
  kCaseRemoveImage = 109,
  kCaseImageMissing = 110,
};
struct CaseButton {
  int id = 0;
  const char* text = "";
  bool visible = false;
  bool enabled = true;
  bool checked = false;
  int left = 0, top = 0, width = 0, height = 0;  // client pixels
};
// `imageMissing`: the document has a reference image that cannot be loaded.
std::array<CaseButton, 11> caseButtons(const Program& program, const CaseLayout* layout, const CaseViewState& view,
                                       const CaseViewEnv& env, bool imageMissing);

}  // namespace rellisk
