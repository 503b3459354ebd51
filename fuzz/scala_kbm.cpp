// Any bytes as a .kbm keyboard mapping: refused with a message, or a mapping whose keys lie in 0 to 127
// (the last not below the first), whose pattern is no longer than its size, whose degrees lie within
// the scale limit and whose reference frequency is finite and above 0, and that retunes a register
// soundly on a 12-note scale (scala_check.h).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/scala.h"
#include "scala_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rellisk;
  std::string message;
  std::optional<KeyboardMapping> m = parseKbm(std::string_view(reinterpret_cast<const char*>(data), size), &message);
  if (!m) {
    if (message.empty()) std::abort();
    return 0;
  }
  auto isKey = [](int32_t key) { return key >= 0 && key <= 127; };
  if (!isKey(m->firstKey) || !isKey(m->lastKey) || m->lastKey < m->firstKey || !isKey(m->middleKey) ||
      !isKey(m->referenceKey) || m->size < 0 || m->size > kMaxScaleDegrees || m->octaveDegree < 0 ||
      m->octaveDegree > kMaxScaleDegrees || m->degrees.size() > static_cast<size_t>(m->size) ||
      !std::isfinite(m->referenceFrequency) || !(m->referenceFrequency > 0))
    std::abort();
  for (int32_t degree : m->degrees)
    if (degree != kUnmappedKey && (degree < 0 || degree > kMaxScaleDegrees)) std::abort();
  ScalaScale equal;
  for (int i = 1; i <= 12; ++i) equal.cents.push_back(100.0 * i);
  fuzz::checkRetune(equal, *m);
  return 0;
}
