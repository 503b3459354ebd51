#pragma once
// The instrument document: playback settings, soundboard choice, registers with their strings and
// case curves, the case outlines and the reference image. Owned by the window thread; the render
// service works on copies of registers.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/curve.h"
#include "model/text.h"

namespace rellisk {

struct Uuid {
  std::array<uint8_t, 16> bytes{};
  friend bool operator==(const Uuid&, const Uuid&) = default;
};

// Keyboards a register can be played from; the settings' routing names them 1 to 3.
inline constexpr int kKeyboards = 3;

// Material codes; any other code counts as iron wherever material matters.
enum : int32_t { kBrass = 0, kIron = 1 };

struct InstrumentString {
  Uuid id;
  FixedText<32> name;
  double frequency = 0;       // Hz, sounding fundamental
  double length = 0;          // mm, nut to bridge
  double diameter = 0;        // mm
  int32_t material = kBrass;
  double tension = 0;         // N
  double jackDistance = 0;    // mm from the nut to the plucking point
  double force = 0;           // N
  double attackRampMin = 250;   // µs at the hardest velocity
  double attackRampMax = 2500;  // µs at the softest velocity
  double offset = 0;          // mm along the string in the default plan
  bool hasVerticalOffset = false;
  double verticalOffset = 0;  // mm across the keys
  bool isActive = true;
  bool isLocked = false;
};

struct Register {
  Uuid id;
  FixedText<64> name;
  std::array<bool, kKeyboards> keyboards{true, false, false};
  double volume = 0;          // dB
  double delayMin = 10;       // ms at the hardest velocity
  double delayMax = 60;       // ms at the softest velocity
  double keyboardA4 = 415;    // Hz
  double damping = 700;       // dB/s, 1 to 10000
  double partialRamp = 55;    // ms, 0 to 500
  double rampScatter = 0;     // share 0 to 1
  double rampScatterFrequency = 6000;  // Hz, 100 to 20000
  std::vector<InstrumentString> strings;
  Curve nutCurve;
  Curve bridgeCurve;
  Curve railCurve;
};

struct Document {
  int32_t version = 3;
  std::optional<std::string> description;
  std::vector<Register> registers;
  FixedText<96> soundboard;
  double duration = 3;  // s, 0.1 to 60
  bool reverbEnabled = true;
  double reverbLevel = -6;
  bool damperNoiseEnabled = true;
  double damperNoiseLevel = -20;
  bool pluckNoiseEnabled = true;
  double pluckNoiseLevel = -19;
  bool releaseNoiseEnabled = true;
  double releaseNoiseLevel = -40;
  double releaseStringScrapeLevel = -10;
  bool sympatheticResonanceEnabled = true;
  double sympatheticResonanceLevel = -20;
  double masterVolume = -10;
  FixedText<96> equalizerPreset;
  Curve soundboardOutline;
  Curve wrestPlankOutline;
  bool hasReferenceImage = false;
  std::optional<std::string> bookmark;
  std::optional<std::string> windowsPath;
  double x = 0;
  double y = 0;
  double width = 0;
};

// Identifiers.
Uuid newUuid();
std::string uuidToText(const Uuid& id);  // 36 characters, grouped, upper case
std::optional<Uuid> uuidFromText(std::string_view text);
bool uuidsEqual(const Uuid& a, const Uuid& b);

// Whole documents. Copies return nothing when memory runs out, leaving nothing half-built.
std::optional<Document> copyDocument(const Document& source);
void destroyDocument(Document& document);
std::optional<Register> copyRegister(const Register& source);
void destroyRegister(Register& reg);

// Keys and the string that sounds for each.
int stringKey(const Register& reg, const InstrumentString& string);  // 0..127 or -1
std::vector<bool> soundingStrings(const Register& reg);
int selectString(Register& reg, int index);

// The ranges of a string's render inputs within which the synthesis, in single precision, gives
// finite samples that can be heard. Each lies far outside what real instruments use (strings of 60
// to 1900 mm, wire of 0.19 to 0.56 mm, 18 to 70 N, a pluck of about 1 N, fundamentals of 40 Hz to
// 3 kHz). A string outside them is not renderable; the render inputs are kept within them too, so
// that no caller can send the kernels a value they cannot take.
struct RenderLimits {
  double minLength = 1, maxLength = 10000;        // mm
  double minDiameter = 0.01, maxDiameter = 10;    // mm
  double minTension = 0.01, maxTension = 1e5;     // N
  double minPluckShare = 0.001;                   // of the length, from the plucking point to either end
  double minForce = 0.001, maxForce = 50;         // N, either sign; a harder pluck is taken at the maximum
  double minFundamental = 10, maxFundamental = 20000;  // Hz: partials the ear hears, below half the sample rate
};
inline constexpr RenderLimits kRenderLimits{};

// The range each playback setting and register setting is kept within: the reader keeps a file's
// values to it, and an editor of the document should offer no more. The levels are the ranges of
// the inspector's controls, so that no document plays louder than they can make it. The delays stay
// within a second either way (a delay below zero only makes hard notes sound at once; a far longer
// one overflows its count of samples) and the keyboard pitch within the audible range, where 0
// still means a register with no keys.
struct ValueRange {
  double low, high;
};
struct DocumentLimits {
  ValueRange duration{0.1, 60};                     // s
  ValueRange masterVolume{-20, 6};                  // dB
  ValueRange reverbLevel{-20, 6};                   // dB
  ValueRange damperNoiseLevel{-40, -10};            // dB
  ValueRange pluckNoiseLevel{-30, 0};               // dB
  ValueRange releaseNoiseLevel{-50, -10};           // dB
  ValueRange releaseStringScrapeLevel{-20, 0};      // dB
  ValueRange sympatheticResonanceLevel{-40, 0};     // dB
  ValueRange volume{-24, 12};                       // dB, a register's
  ValueRange delay{-1000, 1000};                    // ms, delayMin and delayMax
  ValueRange keyboardA4{0, 20000};                  // Hz
  ValueRange damping{1, 10000};                     // dB/s
  ValueRange partialRamp{0, 500};                   // ms
  ValueRange rampScatter{0, 1};                     // share
  ValueRange rampScatterFrequency{100, 20000};      // Hz
};
inline constexpr DocumentLimits kDocumentLimits{};

// The rules of the document plus the limits above (a force only needs its minimum).
bool isRenderable(const InstrumentString& string);
bool sameRenderInputs(const InstrumentString& a, const InstrumentString& b);

// Velocity share t: 0 at or below 0, (v - 1) / 126 from 1 to 127, 1 above.
double velocityFraction(int velocity);
double attackRampSeconds(const InstrumentString& string, int velocity);
double pluckDelaySeconds(const Register& reg, int velocity);

double tensileLimit(int32_t material);  // N/mm²

}  // namespace rellisk
