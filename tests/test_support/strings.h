#pragma once
// Strings for tests and benchmarks of the synthesis.

#include <cstdint>

#include "model/document.h"
#include "model/material.h"

namespace rellisk {

// 300 mm of 0.25 mm brass at 30 N (about 446 Hz by its physics), plucked 100 mm from the nut with
// 1 N; `frequency` only names its key.
inline InstrumentString plainString(double frequency = 440) {
  InstrumentString s;
  s.frequency = frequency;
  s.length = 300;
  s.diameter = 0.25;
  s.tension = 30;
  s.jackDistance = 100;
  s.force = 1;
  return s;
}

// A string whose tension the physics sets for `frequency`.
inline InstrumentString tunedString(double frequency, double length, double diameter, int32_t material,
                                    double jackDistance, double force) {
  InstrumentString s;
  s.frequency = frequency;
  s.length = length;
  s.diameter = diameter;
  s.material = material;
  s.tension = tensionForFrequency(frequency, length, diameter, material);
  s.jackDistance = jackDistance;
  s.force = force;
  return s;
}

}  // namespace rellisk
