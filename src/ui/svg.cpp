#include "ui/svg.h"

#include <charconv>
#include <cstdio>

namespace rellisk {

namespace {

// Shortest text that reads back as the same double, so that a reader gets the plan's numbers exactly.
std::string number(double value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value == 0 ? 0.0 : value);
  return std::string(buffer, result.ptr);
}

std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string paint(const char* attribute, Argb colour) {
  if (alphaOf(colour) == 0) return std::string(" ") + attribute + "=\"none\"";
  char text[64];
  std::snprintf(text, sizeof text, " %s=\"#%06x\"", attribute, colour & 0xFFFFFFu);
  std::string out = text;
  if (alphaOf(colour) != 255) out += std::string(" ") + attribute + "-opacity=\"" + number(alphaOf(colour) / 255.0) + "\"";
  return out;
}

std::string roleOf(const char* role) { return role && *role ? std::string(" class=\"") + escaped(role) + "\"" : ""; }

struct Writer {
  const DisplayList& list;
  std::string out;

  // Millimetres per unit of the item's space.
  double unit(Space space) const { return space == Space::plan ? 1 / list.scale : 1; }

  std::string placement(Space space) const {
    if (space == Space::plan) return "";
    double k = 1 / list.scale;
    return " transform=\"matrix(" + number(k) + " 0 0 " + number(k) + " " + number(-list.offsetX * k) + " " +
           number(-list.offsetY * k) + ")\"";
  }

  static std::string point(Vec2 p) { return number(p.x) + " " + number(p.y); }

  void write(const PathItem& item) {
    std::string d;
    for (const Figure& figure : item.figures) {
      d += (d.empty() ? "M" : " M") + point(figure.start);
      for (const PathStep& step : figure.steps) {
        d += step.curved ? " C" + point(step.control1) + " " + point(step.control2) + " " + point(step.end)
                         : " L" + point(step.end);
      }
      if (figure.closed) d += " Z";
    }
    bool line = item.figures.size() == 1 && item.figures[0].steps.size() == 1 && !item.figures[0].steps[0].curved &&
                !item.figures[0].closed;
    if (line) {
      const Figure& f = item.figures[0];
      out += "<line" + roleOf(item.role) + " x1=\"" + number(f.start.x) + "\" y1=\"" + number(f.start.y) + "\" x2=\"" +
             number(f.steps[0].end.x) + "\" y2=\"" + number(f.steps[0].end.y) + "\"";
    } else {
      out += "<path" + roleOf(item.role) + " d=\"" + d + "\"" + paint("fill", item.fill);
    }
    out += paint("stroke", item.stroke);
    if (alphaOf(item.stroke) != 0) {
      double pixels = drawnPixels(item.width, list.scale);
      out += " stroke-width=\"" + number(pixels * unit(item.space)) + "\"";
      if (item.cap == LineCap::round) out += " stroke-linecap=\"round\"";
      if (item.join == LineJoin::round) out += " stroke-linejoin=\"round\"";
    }
    out += placement(item.space) + "/>\n";
  }

  void write(const MarkItem& item) {
    double half = drawnPixels(item.size, list.scale) * unit(item.space) / 2;
    if (item.shape == MarkShape::square) {
      out += "<rect" + roleOf(item.role) + " x=\"" + number(item.centre.x - half) + "\" y=\"" + number(item.centre.y - half) +
             "\" width=\"" + number(2 * half) + "\" height=\"" + number(2 * half) + "\"";
    } else {
      out += "<circle" + roleOf(item.role) + " cx=\"" + number(item.centre.x) + "\" cy=\"" + number(item.centre.y) +
             "\" r=\"" + number(half) + "\"";
    }
    out += paint("fill", item.fill) + paint("stroke", item.outline);
    if (alphaOf(item.outline) != 0) out += " stroke-width=\"" + number(item.outlineWidth * unit(item.space)) + "\"";
    out += placement(item.space) + "/>\n";
  }

  void write(const TextItem& item) {
    bool centre = item.align == TextAlign::centre;
    double width = item.right - item.left;
    out += "<text x=\"" + number(centre ? (item.left + item.right) / 2 : item.left) + "\" y=\"" +
           number((item.top + item.bottom) / 2) + "\" font-family=\"Segoe UI, sans-serif\" font-size=\"" +
           number(item.fontSize) + "\" dominant-baseline=\"central\"" + (centre ? " text-anchor=\"middle\"" : "") +
           paint("fill", item.colour);
    // Too long for its box by the estimate: squeezed into it, as the pane cuts it.
    if (estimateTextWidth(item.text, item.fontSize) > width && width > 0) {
      out += " textLength=\"" + number(width) + "\" lengthAdjust=\"spacingAndGlyphs\"";
    }
    out += placement(Space::client) + ">" + escaped(item.text) + "</text>\n";
  }

  void write(const ImageItem& item) {
    out += "<image x=\"" + number(item.x) + "\" y=\"" + number(item.y) + "\" width=\"" + number(item.width) +
           "\" height=\"" + number(item.height) + "\" preserveAspectRatio=\"none\" href=\"" + escaped(item.path) + "\"/>\n";
  }
};

}  // namespace

std::string displayListSvg(const DisplayList& list) {
  Writer writer{list, {}};
  double left = -list.offsetX / list.scale;
  double top = -list.offsetY / list.scale;
  double width = list.clientWidth / list.scale;
  double height = list.clientHeight / list.scale;
  std::string& out = writer.out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + number(width) + "mm\" height=\"" +
         number(height) + "mm\" viewBox=\"" + number(left) + " " + number(top) + " " + number(width) + " " +
         number(height) + "\">\n";
  out += "<rect x=\"" + number(left) + "\" y=\"" + number(top) + "\" width=\"" + number(width) + "\" height=\"" +
         number(height) + "\"" + paint("fill", list.background) + "/>\n";
  for (const DisplayItem& item : list.items) {
    std::visit([&](const auto& value) { writer.write(value); }, item);
  }
  out += "</svg>\n";
  return out;
}

}  // namespace rellisk
