// Any bytes as a .scl scale: refused with a message, or a scale of 1 to 1024 pitches, each a finite
// ratio above 0, that retunes a register soundly (scala_check.h).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/scala.h"
#include "scala_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rellisk;
  std::string message;
  std::optional<ScalaScale> scale = parseScl(std::string_view(reinterpret_cast<const char*>(data), size), &message);
  if (!scale) {
    if (message.empty()) std::abort();
    return 0;
  }
  if (scale->cents.empty() || scale->cents.size() > static_cast<size_t>(kMaxScaleDegrees)) std::abort();
  for (double cents : scale->cents) {
    double ratio = std::exp2(cents / 1200);
    if (!std::isfinite(ratio) || !(ratio > 0)) std::abort();
  }
  fuzz::checkRetune(*scale, standardMapping(415));
  return 0;
}
