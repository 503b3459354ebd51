#include "model/json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/platform.h"

namespace rellisk {

// ---- The node ---------------------------------------------------------------------------------

namespace {
struct JsonMember {
  JsonValue key;  // always a string
  JsonValue value;
};
using JsonElements = std::vector<JsonValue>;
using JsonMembers = std::vector<JsonMember>;
}  // namespace

// How a JsonValue's 16 bytes hold each kind:
//   0      the kind
//   1      string: the text's length when it is held in place (0 to 14), kOnHeap when it is not
//   2-15   string: the text held in place
//   4-7    string: the length of the text on the heap
//   8-15   number: the double; bool: one byte; string: the text on the heap (length + 1 bytes,
//          ending in a zero); array, object: the owned block of elements or members (null while
//          empty)
struct JsonNode {
  static constexpr size_t kInPlace = 14;
  static constexpr unsigned char kOnHeap = 0xFF;

  template <class T>
  static T load(const JsonValue& value, size_t at) {
    T x;
    std::memcpy(&x, value.bytes_ + at, sizeof x);
    return x;
  }
  template <class T>
  static void store(JsonValue& value, size_t at, T x) {
    std::memcpy(value.bytes_ + at, &x, sizeof x);
  }

  static JsonKind kind(const JsonValue& value) { return static_cast<JsonKind>(value.bytes_[0]); }
  static double number(const JsonValue& value) { return load<double>(value, 8); }
  static bool flag(const JsonValue& value) { return value.bytes_[8] != 0; }
  static std::string_view text(const JsonValue& value) {
    if (value.bytes_[1] != kOnHeap) return {reinterpret_cast<const char*>(value.bytes_ + 2), value.bytes_[1]};
    return {load<const char*>(value, 8), load<uint32_t>(value, 4)};
  }
  static JsonElements* elements(const JsonValue& value) { return load<JsonElements*>(value, 8); }
  static JsonMembers* members(const JsonValue& value) { return load<JsonMembers*>(value, 8); }

  // The makers fill a null value.
  static void makeNumber(JsonValue& value, double x) {
    value.bytes_[0] = static_cast<unsigned char>(JsonKind::number);
    store(value, 8, x);
  }
  static void makeBool(JsonValue& value, bool b) {
    value.bytes_[0] = static_cast<unsigned char>(JsonKind::boolean);
    value.bytes_[8] = b ? 1 : 0;
  }
  // Throws std::bad_alloc, leaving the value null, when the text cannot be had.
  static void makeString(JsonValue& value, std::string_view text) {
    if (text.size() <= kInPlace) {
      value.bytes_[1] = static_cast<unsigned char>(text.size());
      std::memcpy(value.bytes_ + 2, text.data(), text.size());
    } else {
      if (text.size() > UINT32_MAX) throw std::bad_alloc();
      char* heap = new char[text.size() + 1];
      std::memcpy(heap, text.data(), text.size());
      heap[text.size()] = 0;
      value.bytes_[1] = kOnHeap;
      store(value, 4, static_cast<uint32_t>(text.size()));
      store(value, 8, heap);
    }
    value.bytes_[0] = static_cast<unsigned char>(JsonKind::string);
  }
  static void makeArray(JsonValue& value, JsonElements* elements) {
    value.bytes_[0] = static_cast<unsigned char>(JsonKind::array);
    store(value, 8, elements);
  }
  static void makeObject(JsonValue& value, JsonMembers* members) {
    value.bytes_[0] = static_cast<unsigned char>(JsonKind::object);
    store(value, 8, members);
  }

  // The block of an array or object, made when the first child comes.
  template <class Block>
  static Block& block(JsonValue& value) {
    Block* items = load<Block*>(value, 8);
    if (!items) {
      items = new Block;
      store(value, 8, items);
    }
    return *items;
  }

  // Frees what the value owns; the value is null after.
  static void release(JsonValue& value) noexcept {
    switch (kind(value)) {
      case JsonKind::string:
        if (value.bytes_[1] == kOnHeap) delete[] load<char*>(value, 8);
        break;
      case JsonKind::array: delete elements(value); break;
      case JsonKind::object: delete members(value); break;
      default: break;
    }
    std::memset(value.bytes_, 0, sizeof value.bytes_);
  }

  // Takes over what `from` holds, leaving it null.
  static void take(JsonValue& to, JsonValue& from) noexcept {
    std::memcpy(to.bytes_, from.bytes_, sizeof to.bytes_);
    std::memset(from.bytes_, 0, sizeof from.bytes_);
  }
};

static_assert(sizeof(JsonValue) == 16);

JsonValue::JsonValue(JsonValue&& other) noexcept { JsonNode::take(*this, other); }

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  // Through a temporary, so that a value moved from inside this one outlives its old owner.
  JsonValue moved(std::move(other));
  JsonNode::release(*this);
  JsonNode::take(*this, moved);
  return *this;
}

JsonValue::~JsonValue() { JsonNode::release(*this); }

// ---- Building ---------------------------------------------------------------------------------

namespace {

JsonPtr newValue() {
  try {
    return std::make_unique<JsonValue>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

JsonPtr jsonNewNull() { return newValue(); }

JsonPtr jsonNewObject() {
  JsonPtr value = newValue();
  if (value) JsonNode::makeObject(*value, nullptr);
  return value;
}

JsonPtr jsonNewArray() {
  JsonPtr value = newValue();
  if (value) JsonNode::makeArray(*value, nullptr);
  return value;
}

JsonPtr jsonNewNumber(double number) {
  JsonPtr value = newValue();
  if (value) JsonNode::makeNumber(*value, number);
  return value;
}

JsonPtr jsonNewBool(bool b) {
  JsonPtr value = newValue();
  if (value) JsonNode::makeBool(*value, b);
  return value;
}

JsonPtr jsonNewString(std::string_view text) {
  JsonPtr value = newValue();
  if (!value) return nullptr;
  try {
    JsonNode::makeString(*value, text.substr(0, text.find('\0')));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return value;
}

void jsonSet(JsonValue* object, std::string_view key, JsonPtr value) {
  if (!value || !jsonIsKind(object, JsonKind::object)) return;
  if (JsonMembers* members = JsonNode::members(*object)) {
    for (JsonMember& member : *members) {
      if (JsonNode::text(member.key) == key) {
        member.value = std::move(*value);
        return;
      }
    }
  }
  try {
    JsonMember member;
    JsonNode::makeString(member.key, key);
    member.value = std::move(*value);
    JsonNode::block<JsonMembers>(*object).push_back(std::move(member));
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
  if (!value || !jsonIsKind(array, JsonKind::array)) return;
  try {
    JsonNode::block<JsonElements>(*array).push_back(std::move(*value));
  } catch (const std::bad_alloc&) {
  }
}

// ---- Reading values ---------------------------------------------------------------------------

const JsonValue* jsonGet(const JsonValue* object, std::string_view key) {
  if (jsonMemberCount(object) == 0) return nullptr;
  for (const JsonMember& member : *JsonNode::members(*object))
    if (JsonNode::text(member.key) == key) return &member.value;
  return nullptr;
}

bool jsonHas(const JsonValue* object, std::string_view key) {
  const JsonValue* value = jsonGet(object, key);
  return value && JsonNode::kind(*value) != JsonKind::null;
}

bool jsonIsKind(const JsonValue* value, JsonKind kind) { return value && JsonNode::kind(*value) == kind; }

double jsonNumber(const JsonValue* value, double fallback) {
  return jsonIsKind(value, JsonKind::number) ? JsonNode::number(*value) : fallback;
}

bool jsonBool(const JsonValue* value, bool fallback) {
  return jsonIsKind(value, JsonKind::boolean) ? JsonNode::flag(*value) : fallback;
}

std::string_view jsonText(const JsonValue* value, std::string_view fallback) {
  return jsonIsKind(value, JsonKind::string) ? JsonNode::text(*value) : fallback;
}

int jsonCount(const JsonValue* value) {
  if (!jsonIsKind(value, JsonKind::array)) return 0;
  const JsonElements* elements = JsonNode::elements(*value);
  return elements ? static_cast<int>(elements->size()) : 0;
}

const JsonValue* jsonItem(const JsonValue* array, int index) {
  if (index < 0 || index >= jsonCount(array)) return nullptr;
  return &(*JsonNode::elements(*array))[static_cast<size_t>(index)];
}

int jsonMemberCount(const JsonValue* value) {
  if (!jsonIsKind(value, JsonKind::object)) return 0;
  const JsonMembers* members = JsonNode::members(*value);
  return members ? static_cast<int>(members->size()) : 0;
}

namespace {

const JsonMember* memberAt(const JsonValue* object, int index) {
  if (index < 0 || index >= jsonMemberCount(object)) return nullptr;
  return &(*JsonNode::members(*object))[static_cast<size_t>(index)];
}

}  // namespace

std::string_view jsonMemberKey(const JsonValue* object, int index) {
  const JsonMember* member = memberAt(object, index);
  return member ? JsonNode::text(member->key) : std::string_view();
}

const JsonValue* jsonMemberValue(const JsonValue* object, int index) {
  const JsonMember* member = memberAt(object, index);
  return member ? &member->value : nullptr;
}

// ---- Reader -----------------------------------------------------------------------------------

namespace {

constexpr int kMaxDepth = 256;
// Number runs up to this long are converted from a buffer on the stack; longer ones (rare: a
// hand-written value with many digits) from one on the heap.
constexpr size_t kShortNumber = 64;

struct ParseError {
  const char* what;
  size_t offset;
};

bool isNumberByte(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// Containers are read onto two stacks that every level shares; a finished container moves its
// children off the top into a block of exactly their number, so that no block holds spare room.
class Reader {
 public:
  Reader(std::string_view bytes, size_t start) : s_(bytes), pos_(start) {}

  JsonValue document() {
    JsonValue value = readValue();
    skipSpace();
    if (pos_ < s_.size()) throw ParseError{"text after the value", pos_};
    return value;
  }

 private:
  bool atEnd() const { return pos_ >= s_.size(); }
  bool at(char c) const { return pos_ < s_.size() && s_[pos_] == c; }

  void skipSpace() {
    while (!atEnd()) {
      char c = s_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  JsonValue readValue() {
    skipSpace();
    if (atEnd()) throw ParseError{"unexpected end", s_.size()};
    size_t first = pos_;
    if (++depth_ > kMaxDepth) throw ParseError{"nested too deeply", first};
    JsonValue value;
    char c = s_[pos_];
    if (c == '{') {
      readObject(value);
    } else if (c == '[') {
      readArray(value);
    } else if (c == '"') {
      ++pos_;
      readString(value, first);
    } else if (literal("true")) {
      JsonNode::makeBool(value, true);
    } else if (literal("false")) {
      JsonNode::makeBool(value, false);
    } else if (!literal("null")) {
      JsonNode::makeNumber(value, readNumber(first));
    }
    --depth_;
    return value;
  }

  void readObject(JsonValue& object) {
    ++pos_;
    JsonNode::makeObject(object, nullptr);
    skipSpace();
    if (at('}')) {
      ++pos_;
      return;
    }
    size_t mark = members_.size();
    for (;;) {
      skipSpace();
      if (!at('"')) throw ParseError{"expected a key", pos_};
      size_t keyStart = pos_++;
      JsonMember member;
      readString(member.key, keyStart);
      skipSpace();
      if (!at(':')) throw ParseError{"expected :", pos_};
      ++pos_;
      member.value = readValue();
      push(members_, std::move(member));
      skipSpace();
      if (at(',')) {
        ++pos_;
      } else if (at('}')) {
        ++pos_;
        break;
      } else {
        throw ParseError{"expected , or }", pos_};
      }
    }
    JsonNode::makeObject(object, takeFrom(members_, mark));
  }

  void readArray(JsonValue& array) {
    ++pos_;
    JsonNode::makeArray(array, nullptr);
    skipSpace();
    if (at(']')) {
      ++pos_;
      return;
    }
    size_t mark = elements_.size();
    for (;;) {
      push(elements_, readValue());
      skipSpace();
      if (at(',')) {
        ++pos_;
      } else if (at(']')) {
        ++pos_;
        break;
      } else {
        throw ParseError{"expected , or ]", pos_};
      }
    }
    JsonNode::makeArray(array, takeFrom(elements_, mark));
  }

  template <class Item>
  void push(std::vector<Item>& stack, Item&& item) {
    try {
      stack.push_back(std::move(item));
    } catch (const std::bad_alloc&) {
      throw ParseError{"out of memory", pos_};
    }
  }

  // The items above `mark`, moved into a block of their own.
  template <class Item>
  std::vector<Item>* takeFrom(std::vector<Item>& stack, size_t mark) {
    auto begin = stack.begin() + static_cast<std::ptrdiff_t>(mark);
    std::vector<Item>* block = nullptr;
    try {
      block = new std::vector<Item>(std::make_move_iterator(begin), std::make_move_iterator(stack.end()));
    } catch (const std::bad_alloc&) {
      throw ParseError{"out of memory", pos_};
    }
    stack.erase(begin, stack.end());
    return block;
  }

  double readNumber(size_t first) {
    size_t n = 0;
    while (pos_ + n < s_.size() && isNumberByte(s_[pos_ + n])) ++n;
    // strtod in the "C" locale, which the program never changes, on a copy of the run ended by a
    // zero: the run holds no letters but e and E, so "inf", "nan" and hexadecimal forms cannot be read.
    char shortRun[kShortNumber];
    std::string longRun;
    char* run = shortRun;
    if (n < kShortNumber) {
      std::memcpy(shortRun, s_.data() + pos_, n);
      shortRun[n] = 0;
    } else {
      try {
        longRun.assign(s_.substr(pos_, n));
      } catch (const std::bad_alloc&) {
        throw ParseError{"out of memory", first};
      }
      run = longRun.data();
    }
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

  // Reads from just after the opening quote through the closing one into `value`, by way of the
  // reader's one text buffer.
  void readString(JsonValue& value, size_t start) {
    std::string& out = text_;
    out.clear();
    try {
      for (;;) {
        // The plain bytes up to the next quote, backslash or control character, in one piece.
        size_t plain = pos_;
        while (plain < s_.size() && s_[plain] != '"' && s_[plain] != '\\' &&
               static_cast<unsigned char>(s_[plain]) >= 0x20)
          ++plain;
        out.append(s_.data() + pos_, plain - pos_);
        pos_ = plain;
        if (atEnd()) throw ParseError{"unterminated string", s_.size()};
        unsigned char c = static_cast<unsigned char>(s_[pos_]);
        if (c == '"') {
          ++pos_;
          break;
        }
        if (c < 0x20) throw ParseError{"control character in string", pos_ + 1};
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
      // A zero byte (from \u0000) ends the text.
      JsonNode::makeString(value, std::string_view(out).substr(0, out.find('\0')));
    } catch (const std::bad_alloc&) {
      throw ParseError{"out of memory", start};
    }
  }

  std::string_view s_;
  size_t pos_;
  int depth_ = 0;
  std::vector<JsonValue> elements_;
  std::vector<JsonMember> members_;
  std::string text_;
};

}  // namespace

JsonPtr jsonParse(std::string_view bytes, std::string* message) {
  size_t start = bytes.size() > 2 && bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  try {
    return std::make_unique<JsonValue>(Reader(bytes, start).document());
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
  switch (JsonNode::kind(value)) {
    case JsonKind::null: out += "null"; break;
    case JsonKind::boolean: out += JsonNode::flag(value) ? "true" : "false"; break;
    case JsonKind::number: writeNumber(out, JsonNode::number(value)); break;
    case JsonKind::string: writeString(out, JsonNode::text(value)); break;
    case JsonKind::array: {
      out += "[\n";
      for (int i = 0; i < jsonCount(&value); ++i) {
        if (i > 0) out += ",\n";
        indent(out, depth + 1);
        writeValue(out, *jsonItem(&value, i), depth + 1);
      }
      out += '\n';
      indent(out, depth);
      out += ']';
      break;
    }
    case JsonKind::object: {
      std::vector<int> sorted(static_cast<size_t>(jsonMemberCount(&value)));
      for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = static_cast<int>(i);
      std::stable_sort(sorted.begin(), sorted.end(),
                       [&](int a, int b) { return jsonMemberKey(&value, a) < jsonMemberKey(&value, b); });
      out += "{\n";
      for (size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0) out += ",\n";
        indent(out, depth + 1);
        writeString(out, jsonMemberKey(&value, sorted[i]));
        out += " : ";
        writeValue(out, *jsonMemberValue(&value, sorted[i]), depth + 1);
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
  // Real documents are far below a megabyte; a tree of a huge file would take many times its size.
  FileRead read = readFileBytes(path, kMaxJsonFileBytes, bytes);
  if (read == FileRead::kTooLarge) return fail("The file is too large to read (over 64 MB).");
  if (read != FileRead::kOk) return fail(fileReadMessage("The file could not be read.", read));
  std::string parseMessage;
  JsonPtr value = jsonParse(bytes, &parseMessage);
  if (!value) return fail("The file is not valid JSON: " + parseMessage + ".");
  return value;
}

bool writeFileAtomic(const std::filesystem::path& path, std::string_view text, std::string* message) {
  unsigned long error = replaceFileAtomic(path, text);
  if (error == 0) return true;
  if (message) *message = fileWriteMessage(error);
  return false;
}

}  // namespace rellisk
