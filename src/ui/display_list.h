#pragma once
// A picture as a list of drawing records, built by portable code and replayed by whoever draws it:
// GDI+ in the case pane, SVG text for a printed plan. Geometry lies in one of two spaces: the case
// plan (millimetres, taken to the client area by the list's transform) or the client area itself
// (pixels). Line widths and mark sizes are given in millimetres and pixels at once and drawn as the
// larger of the two, so that a stroke never gets thinner than a hairline when zoomed out.
// Plain values, any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/vec2.h"

namespace rellisk {

using Argb = uint32_t;  // alpha in the top byte

inline constexpr uint32_t alphaOf(Argb colour) { return colour >> 24; }
inline constexpr Argb withAlpha(Argb colour, uint32_t alpha) { return (colour & 0xFFFFFFu) | (alpha << 24); }

enum class Space { plan, client };

// Drawn as max(millimetres · pixels per millimetre, pixels) pixels.
struct Extent {
  double millimetres = 0;
  double pixels = 0;
};
double drawnPixels(Extent extent, double pixelsPerMillimetre);

struct PathStep {
  bool curved = false;  // a cubic Bezier through the two controls, else a line
  Vec2 control1;
  Vec2 control2;
  Vec2 end;
};
struct Figure {
  Vec2 start;
  std::vector<PathStep> steps;
  bool closed = false;
};

enum class LineCap { flat, round };
enum class LineJoin { miter, round };

// A fill and then a stroke of the same figures; a colour of alpha 0 is not drawn. `role` names what
// the item shows ("string", "nut"…) for whoever reads the list as a document; drawing ignores it.
struct PathItem {
  Space space = Space::plan;
  const char* role = "";
  std::vector<Figure> figures;
  Argb fill = 0;
  Argb stroke = 0;
  Extent width;
  LineCap cap = LineCap::flat;
  LineJoin join = LineJoin::miter;
};

enum class MarkShape { square, disc };
// A square or a disc of `size` across, centred on `centre`, filled and then outlined.
struct MarkItem {
  Space space = Space::plan;
  const char* role = "";
  MarkShape shape = MarkShape::square;
  Vec2 centre;
  Extent size;
  Argb fill = 0;
  Argb outline = 0;
  double outlineWidth = 0;  // pixels
};

enum class TextAlign { left, centre };
// One line of text in the UI font, vertically centred in its box and cut at its edges. Client space.
struct TextItem {
  double left = 0, top = 0, right = 0, bottom = 0;
  std::string text;  // UTF-8
  Argb colour = 0xFF000000;
  double fontSize = 12;  // pixels, the height of the font's em
  TextAlign align = TextAlign::left;
};

// An image file drawn scaled into a plan rectangle.
struct ImageItem {
  std::string path;  // UTF-8
  double x = 0, y = 0, width = 0, height = 0;  // mm
};

using DisplayItem = std::variant<PathItem, MarkItem, TextItem, ImageItem>;

struct DisplayList {
  int clientWidth = 1;
  int clientHeight = 1;
  Argb background = 0xFFFFFFFF;
  // Plan to client: (x·scale + offsetX, y·scale + offsetY).
  double scale = 1;
  double offsetX = 0;
  double offsetY = 0;
  std::vector<DisplayItem> items;  // in drawing order
};

Vec2 toClient(const DisplayList& list, Space space, Vec2 point);

// A line or a polygon of straight edges.
Figure polyline(const std::vector<Vec2>& points, bool closed);
Figure rectangle(double left, double top, double right, double bottom);

// The width of a line of text at a font size, estimated without a font: 0.55 em per character (the
// average advance of the usual sans-serif UI faces over mixed letters), counting code points.
double estimateTextWidth(std::string_view text, double fontSize);

}  // namespace rellisk
