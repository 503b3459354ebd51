#pragma once
// A plain soundboard for engines under test and benchmark: four flat bands from 60 Hz to 12 kHz and
// one body resonance.

#include "model/soundboard.h"

namespace rellisk {

inline Soundboard plainBoard() {
  Soundboard b;
  b.lowFrequency = 60;
  b.highFrequency = 12000;
  b.levelCount = 4;
  b.resonanceCount = 1;
  b.resonances[0] = {200, 40, 3};
  return b;
}

}  // namespace rellisk
