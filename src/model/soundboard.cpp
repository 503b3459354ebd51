#include "model/soundboard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace rellisk {

namespace {

constexpr int kFormatVersion = 1;

void setMessage(std::string* message, const char* text) {
  if (message) *message = text;
}

// A file number as a 32-bit float. Out-of-range values saturate at the largest finite float instead of
// overflowing (undefined for a double-to-float conversion), so a record never holds an infinity.
float toFloat(double value) {
  constexpr double largest = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(value, -largest, largest));
}

float memberFloat(const JsonValue* object, std::string_view key) {
  return toFloat(jsonNumber(jsonGet(object, key), 0));
}

JsonPtr floatArray(const float* values, int count) {
  JsonPtr array = jsonNewArray();
  for (int i = 0; array && i < count; ++i) jsonPush(array.get(), jsonNewNumber(shortestFloat(values[i])));
  return array;
}

void readLevels(const JsonValue* array, float* levels, int count) {
  for (int i = 0; i < count; ++i) levels[i] = toFloat(jsonNumber(jsonItem(array, i), 0));
}

// Bounds beyond the format's own checks, so that every soundboard read renders finite and audible.
// Each lies far past any real board (the shipped ones: levels within 11 dB of 0, resonances of 40 to
// 700 Hz losing 60 to 600 dB/s, with 1.5 to 5.5 dB of gain). Numbers beyond the float range, saturated
// on reading, fall outside them too.
struct Bound {
  double lowest, highest;
  bool lowestIncluded, highestIncluded;
  const char* message;
};
bool within(double value, const Bound& bound) {
  return (bound.lowestIncluded ? value >= bound.lowest : value > bound.lowest) &&
         (bound.highestIncluded ? value <= bound.highest : value < bound.highest);
}
// A level raises or lowers every partial near its band by as much: 40 dB is a hundred times the level
// of a plain board either way, still far inside the float range once a note's force and the
// resonances' gains come on top, and a board 40 dB down everywhere is still heard.
constexpr Bound kLevelBound = {-40, 40, true, true,
                               "The soundboard cannot be played: its levels must lie within -40 to +40 dB."};
struct ResonanceBound {
  float BodyResonance::*field;
  Bound bound;
};
constexpr ResonanceBound kResonanceBounds[] = {
    // At or above half the sample rate a resonance's body mode folds back into the audible range.
    {&BodyResonance::frequency,
     {0, 22050, false, false, "The soundboard cannot be played: its resonances must lie below 22050 Hz."}},
    // A resonance that does not decay grows without end. The felt's knock on the body, driving it for
    // 2 ms, scales with the resonance's decay rate: at 4000 dB/s (460/s) it reaches the pluck's own
    // level, and the resonance, down 60 dB in 15 ms, is no longer a body mode.
    {&BodyResonance::decay,
     {0, 4000, false, true,
      "The soundboard cannot be played: its resonances' decays must be above 0 dB/s and at most 4000 dB/s."}},
    // A resonance's gain adds up to as much over the static levels: the same reasoning as the levels'.
    {&BodyResonance::gain,
     {-40, 40, true, true, "The soundboard cannot be played: its resonances' gains must lie within -40 to +40 dB."}},
};

// The first bound the board's levels or resonances break, or null.
const char* brokenBound(const Soundboard& board) {
  for (int i = 0; i < board.levelCount; ++i)
    if (!within(board.left[i], kLevelBound) || !within(board.right[i], kLevelBound)) return kLevelBound.message;
  for (const ResonanceBound& check : kResonanceBounds)
    for (int i = 0; i < board.resonanceCount; ++i)
      if (!within(board.resonances[i].*check.field, check.bound)) return check.bound.message;
  return nullptr;
}

}  // namespace

double bandFrequency(const Soundboard& board, int index) {
  double low = board.lowFrequency;
  if (board.levelCount <= 1) return low;
  return low * std::pow(double(board.highFrequency) / low, double(index) / (board.levelCount - 1));
}

std::optional<Soundboard> soundboardFromJson(const JsonValue& root, std::string* message) {
  // The version is compared after cutting its fraction; the clamp keeps the cut inside int.
  double version = std::trunc(jsonNumber(jsonGet(&root, "version"), 0));
  if (version > kFormatVersion) {
    char text[96];
    std::snprintf(text, sizeof text, "The file is of a newer format, version %d, than this app reads.",
                  static_cast<int>(std::min(version, double(std::numeric_limits<int>::max()))));
    setMessage(message, text);
    return std::nullopt;
  }
  const JsonValue* body = jsonGet(&root, "soundboard");
  if (!jsonIsKind(body, JsonKind::object) || !jsonHas(body, "levels") || !jsonHas(body, "id")) {
    setMessage(message, "The file is not a soundboard.");
    return std::nullopt;
  }
  const JsonValue* levels = jsonGet(body, "levels");
  const JsonValue* left = jsonGet(levels, "left");
  const JsonValue* right = jsonGet(levels, "right");
  int count = jsonCount(left);
  if (!jsonIsKind(left, JsonKind::array) || count < 1 || count > kMaxSoundboardLevels ||
      !jsonIsKind(right, JsonKind::array) || jsonCount(right) != count) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "The soundboard cannot be played: it needs 1 to %d levels, as many for each channel.",
                  kMaxSoundboardLevels);
    setMessage(message, text);
    return std::nullopt;
  }
  char resonanceText[128];
  std::snprintf(resonanceText, sizeof resonanceText,
                "The soundboard cannot be played: it may have at most %d resonances, above 0 Hz.",
                kMaxBodyResonances);
  const JsonValue* resonances = jsonGet(body, "resonances");
  int resonanceCount = jsonCount(resonances);
  if (resonanceCount > kMaxBodyResonances) {
    setMessage(message, resonanceText);
    return std::nullopt;
  }

  Soundboard board;
  board.id = jsonText(jsonGet(body, "id"), "");
  board.name = jsonText(jsonGet(body, "name"), board.id.view());
  board.lowFrequency = memberFloat(levels, "lowFrequency");
  double highFrequency = jsonNumber(jsonGet(levels, "highFrequency"), 0);
  board.highFrequency = toFloat(highFrequency);
  board.levelCount = count;
  readLevels(left, board.left, count);
  readLevels(right, board.right, count);
  board.resonanceCount = resonanceCount;
  for (int i = 0; i < resonanceCount; ++i) {
    const JsonValue* item = jsonItem(resonances, i);
    board.resonances[i] = {memberFloat(item, "frequency"), memberFloat(item, "decay"), memberFloat(item, "gain")};
  }

  if (!(board.lowFrequency > 0 && board.lowFrequency < board.highFrequency)) {
    setMessage(message, "The soundboard cannot be played: its levels' frequencies must rise from above 0 Hz.");
    return std::nullopt;
  }
  for (int i = 0; i < resonanceCount; ++i) {
    if (!(board.resonances[i].frequency > 0)) {
      setMessage(message, resonanceText);
      return std::nullopt;
    }
  }
  // The low frequency lies below the high one, so this keeps every band inside the float range.
  if (!(highFrequency <= std::numeric_limits<float>::max())) {
    setMessage(message,
               "The soundboard cannot be played: its levels' frequencies must lie within the range of 32-bit floats.");
    return std::nullopt;
  }
  if (const char* broken = brokenBound(board)) {
    setMessage(message, broken);
    return std::nullopt;
  }
  return board;
}

std::optional<Soundboard> readSoundboard(const std::filesystem::path& path, std::string* message) {
  JsonPtr root = readJsonFile(path, message);
  if (!root) return std::nullopt;
  return soundboardFromJson(*root, message);
}

JsonPtr soundboardJson(const Soundboard& board) {
  int count = std::clamp(board.levelCount, 0, kMaxSoundboardLevels);
  int resonanceCount = std::clamp(board.resonanceCount, 0, kMaxBodyResonances);

  JsonPtr levels = jsonNewObject();
  JsonPtr resonances = jsonNewArray();
  JsonPtr body = jsonNewObject();
  JsonPtr root = jsonNewObject();
  JsonPtr left = floatArray(board.left, count);
  JsonPtr right = floatArray(board.right, count);
  if (!levels || !resonances || !body || !root || !left || !right) return nullptr;

  jsonSetNumber(levels.get(), "lowFrequency", shortestFloat(board.lowFrequency));
  jsonSetNumber(levels.get(), "highFrequency", shortestFloat(board.highFrequency));
  jsonSet(levels.get(), "left", std::move(left));
  jsonSet(levels.get(), "right", std::move(right));
  for (int i = 0; i < resonanceCount; ++i) {
    const BodyResonance& r = board.resonances[i];
    JsonPtr item = jsonNewObject();
    if (!item) return nullptr;
    jsonSetNumber(item.get(), "frequency", shortestFloat(r.frequency));
    jsonSetNumber(item.get(), "decay", shortestFloat(r.decay));
    jsonSetNumber(item.get(), "gain", shortestFloat(r.gain));
    jsonPush(resonances.get(), std::move(item));
  }
  jsonSetString(body.get(), "id", board.id.view());
  jsonSetString(body.get(), "name", board.name.view());
  jsonSet(body.get(), "levels", std::move(levels));
  jsonSet(body.get(), "resonances", std::move(resonances));
  jsonSetNumber(root.get(), "version", kFormatVersion);
  jsonSet(root.get(), "soundboard", std::move(body));
  // A member lost to a failed allocation would write a file that no longer reads back.
  const JsonValue* written = jsonGet(root.get(), "soundboard");
  if (jsonCount(jsonGet(written, "resonances")) != resonanceCount || !jsonHas(written, "levels") ||
      jsonCount(jsonGet(jsonGet(written, "levels"), "left")) != count ||
      jsonCount(jsonGet(jsonGet(written, "levels"), "right")) != count)
    return nullptr;
  return root;
}

bool writeSoundboard(const Soundboard& board, const std::filesystem::path& path, std::string* message) {
  JsonPtr root = soundboardJson(board);
  std::string text;
  if (!root || !jsonSerialize(*root, text)) {
    setMessage(message, "Out of memory.");
    return false;
  }
  return writeFileAtomic(path, text, message);
}

bool soundboardsEqual(const Soundboard& a, const Soundboard& b) {
  if (a.lowFrequency != b.lowFrequency || a.highFrequency != b.highFrequency ||
      a.levelCount != b.levelCount || a.resonanceCount != b.resonanceCount)
    return false;
  int count = std::clamp(a.levelCount, 0, kMaxSoundboardLevels);
  for (int i = 0; i < count; ++i)
    if (a.left[i] != b.left[i] || a.right[i] != b.right[i]) return false;
  int resonanceCount = std::clamp(a.resonanceCount, 0, kMaxBodyResonances);
  for (int i = 0; i < resonanceCount; ++i) {
    const BodyResonance &x = a.resonances[i], &y = b.resonances[i];
    if (x.frequency != y.frequency || x.decay != y.decay || x.gain != y.gain) return false;
  }
  return true;
}

}  // namespace rellisk
