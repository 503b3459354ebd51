#pragma once
// Where the main window's children go for a client size: the toolbar row, the left column with the
// two lists, the middle with the waveform, the case view and the keyboard, the inspector at the right,
// and the status bar's part edges. Sizes are 1/96-inch units times the scale, rounded. Pure.

#include <array>

namespace rellisk {

enum class Place {
  record, followKeyboard, sympatheticResonance, waveformBox, inspectorBox,
  openclLabel, openclList, openclLink, progress,
  registersLabel, registerList, addRegister, deleteRegister,
  stringsLabel, stringList, addString, deleteString,
  waveform, caseView, keyboard, inspector,
  count
};

struct PlaceRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool shown = true;
};

struct LayoutInputs {
  int width = 0, height = 0;  // client area
  int statusHeight = 0;       // the status bar's own height, already in pixels
  double scale = 1;
  bool openclListed = true;   // the device list shows, else the link does
  bool waveform = true;
  bool inspector = true;
};

using MainLayout = std::array<PlaceRect, static_cast<int>(Place::count)>;
MainLayout mainLayout(const LayoutInputs& inputs);
inline const PlaceRect& at(const MainLayout& layout, Place place) { return layout[static_cast<int>(place)]; }

// The right edges of the status bar's four parts: 34%, 58% and 80% of the width, the last to the edge
// (-1).
std::array<int, 4> statusPartEdges(int width);

// The smallest window, before scaling.
inline constexpr int kMinWindowWidth = 1000;
inline constexpr int kMinWindowHeight = 640;

}  // namespace rellisk
