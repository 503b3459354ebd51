// Any bytes as a .scl scale: refused with a message, or a scale of 1 to 1024 pitches, each a finite
// ratio above 0; retuning a register to it either refuses with a message or leaves every string at a
// frequency a string can sound, on its own key.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/document.h"
#include "model/pitch.h"
#include "model/scala.h"

namespace {

using namespace rellisk;

Register testRegister() {
  Register reg;
  reg.keyboardA4 = 415;
  for (const char* name : {"C2", "F#3", "A4", "Bb4", "G6"}) {
    InstrumentString s;
    s.name.set(name);
    s.frequency = 415;
    s.length = 500;
    s.diameter = 0.3;
    reg.strings.push_back(s);
  }
  return reg;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
  Register reg = testRegister();
  if (!retuneRegisterToScale(reg, *scale, standardMapping(415), 0, &message)) {
    if (message.empty()) std::abort();
    return 0;
  }
  for (const InstrumentString& s : reg.strings) {
    if (!(s.frequency >= kRenderLimits.minFundamental && s.frequency <= kRenderLimits.maxFundamental)) std::abort();
    if (!std::isfinite(s.tension) || stringKey(reg, s) != noteMidiKey(*parseNoteName(s.name.view()))) std::abort();
  }
  return 0;
}
