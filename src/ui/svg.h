#pragma once
// A display list written as an SVG document at true scale: one user unit is one millimetre of the case
// plan and the page is given in millimetres, so that the picture prints at 1:1. Plan items keep their
// millimetre coordinates; client items are placed through the inverse of the list's transform, and
// pixel sizes become millimetres by the list's scale. Items carry their role as the class attribute.
// Pure, any thread.

#include <string>

#include "ui/display_list.h"

namespace rellisk {

std::string displayListSvg(const DisplayList& list);

}  // namespace rellisk
