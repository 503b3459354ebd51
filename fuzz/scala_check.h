#pragma once
// What the Scala fuzz targets ask of a scale and a mapping the readers accepted: retuning a register
// to them either refuses with a message or leaves every note-named string at a frequency a string can
// sound, with a finite tension, on its own key (those the mapping leaves alone start on theirs).
#include <cmath>
#include <cstdlib>
#include <string>

#include "model/document.h"
#include "model/pitch.h"
#include "model/scala.h"

namespace rellisk::fuzz {

inline void checkRetune(const ScalaScale& scale, const KeyboardMapping& mapping) {
  Register reg;
  reg.keyboardA4 = 415;
  for (const char* name : {"C2", "F#3", "A4", "Bb4", "G6"}) {
    InstrumentString s;
    s.name.set(name);
    s.frequency = 415 * std::exp2(static_cast<double>(noteMidiKey(*parseNoteName(name)) - 69) / 12);
    s.length = 500;
    s.diameter = 0.3;
    reg.strings.push_back(s);
  }
  std::string message;
  if (!retuneRegisterToScale(reg, scale, mapping, 0, &message)) {
    if (message.empty()) std::abort();
    return;
  }
  for (const InstrumentString& s : reg.strings) {
    if (!(s.frequency >= kRenderLimits.minFundamental && s.frequency <= kRenderLimits.maxFundamental)) std::abort();
    if (!std::isfinite(s.tension) || stringKey(reg, s) != noteMidiKey(*parseNoteName(s.name.view()))) std::abort();
  }
}

}  // namespace rellisk::fuzz
