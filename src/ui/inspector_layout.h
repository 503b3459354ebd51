#pragma once
// Where the inspector's rows sit in its column and how far the column scrolls. Sizes are pixels:
// 1/96-inch units times the scale, each rounded. Pure.

#include <vector>

namespace rellisk {

inline constexpr int kInspectorPitch = 26;   // one row
inline constexpr int kInspectorGap = 8;      // between groups
inline constexpr int kInspectorMargin = 10;
inline constexpr int kInspectorLine = 20;    // a scroll-bar arrow's step
inline constexpr int kInspectorNotch = 60;   // one notch of the mouse wheel

struct InspectorColumn {
  std::vector<int> tops;  // each row's top in the unscrolled column, -1 for a row not shown
  int noteTop = -1;       // "Changed since generated" below "Generate", -1 while not shown
  int content = 0;        // the column's height, margins included
};

// Rows of the shown groups top to bottom in table order, a gap between groups. Without a document
// no row is shown.
InspectorColumn inspectorColumn(bool hasDocument, bool hasRegister, bool hasString, bool noteShown, double scale);

// The scroll offset kept within the column: 0 to content − visible, 0 while all of it fits.
int clampScroll(int offset, int content, int visible);

enum class ScrollMove { lineUp, lineDown, pageUp, pageDown, top, bottom };
// The offset after a scroll-bar action: a line is 20 units, a page the visible height. Clamped.
int scrollBy(int offset, ScrollMove move, int content, int visible, double scale);
// The offset after the wheel turned by `delta` (120 a notch, positive away from the user: up). Clamped.
int scrollByWheel(int offset, int delta, int content, int visible, double scale);

}  // namespace rellisk
