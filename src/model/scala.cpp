#include "model/scala.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <new>

#include "model/pitch.h"
#include "model/temperament.h"
#include "platform/platform.h"

namespace rellisk {

namespace {

// The lines of a file, numbered from 1, with comment lines ('!' in the first column) passed over.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}

  // The next line that is not a comment (and, with skipBlank, not blank either); false at the end.
  bool next(std::string_view& line, bool skipBlank) {
    while (position_ < text_.size()) {
      size_t end = text_.find('\n', position_);
      if (end == std::string_view::npos) end = text_.size();
      line = text_.substr(position_, end - position_);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      position_ = end + 1;
      ++number_;
      if (line.starts_with('!')) continue;
      if (skipBlank && line.find_first_not_of(" \t") == std::string_view::npos) continue;
      return true;
    }
    number_ = lineCount() + 1;
    return false;
  }
  // The line last returned, or the line after the last when the text has ended.
  int number() const { return number_; }

 private:
  int lineCount() const {
    int count = 0;
    for (size_t start = 0; start < text_.size(); ++count) {
      size_t end = text_.find('\n', start);
      start = end == std::string_view::npos ? text_.size() : end + 1;
    }
    return count;
  }

  std::string_view text_;
  size_t position_ = 0;
  int number_ = 0;
};

std::string_view trimmed(std::string_view text) {
  size_t start = text.find_first_not_of(" \t");
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A value ends at a blank (a label may follow), at a comment or at the end of its line. Anything else
// right after it means the value is in a form these readers do not take ("7.0e2" is not 7 cents).
bool endsValue(std::string_view rest) { return rest.empty() || rest[0] == ' ' || rest[0] == '\t' || rest[0] == '!'; }

// A run of decimal digits at the start of `text` that ends the value, as an integer; values past int32
// read as INT32_MAX so that a range check refuses them. Nothing without a digit.
std::optional<int32_t> leadingInteger(std::string_view text) {
  if (text.empty() || !isDigit(text[0])) return std::nullopt;
  int64_t value = 0;
  size_t i = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), INT32_MAX);
  }
  if (!endsValue(text.substr(i))) return std::nullopt;
  return static_cast<int32_t>(value);
}

// A decimal number at the start of `text` that ends the value: digits with at most one '.', at least
// one digit, an optional sign. Never an exponent, an infinity or a NaN.
std::optional<double> leadingDecimal(std::string_view text) {
  size_t i = text.starts_with('-') || text.starts_with('+') ? 1 : 0;
  size_t digits = 0;
  bool point = false;
  size_t end = i;
  for (; end < text.size(); ++end) {
    if (isDigit(text[end])) {
      ++digits;
    } else if (text[end] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0 || !endsValue(text.substr(end))) return std::nullopt;
  double value = 0;
  // from_chars takes no '+' and reads "5." and ".5" like strtod; the span holds nothing else.
  std::string_view span = text.substr(i, end - i);
  auto [ptr, error] = std::from_chars(span.data(), span.data() + span.size(), value, std::chars_format::fixed);
  if (error != std::errc() || ptr != span.data() + span.size() || !std::isfinite(value)) return std::nullopt;
  return text[0] == '-' ? -value : value;
}

template <typename T>
std::optional<T> fail(std::string* message, int line, const std::string& text) {
  if (message) {
    *message = line > 0 ? "Line " + std::to_string(line) + ": " + text : text;
  }
  return std::nullopt;
}

// The message for a file past the size limit, told before reading it.
constexpr const char* kTooLarge = "The file is larger than 1 MB, too large for a tuning file.";

// One pitch line: cents when the value holds a '.', else a ratio a/b or a whole number; a label after a
// blank is ignored. Gives the pitch in cents or a message.
std::optional<double> parsePitch(std::string_view line, int degree, int count, std::string& problem) {
  std::string_view text = trimmed(line);
  std::string_view value = text.substr(0, text.find_first_of(" \t!"));
  std::string expected = "expected pitch " + std::to_string(degree) + " of " + std::to_string(count) +
                         ", in cents (with a '.') or as a ratio.";
  double cents = 0;
  if (value.find('.') != std::string_view::npos) {
    std::optional<double> number = leadingDecimal(value);
    if (!number) {
      problem = expected;
      return std::nullopt;
    }
    cents = *number;
  } else {
    if (value.starts_with('-')) {
      problem = "the ratio must be above 0.";
      return std::nullopt;
    }
    // Digits as doubles: a ratio of long numbers is still a pitch, and log2 takes each side apart.
    auto digitsAt = [&](size_t start, size_t& end) -> std::optional<double> {
      end = start;
      while (end < value.size() && isDigit(value[end])) ++end;
      if (end == start) return std::nullopt;
      double number = 0;
      auto [ptr, error] = std::from_chars(value.data() + start, value.data() + end, number);
      if (error != std::errc() || !std::isfinite(number)) return std::nullopt;
      return number;
    };
    size_t end = 0;
    std::optional<double> numerator = digitsAt(0, end);
    std::optional<double> denominator = 1.0;
    if (numerator && end < value.size() && value[end] == '/') denominator = digitsAt(end + 1, end);
    if (!numerator || !denominator || end != value.size()) {
      problem = expected;
      return std::nullopt;
    }
    if (*numerator == 0 || *denominator == 0) {
      problem = "the ratio must be above 0.";
      return std::nullopt;
    }
    cents = 1200 * (std::log2(*numerator) - std::log2(*denominator));
  }
  if (!(std::abs(cents) <= kMaxScalePitchCents)) {
    problem = "the pitch lies more than 64 octaves from the tonic.";
    return std::nullopt;
  }
  return cents;
}

// Cents of any degree of the scale, the scale repeating at its last degree.
double degreeCents(const ScalaScale& scale, int64_t degree) {
  int64_t n = static_cast<int64_t>(scale.cents.size());
  int64_t turns = degree >= 0 ? degree / n : -((n - 1 - degree) / n);
  int64_t step = degree - turns * n;
  return static_cast<double>(turns) * scale.cents.back() + (step == 0 ? 0.0 : scale.cents[static_cast<size_t>(step - 1)]);
}

// Cents of the key above degree 0 of the mapping, or nothing for an unmapped key. The reference key
// may lie outside the keys retuned: it only sets the pitch.
std::optional<double> keyCents(const ScalaScale& scale, const KeyboardMapping& mapping, int64_t key,
                               bool onlyKeysRetuned = true) {
  if (onlyKeysRetuned && (key < mapping.firstKey || key > mapping.lastKey)) return std::nullopt;
  int64_t offset = key - mapping.middleKey;
  if (mapping.size == 0) return degreeCents(scale, offset);
  int64_t turns = offset >= 0 ? offset / mapping.size : -((mapping.size - 1 - offset) / mapping.size);
  size_t entry = static_cast<size_t>(offset - turns * mapping.size);
  if (entry >= mapping.degrees.size() || mapping.degrees[entry] == kUnmappedKey) return std::nullopt;
  int64_t octave = mapping.octaveDegree > 0 ? mapping.octaveDegree : static_cast<int64_t>(scale.cents.size());
  return static_cast<double>(turns) * degreeCents(scale, octave) + degreeCents(scale, mapping.degrees[entry]);
}

std::optional<double> referenceCents(const ScalaScale& scale, const KeyboardMapping& mapping) {
  if (scale.cents.empty()) return std::nullopt;
  return keyCents(scale, mapping, mapping.referenceKey, false);
}

}  // namespace

std::optional<ScalaScale> parseScl(std::string_view text, std::string* message) {
  if (text.size() > kMaxScalaFileBytes) return fail<ScalaScale>(message, 0, kTooLarge);
  try {
    Lines lines(text);
    std::string_view line;
    ScalaScale scale;
    if (!lines.next(line, false)) return fail<ScalaScale>(message, lines.number(), "expected the description.");
    scale.description = std::string(line);
    const char* countExpected = "expected the number of notes, 1 to 1024.";
    if (!lines.next(line, true)) return fail<ScalaScale>(message, lines.number(), countExpected);
    std::optional<int32_t> count = leadingInteger(trimmed(line));
    if (!count || *count < 1 || *count > kMaxScaleDegrees) {
      return fail<ScalaScale>(message, lines.number(), countExpected);
    }
    scale.cents.reserve(static_cast<size_t>(*count));
    for (int degree = 1; degree <= *count; ++degree) {
      if (!lines.next(line, true)) {
        return fail<ScalaScale>(message, lines.number(),
                                "expected pitch " + std::to_string(degree) + " of " + std::to_string(*count) +
                                    ", found the end of the file.");
      }
      std::string problem;
      std::optional<double> cents = parsePitch(line, degree, *count, problem);
      if (!cents) return fail<ScalaScale>(message, lines.number(), problem);
      scale.cents.push_back(*cents);
    }
    return scale;
  } catch (const std::bad_alloc&) {
    return fail<ScalaScale>(message, 0, "Out of memory.");
  }
}

std::optional<KeyboardMapping> parseKbm(std::string_view text, std::string* message) {
  if (text.size() > kMaxScalaFileBytes) return fail<KeyboardMapping>(message, 0, kTooLarge);
  try {
    Lines lines(text);
    std::string_view line;
    KeyboardMapping mapping;
    // The seven header fields: what each line holds and the range it must lie in.
    struct Field {
      int32_t* value;
      const char* expected;
      int32_t low;
      int32_t high;
    };
    const Field fields[] = {
        {&mapping.size, "expected the map size, 0 to 1024.", 0, kMaxScaleDegrees},
        {&mapping.firstKey, "expected the first MIDI key to retune, 0 to 127.", 0, 127},
        {&mapping.lastKey, "expected the last MIDI key to retune, from the first to 127.", 0, 127},
        {&mapping.middleKey, "expected the middle key, 0 to 127.", 0, 127},
        {&mapping.referenceKey, "expected the reference key, 0 to 127.", 0, 127},
        {nullptr, "expected the reference frequency in Hz, above 0.", 0, 0},
        {&mapping.octaveDegree, "expected the formal octave degree, 0 to 1024.", 0, kMaxScaleDegrees},
    };
    for (const Field& field : fields) {
      if (!lines.next(line, true)) return fail<KeyboardMapping>(message, lines.number(), field.expected);
      std::string_view value = trimmed(line);
      if (!field.value) {
        std::optional<double> frequency = leadingDecimal(value);
        if (!frequency || !(*frequency > 0) || value[0] == '+') {
          return fail<KeyboardMapping>(message, lines.number(), field.expected);
        }
        mapping.referenceFrequency = *frequency;
        continue;
      }
      std::optional<int32_t> number = leadingInteger(value);
      int32_t low = field.value == &mapping.lastKey ? mapping.firstKey : field.low;
      if (!number || *number < low || *number > field.high) {
        return fail<KeyboardMapping>(message, lines.number(), field.expected);
      }
      *field.value = *number;
    }
    mapping.degrees.reserve(static_cast<size_t>(mapping.size));
    while (lines.next(line, true)) {
      if (static_cast<int32_t>(mapping.degrees.size()) == mapping.size) {
        return fail<KeyboardMapping>(message, lines.number(),
                                     "the mapping is longer than its size of " + std::to_string(mapping.size) +
                                         " keys.");
      }
      std::string_view value = trimmed(line);
      if ((value.starts_with('x') || value.starts_with('X')) && endsValue(value.substr(1))) {
        mapping.degrees.push_back(kUnmappedKey);
        continue;
      }
      std::optional<int32_t> degree = leadingInteger(value);
      if (!degree || *degree > kMaxScaleDegrees) {
        return fail<KeyboardMapping>(message, lines.number(), "expected a scale degree, 0 to 1024, or x.");
      }
      mapping.degrees.push_back(*degree);
    }
    return mapping;
  } catch (const std::bad_alloc&) {
    return fail<KeyboardMapping>(message, 0, "Out of memory.");
  }
}

namespace {

template <typename T, typename Parse>
std::optional<T> readTuningFile(const std::filesystem::path& path, std::string* message, Parse parse) {
  std::string bytes;
  FileRead read = readFileBytes(path, kMaxScalaFileBytes, bytes);
  if (read == FileRead::kOk) return parse(bytes, message);
  if (read == FileRead::kTooLarge) return fail<T>(message, 0, kTooLarge);
  return fail<T>(message, 0, fileReadMessage("The file could not be read.", read));
}

}  // namespace

std::optional<ScalaScale> readScl(const std::filesystem::path& path, std::string* message) {
  return readTuningFile<ScalaScale>(path, message, parseScl);
}

std::optional<KeyboardMapping> readKbm(const std::filesystem::path& path, std::string* message) {
  return readTuningFile<KeyboardMapping>(path, message, parseKbm);
}

KeyboardMapping standardMapping(double a4) {
  KeyboardMapping mapping;
  mapping.referenceFrequency = a4;
  return mapping;
}

std::optional<double> mappedFrequency(const ScalaScale& scale, const KeyboardMapping& mapping, int64_t key) {
  std::optional<double> reference = referenceCents(scale, mapping);
  std::optional<double> cents = reference ? keyCents(scale, mapping, key) : std::nullopt;
  if (!cents) return std::nullopt;
  return mapping.referenceFrequency * std::exp2((*cents - *reference) / 1200);
}

std::optional<ScaleRetune> retuneRegisterToScale(Register& reg, const ScalaScale& scale,
                                                 const KeyboardMapping& mapping, int32_t sharps,
                                                 std::string* message) {
  if (!referenceCents(scale, mapping)) {
    return fail<ScaleRetune>(message, 0, "The reference key " + std::to_string(mapping.referenceKey) + " is not mapped.");
  }
  try {
    Register tuned = reg;
    ScaleRetune result;
    std::vector<bool> retuned(tuned.strings.size(), false);
    double octaves = keyboardOctaves(reg);
    for (size_t i = 0; i < tuned.strings.size(); ++i) {
      InstrumentString& string = tuned.strings[i];
      std::optional<NoteName> note = parseNoteName(string.name.view());
      if (!note) continue;
      std::optional<double> frequency = mappedFrequency(scale, mapping, noteMidiKey(*note));
      if (!frequency) {
        ++result.unmapped;
        continue;
      }
      if (!(*frequency >= kRenderLimits.minFundamental && *frequency <= kRenderLimits.maxFundamental)) {
        char text[160];
        std::snprintf(text, sizeof text, "The scale puts %s at %g Hz, beyond what a string can sound.",
                      string.name.c_str(), *frequency);
        return fail<ScaleRetune>(message, 0, text);
      }
      setStringPitch(string, *frequency);
      retuned[i] = true;
      ++result.retuned;
    }
    tuned.keyboardA4 = std::exp2(octaves) * estimateA4(tuned);
    // Keys are found from frequencies: a retuned string must lie nearer its own key than any other, and
    // one the mapping leaves alone must not be moved off its key by a new pitch standard.
    for (size_t i = 0; i < tuned.strings.size(); ++i) {
      const InstrumentString& string = tuned.strings[i];
      std::optional<NoteName> note = parseNoteName(string.name.view());
      if (!note) continue;
      int64_t key = noteMidiKey(*note) - 12 * static_cast<int64_t>(octaves);
      if (!retuned[i] && stringKey(reg, reg.strings[i]) != key) continue;
      double fromKey = 1200 * std::log2(string.frequency / tuned.keyboardA4) + 6900 - 100 * static_cast<double>(key);
      if (std::abs(fromKey) < 50) continue;
      char text[200];
      std::snprintf(text, sizeof text,
                    retuned[i] ? "The scale puts %s at %.1f cents from its key, so it would sound from another key; "
                                 "map fewer degrees to the keys."
                               : "The new pitch standard leaves %s, which the mapping does not reach, %.1f cents from "
                                 "its key; map it too.",
                    string.name.c_str(), fromKey);
      return fail<ScaleRetune>(message, 0, text);
    }
    reg = std::move(tuned);
    applyKeySignature(reg, sharps);
    return result;
  } catch (const std::bad_alloc&) {
    return fail<ScaleRetune>(message, 0, "Out of memory.");
  }
}

std::string scaleRetuneText(const ScaleRetune& result) {
  std::string text = "Retuned " + std::to_string(result.retuned) + (result.retuned == 1 ? " string" : " strings");
  if (result.unmapped > 0) {
    text += "; " + std::to_string(result.unmapped) + " unmapped " + (result.unmapped == 1 ? "keeps its" : "keep their") +
            " pitch";
  }
  return text + ".";
}

}  // namespace rellisk
