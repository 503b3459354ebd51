#include "ui/main_layout.h"

#include <algorithm>
#include <cmath>

namespace rellisk {

namespace {

// Sizes before scaling.
constexpr int kMargin = 8;
constexpr int kRowHeight = 28;  // the toolbar row and the list buttons
constexpr int kGap = 6;         // between toolbar controls
constexpr int kLabelHeight = 20;
constexpr int kLeftColumn = 290;
constexpr int kInspectorWidth = 360;
constexpr int kKeyboardHeight = 96;
constexpr int kListButton = 28;
constexpr int kListButtonPitch = 30;
constexpr double kRegisterShare = 0.30;
constexpr double kWaveformShare = 0.28;

struct Scaler {
  double scale;
  int operator()(int units) const { return static_cast<int>(std::lround(units * scale)); }
};

}  // namespace

MainLayout mainLayout(const LayoutInputs& in) {
  const Scaler s{in.scale};
  const int m = s(kMargin);
  MainLayout layout;
  auto put = [&](Place place, int x, int y, int w, int h, bool shown = true) {
    layout[static_cast<int>(place)] = {x, y, std::max(0, w), std::max(0, h), shown};
  };

  // Toolbar row.
  int x = m;
  const int row = s(kRowHeight);
  const struct { Place place; int width; } boxes[] = {{Place::record, 150},      {Place::followKeyboard, 130},
                                                      {Place::sympatheticResonance, 170}, {Place::waveformBox, 100},
                                                      {Place::inspectorBox, 100}};
  for (const auto& box : boxes) {
    put(box.place, x, m, s(box.width), row);
    x += s(box.width) + s(kGap);
  }
  const int labelTop = m + (row - s(kLabelHeight)) / 2;
  put(Place::openclLabel, x, labelTop, s(52), s(kLabelHeight), in.openclListed);
  put(Place::openclList, x + s(52) + s(kGap), m, s(320), row, in.openclListed);
  put(Place::openclLink, x, labelTop, s(520), s(kLabelHeight), !in.openclListed);
  put(Place::progress, in.width - m - s(200), m + (row - s(14)) / 2, s(200), s(14));

  // The panels below it, down to the status bar.
  const int top = m + row + m;
  const int bottom = in.height - in.statusHeight - m;
  const int height = std::max(0, bottom - top);

  // Left column: two labels, two lists, two rows of buttons.
  const int label = s(kLabelHeight), button = s(kListButton), pitch = s(kListButtonPitch), left = s(kLeftColumn);
  const int lists = std::max(0, height - 2 * label - 2 * (button + m) - m);
  const int registers = static_cast<int>(std::lround(lists * kRegisterShare));
  int y = top;
  put(Place::registersLabel, m, y, left, label);
  y += label;
  put(Place::registerList, m, y, left, registers);
  y += registers + m / 2;
  put(Place::addRegister, m, y, button, button);
  put(Place::deleteRegister, m + pitch, y, button, button);
  y += button + m;
  put(Place::stringsLabel, m, y, left, label);
  y += label;
  put(Place::stringList, m, y, left, lists - registers);
  y += lists - registers + m / 2;
  put(Place::addString, m, y, button, button);
  put(Place::deleteString, m + pitch, y, button, button);

  // Inspector at the right edge; the middle between it and the column.
  const int inspector = s(kInspectorWidth);
  put(Place::inspector, in.width - m - inspector, top, inspector, height, in.inspector);
  const int middleLeft = m + left + m;
  const int middleRight = in.inspector ? in.width - m - inspector - m : in.width - m;
  const int middle = middleRight - middleLeft;
  const int keyboard = s(kKeyboardHeight);
  put(Place::keyboard, middleLeft, bottom - keyboard, middle, keyboard);
  int caseTop = top;
  if (in.waveform) {
    const int wave = static_cast<int>(std::lround(height * kWaveformShare));
    put(Place::waveform, middleLeft, top, middle, wave);
    caseTop = top + wave + m;
  } else {
    put(Place::waveform, middleLeft, top, middle, 0, false);
  }
  put(Place::caseView, middleLeft, caseTop, middle, bottom - keyboard - m - caseTop);
  return layout;
}

std::array<int, 4> statusPartEdges(int width) {
  auto share = [&](int percent) { return width * percent / 100; };
  return {share(34), share(58), share(80), -1};
}

}  // namespace rellisk
