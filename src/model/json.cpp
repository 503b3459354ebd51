#include "model/json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>

#include "platform/platform.h"

namespace rellisk {

// ---- Building ---------------------------------------------------------------------------------

namespace {

JsonPtr newValue(JsonKind kind) {
  try {
    auto value = std::make_unique<JsonValue>();
    value->kind = kind;
    return value;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

JsonPtr jsonNewNull() { return newValue(JsonKind::null); }
JsonPtr jsonNewObject() { return newValue(JsonKind::object); }
JsonPtr jsonNewArray() { return newValue(JsonKind::array); }

JsonPtr jsonNewNumber(double number) {
  JsonPtr value = newValue(JsonKind::number);
  if (value) value->numberValue = number;
  return value;
}

JsonPtr jsonNewBool(bool b) {
  JsonPtr value = newValue(JsonKind::boolean);
  if (value) value->boolValue = b;
  return value;
}

JsonPtr jsonNewString(std::string_view text) {
  JsonPtr value = newValue(JsonKind::string);
  if (!value) return nullptr;
  try {
    value->text.assign(text.substr(0, text.find('\0')));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return value;
}

void jsonSet(JsonValue* object, std::string_view key, JsonPtr value) {
  if (!value || !object || object->kind != JsonKind::object) return;
  for (JsonMember& member : object->members) {
    if (member.key == key) {
      member.value = std::move(value);
      return;
    }
  }
  try {
    object->members.push_back(JsonMember{std::string(key), std::move(value)});
  } catch (const std::bad_alloc&) {
    // The value is dropped with its owner here, as when the target is not an object.
  }
}

void jsonSetNumber(JsonValue* object, std::string_view key, double number) {
  jsonSet(object, key, jsonNewNumber(number));
}
void jsonSetBool(JsonValue* object, std::string_view key, bool b) { jsonSet(object, key, jsonNewBool(b)); }
void jsonSetString(JsonValue* object, std::string_view key, std::string_view text) {
  jsonSet(object, key, jsonNewString(text));
}

void jsonPush(JsonValue* array, JsonPtr value) {
  if (!value || !array || array->kind != JsonKind::array) return;
  try {
    array->elements.push_back(std::move(value));
  } catch (const std::bad_alloc&) {
  }
}

// ---- Reading values ---------------------------------------------------------------------------

const JsonValue* jsonGet(const JsonValue* object, std::string_view key) {
  if (!object || object->kind != JsonKind::object) return nullptr;
  for (const JsonMember& member : object->members)
    if (member.key == key) return member.value.get();
  return nullptr;
}

bool jsonHas(const JsonValue* object, std::string_view key) {
  const JsonValue* value = jsonGet(object, key);
  return value && value->kind != JsonKind::null;
}

bool jsonIsKind(const JsonValue* value, JsonKind kind) { return value && value->kind == kind; }

double jsonNumber(const JsonValue* value, double fallback) {
  return jsonIsKind(value, JsonKind::number) ? value->numberValue : fallback;
}

bool jsonBool(const JsonValue* value, bool fallback) {
  return jsonIsKind(value, JsonKind::boolean) ? value->boolValue : fallback;
}

std::string_view jsonText(const JsonValue* value, std::string_view fallback) {
  return jsonIsKind(value, JsonKind::string) ? std::string_view(value->text) : fallback;
}

int jsonCount(const JsonValue* value) {
  return jsonIsKind(value, JsonKind::array) ? static_cast<int>(value->elements.size()) : 0;
}

const JsonValue* jsonItem(const JsonValue* array, int index) {
  if (index < 0 || index >= jsonCount(array)) return nullptr;
  return array->elements[static_cast<size_t>(index)].get();
}

// ---- Reader -----------------------------------------------------------------------------------

namespace {

constexpr int kMaxDepth = 256;

struct ParseError {
  const char* what;
  size_t offset;
};

class Reader {
 public:
  Reader(std::string_view bytes, size_t start) : s_(bytes), pos_(start) {}

  JsonPtr document() {
    JsonPtr value = readValue();
    skipSpace();
    if (pos_ < s_.size()) throw ParseError{"text after the value", pos_};
    return value;
  }

 private:
  bool atEnd() const { return pos_ >= s_.size(); }
  unsigned char peek() const { return static_cast<unsigned char>(s_[pos_]); }

  void skipSpace() {
    while (!atEnd()) {
      char c = s_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  static JsonPtr make(JsonKind kind, size_t offset) {
    JsonPtr value = newValue(kind);
    if (!value) throw ParseError{"out of memory", offset};
    return value;
  }

  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  JsonPtr readValue() {
    skipSpace();
    if (atEnd()) throw ParseError{"unexpected end", s_.size()};
    size_t first = pos_;
    if (++depth_ > kMaxDepth) throw ParseError{"nested too deeply", first};
    JsonPtr value;
    char c = s_[pos_];
    if (c == '{') {
      value = readObject();
    } else if (c == '[') {
      value = readArray();
    } else if (c == '"') {
      ++pos_;
      value = make(JsonKind::string, first);
      readString(value->text, first);
    } else if (literal("true")) {
      value = make(JsonKind::boolean, first);
      value->boolValue = true;
    } else if (literal("false")) {
      value = make(JsonKind::boolean, first);
    } else if (literal("null")) {
      value = make(JsonKind::null, first);
    } else {
      value = make(JsonKind::number, first);
      value->numberValue = readNumber(first);
    }
    --depth_;
    return value;
  }

  JsonPtr readObject() {
    size_t first = pos_++;
    JsonPtr object = make(JsonKind::object, first);
    skipSpace();
    if (!atEnd() && s_[pos_] == '}') {
      ++pos_;
      return object;
    }
    for (;;) {
      skipSpace();
      if (atEnd() || s_[pos_] != '"') throw ParseError{"expected a key", pos_};
      size_t keyStart = pos_++;
      std::string key;
      readString(key, keyStart);
      skipSpace();
      if (atEnd() || s_[pos_] != ':') throw ParseError{"expected :", pos_};
      ++pos_;
      JsonPtr value = readValue();
      append(object->members, JsonMember{std::move(key), std::move(value)}, pos_);
      skipSpace();
      if (!atEnd() && s_[pos_] == ',') {
        ++pos_;
      } else if (!atEnd() && s_[pos_] == '}') {
        ++pos_;
        return object;
      } else {
        throw ParseError{"expected , or }", pos_};
      }
    }
  }

  JsonPtr readArray() {
    size_t first = pos_++;
    JsonPtr array = make(JsonKind::array, first);
    skipSpace();
    if (!atEnd() && s_[pos_] == ']') {
      ++pos_;
      return array;
    }
    for (;;) {
      append(array->elements, readValue(), pos_);
      skipSpace();
      if (!atEnd() && s_[pos_] == ',') {
        ++pos_;
      } else if (!atEnd() && s_[pos_] == ']') {
        ++pos_;
        return array;
      } else {
        throw ParseError{"expected , or ]", pos_};
      }
    }
  }

  template <class Vector, class Item>
  static void append(Vector& items, Item&& item, size_t offset) {
    try {
      items.push_back(std::forward<Item>(item));
    } catch (const std::bad_alloc&) {
      throw ParseError{"out of memory", offset};
    }
  }

  double readNumber(size_t first) {
    char run[64];
    size_t n = 0;
    while (n < sizeof run - 1 && pos_ + n < s_.size()) {
      char c = s_[pos_ + n];
      bool numeric = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
      if (!numeric) break;
      run[n++] = c;
    }
    run[n] = 0;
    // strtod in the "C" locale, which the program never changes; the run holds no letters but
    // e and E, so "inf", "nan" and hexadecimal forms cannot be read.
    char* end = nullptr;
    double value = std::strtod(run, &end);
    size_t used = static_cast<size_t>(end - run);
    if (used == 0) throw ParseError{"bad number", first};
    pos_ += used;
    return value;
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits at `at`, or -1.
  int readHex4(size_t at) const {
    if (at > s_.size() || s_.size() - at < 4) return -1;
    int code = 0;
    for (size_t i = 0; i < 4; ++i) {
      int d = hexDigit(s_[at + i]);
      if (d < 0) return -1;
      code = code * 16 + d;
    }
    return code;
  }

  static void putUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Reads from just after the opening quote through the closing one.
  void readString(std::string& out, size_t start) {
    try {
      for (;;) {
        if (atEnd()) throw ParseError{"unterminated string", s_.size()};
        unsigned char c = peek();
        if (c == '"') {
          ++pos_;
          break;
        }
        if (c < 0x20) throw ParseError{"control character in string", pos_ + 1};
        if (c != '\\') {
          out += static_cast<char>(c);
          ++pos_;
          continue;
        }
        ++pos_;
        if (atEnd()) throw ParseError{"unterminated string", s_.size()};
        char e = s_[pos_++];
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            int code = readHex4(pos_);
            if (code < 0) throw ParseError{"bad \\u escape", pos_};
            pos_ += 4;
            uint32_t cp = static_cast<uint32_t>(code);
            if (cp >= 0xD800 && cp <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
              int low = readHex4(pos_ + 2);
              if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + (cp - 0xD800) * 0x400 + (static_cast<uint32_t>(low) - 0xDC00);
                pos_ += 6;
              }
            }
            putUtf8(out, cp);
            break;
          }
          default:
            throw ParseError{"bad escape", pos_};
        }
      }
    } catch (const std::bad_alloc&) {
      throw ParseError{"out of memory", start};
    }
    // A zero byte (from \u0000) ends the text.
    if (size_t zero = out.find('\0'); zero != std::string::npos) out.resize(zero);
  }

  std::string_view s_;
  size_t pos_;
  int depth_ = 0;
};

}  // namespace

JsonPtr jsonParse(std::string_view bytes, std::string* message) {
  size_t start = bytes.size() > 2 && bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  try {
    return Reader(bytes, start).document();
  } catch (const ParseError& error) {
    if (message) {
      char text[128];
      std::snprintf(text, sizeof text, "%s at byte %zu", error.what, error.offset);
      *message = text;
    }
  } catch (const std::bad_alloc&) {
    if (message) *message = "out of memory at byte 0";
  }
  return nullptr;
}

// ---- Writer -----------------------------------------------------------------------------------

namespace {

void writeNumber(std::string& out, double x) {
  char text[40];
  if (!std::isfinite(x)) {
    out += '0';
    return;
  }
  if (x == std::trunc(x) && std::fabs(x) < 1e15) {
    std::snprintf(text, sizeof text, "%.0f", x);
  } else {
    int precision = 1;
    for (; precision <= 17; ++precision) {
      std::snprintf(text, sizeof text, "%.*g", precision, x);
      if (std::strtod(text, nullptr) == x) break;
    }
    if (precision > 17) std::snprintf(text, sizeof text, "%.17g", x);
  }
  out += text;
}

void writeString(std::string& out, std::string_view text) {
  out += '"';
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void indent(std::string& out, int depth) { out.append(static_cast<size_t>(depth) * 2, ' '); }

void writeValue(std::string& out, const JsonValue& value, int depth) {
  switch (value.kind) {
    case JsonKind::null: out += "null"; break;
    case JsonKind::boolean: out += value.boolValue ? "true" : "false"; break;
    case JsonKind::number: writeNumber(out, value.numberValue); break;
    case JsonKind::string: writeString(out, value.text); break;
    case JsonKind::array: {
      out += "[\n";
      bool first = true;
      for (const JsonPtr& element : value.elements) {
        if (!first) out += ",\n";
        first = false;
        indent(out, depth + 1);
        if (element) writeValue(out, *element, depth + 1);
        else out += "null";
      }
      out += '\n';
      indent(out, depth);
      out += ']';
      break;
    }
    case JsonKind::object: {
      std::vector<const JsonMember*> sorted;
      sorted.reserve(value.members.size());
      for (const JsonMember& member : value.members) sorted.push_back(&member);
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const JsonMember* a, const JsonMember* b) { return a->key < b->key; });
      out += "{\n";
      bool first = true;
      for (const JsonMember* member : sorted) {
        if (!first) out += ",\n";
        first = false;
        indent(out, depth + 1);
        writeString(out, member->key);
        out += " : ";
        if (member->value) writeValue(out, *member->value, depth + 1);
        else out += "null";
      }
      out += '\n';
      indent(out, depth);
      out += '}';
      break;
    }
  }
}

}  // namespace

std::string jsonSerialize(const JsonValue& value) {
  std::string out;
  out.reserve(4096);
  writeValue(out, value, 0);
  return out;
}

bool jsonSerialize(const JsonValue& value, std::string& out) {
  try {
    out = jsonSerialize(value);
    return true;
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
}

double shortestFloat(float value) {
  char text[32];
  for (int precision = 1; precision <= 9; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, static_cast<double>(value));
    double back = std::strtod(text, nullptr);
    if (static_cast<float>(back) == value) return back;
  }
  return value;
}

// ---- Files ------------------------------------------------------------------------------------

JsonPtr readJsonFile(const std::filesystem::path& path, std::string* message) {
  auto fail = [&](const std::string& text) {
    if (message) *message = text;
    return nullptr;
  };
  std::string bytes;
  try {
    std::ifstream file(path, std::ios::binary);
    if (!file) return fail("The file could not be read.");
    file.seekg(0, std::ios::end);
    std::streamoff length = file.tellg();
    if (length < 0) return fail("The file could not be read.");
    file.seekg(0, std::ios::beg);
    bytes.resize(static_cast<size_t>(length));
    file.read(bytes.data(), length);
    if (file.gcount() != length) return fail("The file could not be read.");
  } catch (const std::exception&) {  // bad_alloc for a huge length, length_error beyond max_size
    return fail("The file could not be read.");
  }
  std::string parseMessage;
  JsonPtr value = jsonParse(bytes, &parseMessage);
  if (!value) return fail("The file is not valid JSON: " + parseMessage + ".");
  return value;
}

bool writeFileAtomic(const std::filesystem::path& path, std::string_view text, std::string* message) {
  unsigned long error = replaceFileAtomic(path, text);
  if (error == 0) return true;
  if (message) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "The file could not be written (error %lu).", error);
    *message = buffer;
  }
  return false;
}

}  // namespace rellisk
