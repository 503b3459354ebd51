#pragma once
// Documents of many strings, laid out either one string per register or all in one register, for the
// tests and the benchmark of reading a voicing of that shape.

#include <cmath>
#include <cstdint>

#include "model/document.h"
#include "test_support/strings.h"

namespace rellisk {

// String i sounds key 24 + i % 96 at the default keyboardA4 and gets its own id.
inline InstrumentString keyedString(int i) {
  int key = 24 + i % 96;
  InstrumentString s = plainString(415 * std::pow(2.0, (key - 69) / 12.0));
  s.length = 200 + key;
  s.jackDistance = 50 + key % 7;
  for (int b = 0; b < 4; ++b) s.id.bytes[b] = static_cast<uint8_t>(i >> (8 * b));
  s.id.bytes[15] = 1;
  return s;
}

inline Register numberedRegister(int i) {
  Register reg;
  for (int b = 0; b < 4; ++b) reg.id.bytes[b] = static_cast<uint8_t>(i >> (8 * b));
  reg.id.bytes[15] = 2;
  return reg;
}

// `count` strings, each in a register of its own when `oneEach`, else all in one register.
inline Document manyStrings(int count, bool oneEach) {
  Document doc;
  doc.registers.reserve(oneEach ? count : 1);
  if (!oneEach) doc.registers.push_back(numberedRegister(0));
  for (int i = 0; i < count; ++i) {
    if (oneEach) doc.registers.push_back(numberedRegister(i));
    doc.registers.back().strings.push_back(keyedString(i));
  }
  return doc;
}

}  // namespace rellisk
