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
  board.highFrequency = memberFloat(levels, "highFrequency");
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
