#include "model/document.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "model/material.h"
#include "platform/platform.h"

namespace rellisk {

// ---- Identifiers ------------------------------------------------------------------------------

Uuid newUuid() {
  Uuid id;
  if (std::optional<std::array<uint8_t, 16>> guid = systemGuid()) {
    id.bytes = *guid;
    return id;
  }
  // Without a generator: the counter's value, least significant byte first, and the process.
  uint64_t counter = static_cast<uint64_t>(performanceCounter());
  for (int i = 0; i < 8; ++i) id.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(counter >> (8 * i));
  id.bytes[8] = static_cast<uint8_t>(processId());
  return id;
}

std::string uuidToText(const Uuid& id) {
  const auto& b = id.bytes;
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

std::optional<Uuid> uuidFromText(std::string_view text) {
  Uuid id;
  int digits = 0;
  for (char c : text) {
    if (digits == 32) break;
    if (c == '-') continue;
    int value;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    else return std::nullopt;
    uint8_t& byte = id.bytes[static_cast<size_t>(digits / 2)];
    byte = static_cast<uint8_t>(digits % 2 == 0 ? value << 4 : byte | value);
    ++digits;
  }
  if (digits < 32) return std::nullopt;
  return id;
}

bool uuidsEqual(const Uuid& a, const Uuid& b) { return a == b; }

// ---- Whole documents --------------------------------------------------------------------------

std::optional<Document> copyDocument(const Document& source) {
  try {
    Document copy = source;
    // An absent description is copied as empty text; the reference image's texts only count
    // while there is an image.
    if (!copy.description) copy.description.emplace();
    if (!copy.hasReferenceImage) {
      copy.bookmark.reset();
      copy.windowsPath.reset();
    }
    return copy;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

void destroyDocument(Document& document) { document = Document{}; }

std::optional<Register> copyRegister(const Register& source) {
  try {
    return source;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

void destroyRegister(Register& reg) {
  reg.strings.clear();
  reg.strings.shrink_to_fit();
  for (Curve* curve : {&reg.nutCurve, &reg.bridgeCurve, &reg.railCurve}) *curve = Curve{};
}

// ---- Keys -------------------------------------------------------------------------------------

int stringKey(const Register& reg, const InstrumentString& string) {
  if (!(string.frequency > 0) || !(reg.keyboardA4 > 0)) return -1;
  double key = std::round(12 * std::log2(string.frequency / reg.keyboardA4) + 69);  // halves away from 0
  if (!(key >= 0 && key <= 127)) return -1;
  return static_cast<int>(key);
}

std::vector<bool> soundingStrings(const Register& reg) {
  size_t n = reg.strings.size();
  std::vector<bool> sounding(n, false);
  // For every key, the first active string; failing that, the first string.
  int firstOnKey[128], activeOnKey[128];
  std::fill(std::begin(firstOnKey), std::end(firstOnKey), -1);
  std::fill(std::begin(activeOnKey), std::end(activeOnKey), -1);
  for (size_t i = 0; i < n; ++i) {
    int key = stringKey(reg, reg.strings[i]);
    if (key < 0) continue;
    if (firstOnKey[key] < 0) firstOnKey[key] = static_cast<int>(i);
    if (activeOnKey[key] < 0 && reg.strings[i].isActive) activeOnKey[key] = static_cast<int>(i);
  }
  for (int key = 0; key < 128; ++key) {
    int chosen = activeOnKey[key] >= 0 ? activeOnKey[key] : firstOnKey[key];
    if (chosen >= 0) sounding[static_cast<size_t>(chosen)] = true;
  }
  return sounding;
}

int selectString(Register& reg, int index) {
  if (index < 0 || static_cast<size_t>(index) >= reg.strings.size()) return -1;
  int key = stringKey(reg, reg.strings[static_cast<size_t>(index)]);
  if (key < 0) return -1;
  for (size_t i = 0; i < reg.strings.size(); ++i)
    if (stringKey(reg, reg.strings[i]) == key) reg.strings[i].isActive = static_cast<int>(i) == index;
  return key;
}

// ---- Strings ----------------------------------------------------------------------------------

bool isRenderable(const InstrumentString& s) {
  const RenderLimits& limits = kRenderLimits;
  // Asked so that a not-a-number fails. The limits also keep every size positive and the plucking
  // point inside the string.
  auto within = [](double value, double low, double high) { return value >= low && value <= high; };
  double margin = limits.minPluckShare * s.length;
  return s.attackRampMin >= 0 && s.attackRampMin <= s.attackRampMax &&
         within(s.length, limits.minLength, limits.maxLength) &&
         within(s.diameter, limits.minDiameter, limits.maxDiameter) &&
         within(s.tension, limits.minTension, limits.maxTension) &&
         within(s.jackDistance, margin, s.length - margin) && std::fabs(s.force) >= limits.minForce &&
         within(stringFrequency(s.length, s.tension, s.diameter, s.material), limits.minFundamental,
                limits.maxFundamental);
}

bool sameRenderInputs(const InstrumentString& a, const InstrumentString& b) {
  return a.id == b.id && a.frequency == b.frequency && a.length == b.length && a.diameter == b.diameter &&
         a.material == b.material && a.tension == b.tension && a.jackDistance == b.jackDistance &&
         a.force == b.force;
}

double velocityFraction(int velocity) {
  if (velocity <= 0) return 0;
  if (velocity >= 128) return 1;
  return (velocity - 1) / 126.0;
}

double attackRampSeconds(const InstrumentString& string, int velocity) {
  double t = velocityFraction(velocity);
  double micro = string.attackRampMin > 0
                     ? string.attackRampMax * std::pow(string.attackRampMin / string.attackRampMax, t)
                     : string.attackRampMax * (1 - t);
  return micro / 1000000;
}

double pluckDelaySeconds(const Register& reg, int velocity) {
  double t = velocityFraction(velocity);
  return std::max(0.0, reg.delayMax + t * (reg.delayMin - reg.delayMax)) / 1000;
}

double tensileLimit(int32_t code) { return material(code).tensileLimit; }

}  // namespace rellisk
