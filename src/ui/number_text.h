#pragma once
// One number as text by a printf format ("%.1f", "%g"), for the windows' labels and list cells.

#include <cstdio>
#include <string>

namespace rellisk {

inline std::string numberText(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace rellisk
