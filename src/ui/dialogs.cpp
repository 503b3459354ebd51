#include "ui/dialogs.h"

#include <algorithm>

#include "geometry/voicing_reader.h"
#include "model/temperament.h"
#include "model/text.h"
#include "ui/inspector_rows.h"

namespace rellisk {

std::string presetDescription(const std::filesystem::path& preset) {
  std::string message;
  std::optional<Document> document = readVoicing(preset, &message);
  return document && document->description ? *document->description : std::string();
}

std::optional<std::string> promptAnswer(std::string_view text, size_t capacity) {
  size_t end = std::min(text.size(), capacity);
  // Never cut inside a character: back up over continuation bytes.
  while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  if (end == 0) return std::nullopt;
  return std::string(text.substr(0, end));
}

std::string a4Text(double a4) {
  std::string text = formatNumber(a4, 2);
  while (text.size() > 1 && text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

std::optional<double> parseA4(std::string_view text) {
  std::optional<double> value = parseNumber(text);
  return value && *value > 0 ? value : std::nullopt;
}

std::string retuneDeltaText(int delta) {
  if (delta == 0) return "Adds or removes no strings.";
  int n = delta > 0 ? delta : -delta;
  std::string count = n == 1 ? "1 string" : std::to_string(n) + " strings";
  if (delta > 0)
    return "Adds " + count + " for the other spellings of keys with two, not sounding until a key change selects them.";
  return "Removes " + count + " for the other spellings of keys, which equal temperament tunes alike.";
}

std::string retunePreview(const Register& reg, std::string_view a4, int temperament, int32_t sharps) {
  std::optional<Register> copy = copyRegister(reg);
  int delta = 0;
  if (copy && retuneRegister(*copy, parseA4(a4).value_or(estimateA4(reg)), temperament, sharps))
    delta = static_cast<int>(copy->strings.size()) - static_cast<int>(reg.strings.size());
  return "The strings named as notes keep their lengths and gauges; their tensions are set for their new pitches. " +
         retuneDeltaText(delta);
}

}  // namespace rellisk
