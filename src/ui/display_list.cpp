#include "ui/display_list.h"

#include <algorithm>

namespace rellisk {

double drawnPixels(Extent extent, double pixelsPerMillimetre) {
  return std::max(extent.millimetres * pixelsPerMillimetre, extent.pixels);
}

Vec2 toClient(const DisplayList& list, Space space, Vec2 point) {
  if (space == Space::client) return point;
  return {point.x * list.scale + list.offsetX, point.y * list.scale + list.offsetY};
}

Figure polyline(const std::vector<Vec2>& points, bool closed) {
  Figure figure;
  figure.closed = closed;
  if (points.empty()) return figure;
  figure.start = points.front();
  for (size_t i = 1; i < points.size(); ++i) figure.steps.push_back({false, {}, {}, points[i]});
  return figure;
}

Figure rectangle(double left, double top, double right, double bottom) {
  return polyline({{left, top}, {right, top}, {right, bottom}, {left, bottom}}, true);
}

double estimateTextWidth(std::string_view text, double fontSize) {
  size_t codePoints = 0;
  for (char c : text) codePoints += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return static_cast<double>(codePoints) * 0.55 * fontSize;
}

}  // namespace rellisk
