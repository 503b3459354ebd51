#pragma once
// The case editor without its window: hit tests for points, handles, the reference image and strings;
// the mouse (the drag machine with its threshold and snapping, the click, the right button, the
// wheel) and the pane's commands. Each committed edit is one undo step of the main window, reported
// with kChangeFields (and kChangeSound when strings changed). The window side decodes images, so the
// commands that take one are told that it loads. Window thread.
//
// Every function that takes an environment builds the layout from it; the mouse functions do nothing
// without an open document or when the layout cannot be built, and return whether the pane must be
// painted again.

#include <filesystem>
#include <optional>

#include "ui/case_view.h"

namespace rellisk {

struct Program;

struct PointHit {
  CurveId id;
  int index = 0;
};
// The nearest point of the editable curves within 8 px·dpi of `client`; on equal distance the first
// in marker order.
std::optional<PointHit> hitPoint(const CaseLayout& layout, const CaseViewEnv& env, Vec2 client);
// A visible handle of the selected point within 8 px·dpi, the before side first: true for the after side.
std::optional<bool> hitHandle(const CaseLayout& layout, const CaseViewState& view, const CaseViewEnv& env, Vec2 client);
// The plan entry of the string nearest `client` by perpendicular distance below 8 px·dpi, among those
// whose projection lies within 10 px·dpi of their ends; the later one on a tie.
std::optional<size_t> hitString(const CaseLayout& layout, const CaseViewEnv& env, Vec2 client);
// The grid step a dragged point snaps to: the first of 1, 10, 100 and 1000 mm wider than 3 px·dpi on
// screen, 1000 when none is.
double snapStep(double scale, double dpi);

void pressLeft(CaseViewState& view, Vec2 client);
bool moveMouse(Program& program, CaseViewState& view, const CaseViewEnv& env, Vec2 client);
// Release of the left button: the end of a drag (stored) or a click.
bool releaseLeft(Program& program, CaseViewState& view, const CaseViewEnv& env, Vec2 client);
// Losing the mouse capture ends a drag as a release does, and is no click.
bool loseCapture(Program& program, CaseViewState& view, const CaseViewEnv& env);
bool pressRight(Program& program, CaseViewState& view, const CaseViewEnv& env, Vec2 client);
// `delta` in wheel units (120 a notch); `horizontal` for the tilt wheel.
bool turnWheel(Program& program, CaseViewState& view, const CaseViewEnv& env, Vec2 client, int delta, bool shift,
               bool horizontal);
// Zoom limits for a layout's base scale.
inline constexpr double kMinCaseZoom = 0.5;
double maxCaseZoom(double base, double dpi);

// After every document or selection change, undo and redo: drops selections that no longer hold,
// leaves edit mode without a document, and ends a curve drag whose curve changed under it.
void checkCaseView(Program& program, CaseViewState& view, const CaseViewEnv& env);

// The commands. Each returns true when it changed the document or the view.
bool toggleEditCurves(Program& program, CaseViewState& view, const CaseViewEnv& env);
bool fitCaseView(CaseViewState& view);
bool layOutAgain(Program& program, CaseViewState& view, const CaseViewEnv& env);
bool toggleSelectedCorner(Program& program, CaseViewState& view, const CaseViewEnv& env);
bool addCasePoint(Program& program, CaseViewState& view, const CaseViewEnv& env);
bool deleteCasePoint(Program& program, CaseViewState& view, const CaseViewEnv& env);
bool fitRegisterStrings(Program& program, const CaseViewState& view, const CaseViewEnv& env);
// "Adjust gauges": the setting, saved.
void setAdjustGauges(bool checked);
// "Choose…" with a file that loads as an image.
bool chooseReferenceImage(Program& program, const std::filesystem::path& image);
// "Remove".
bool removeReferenceImage(Program& program, CaseViewState& view, const CaseViewEnv& env);
// A file that loads as an image dropped at `client`: the new reference image, edit mode on, the image
// selected.
bool dropReferenceImage(Program& program, CaseViewState& view, const CaseViewEnv& env, const std::filesystem::path& image,
                        Vec2 client);

}  // namespace rellisk
