#pragma once
// Scala tunings: scales (.scl) and keyboard mappings (.kbm) as the Scala program's format description
// gives them, and Retune Register from a scale. Readers of outside input: a malformed file gets a
// message naming its line and what was expected, and nothing is made of it. Any thread, on data the
// caller owns.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/document.h"

namespace rellisk {

// Far beyond any real tuning file (the Scala archive's largest are a few kilobytes), and refused before
// anything is read or allocated.
inline constexpr uint64_t kMaxScalaFileBytes = uint64_t{1} << 20;
inline constexpr int32_t kMaxScaleDegrees = 1024;
// A pitch of a scale lies within this many cents of its tonic, so that every key's frequency, a few
// octaves of the scale away, stays a finite number.
inline constexpr double kMaxScalePitchCents = 1200.0 * 64;

struct ScalaScale {
  std::string description;
  // Degrees 1 to n in cents above degree 0 (the tonic, implied); the last is the formal octave, the
  // interval at which the scale repeats.
  std::vector<double> cents;
};

inline constexpr int32_t kUnmappedKey = -1;

struct KeyboardMapping {
  int32_t size = 0;          // keys in the repeating pattern; 0 maps key k to degree k - middleKey
  int32_t firstKey = 0;      // MIDI keys retuned, inclusive
  int32_t lastKey = 127;
  int32_t middleKey = 60;    // the key of the pattern's first entry
  int32_t referenceKey = 69;
  double referenceFrequency = 440;  // Hz of referenceKey
  int32_t octaveDegree = 0;  // the degree a pattern further up starts from; 0: the scale's own size
  std::vector<int32_t> degrees;  // at most `size`; kUnmappedKey for an 'x', and for keys left out at the end
};

// Messages: "Line %d: expected ..." naming what the line should hold, "Line %d: the ratio must be above
// 0.", "Line %d: the pitch lies more than 64 octaves from the tonic.", "Line %d: the mapping is longer
// than its size of %d keys.", "The file is larger than 1 MB, too large for a tuning file.".
std::optional<ScalaScale> parseScl(std::string_view text, std::string* message);
std::optional<KeyboardMapping> parseKbm(std::string_view text, std::string* message);
// The same from files; also "The file could not be read.".
std::optional<ScalaScale> readScl(const std::filesystem::path& path, std::string* message);
std::optional<KeyboardMapping> readKbm(const std::filesystem::path& path, std::string* message);

// Without a mapping file: degree 0 on the C keys, one degree per key, A4 at `a4` Hz.
KeyboardMapping standardMapping(double a4);

// Frequency in Hz the mapping gives MIDI key `key` (which may lie outside 0 to 127), or nothing when the
// mapping does not reach it. Nothing for every key when the reference key itself is not mapped.
std::optional<double> mappedFrequency(const ScalaScale& scale, const KeyboardMapping& mapping, int64_t key);

struct ScaleRetune {
  int retuned = 0;   // strings that took the scale's frequency
  int unmapped = 0;  // note-named strings whose key the mapping does not reach; they keep their pitch
};

// Gives every string named as a note the frequency the mapping gives its note (names are sounding
// pitches), recomputes its tension from the string physics, keeps the octave between keys and names and
// applies the key signature of `sharps`. A scale that would move a string off its key (a degree more
// than a quarter tone from the key's place, as a 31-note scale mapped one degree per key does, or a new
// pitch standard that moves the unmapped strings) or out of the range a string can sound is refused
// whole. Messages: "The reference key %d is not mapped.", "The
// scale puts %s at %.1f cents from its key, so it would sound from another key; map fewer degrees to
// the keys.", "The new pitch standard leaves %s, which the mapping does not reach, %.1f cents from its
// key; map it too.", "The scale puts %s at %g Hz, beyond what a string can sound.", "Out of memory.". On failure
// the register is unchanged.
std::optional<ScaleRetune> retuneRegisterToScale(Register& reg, const ScalaScale& scale,
                                                 const KeyboardMapping& mapping, int32_t sharps,
                                                 std::string* message);
// "Retuned 1 string." / "Retuned %d strings; %d unmapped keep their pitch."
std::string scaleRetuneText(const ScaleRetune& result);

}  // namespace rellisk
