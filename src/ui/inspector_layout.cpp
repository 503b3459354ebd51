#include "ui/inspector_layout.h"

#include <algorithm>

#include "ui/inspector_rows.h"

namespace rellisk {

namespace {

int px(int units, double scale) { return static_cast<int>(units * scale + 0.5); }

}  // namespace

InspectorColumn inspectorColumn(bool hasDocument, bool hasRegister, bool hasString, bool noteShown, double scale) {
  auto rows = inspectorRows();
  InspectorColumn column;
  column.tops.assign(rows.size(), -1);
  const int pitch = px(kInspectorPitch, scale);
  int y = px(kInspectorMargin, scale);
  int lastGroup = -1;
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    if (!hasDocument || !groupShown(rows[i].group, hasRegister, hasString)) continue;
    int group = static_cast<int>(rows[i].group);
    if (lastGroup >= 0 && group != lastGroup) y += px(kInspectorGap, scale);
    lastGroup = group;
    column.tops[i] = y;
    y += pitch;
    if (i + 1 == static_cast<int>(rows.size()) && noteShown) {  // the note's own line below "Generate"
      column.noteTop = y;
      y += pitch;
    }
  }
  column.content = y + px(kInspectorMargin, scale);
  return column;
}

int clampScroll(int offset, int content, int visible) { return std::clamp(offset, 0, std::max(0, content - visible)); }

int scrollBy(int offset, ScrollMove move, int content, int visible, double scale) {
  switch (move) {
    case ScrollMove::lineUp: offset -= px(kInspectorLine, scale); break;
    case ScrollMove::lineDown: offset += px(kInspectorLine, scale); break;
    case ScrollMove::pageUp: offset -= visible; break;
    case ScrollMove::pageDown: offset += visible; break;
    case ScrollMove::top: offset = 0; break;
    case ScrollMove::bottom: offset = content; break;
  }
  return clampScroll(offset, content, visible);
}

int scrollByWheel(int offset, int delta, int content, int visible, double scale) {
  constexpr int kNotch = 120;  // the wheel's units to a notch
  return clampScroll(offset - delta * px(kInspectorNotch, scale) / kNotch, content, visible);
}

}  // namespace rellisk
