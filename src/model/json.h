#pragma once
// The one JSON implementation of the program's files: a value tree, a strict reader with positioned
// messages and a depth limit, a stable writer (sorted keys, two-space indent, shortest exact numbers),
// and whole-file read and atomic write. Any thread; values are not shared between threads.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace rellisk {

enum class JsonKind : uint8_t { null = 0, boolean = 1, number = 2, string = 3, array = 4, object = 5 };

struct JsonValue;
using JsonPtr = std::unique_ptr<JsonValue>;

// One node of the tree, 16 bytes. The elements of an array and the members of an object (key and
// value) are held by value, each in one block owned by their container; a text of up to 14 bytes is
// held in the node itself. Read and build it with the functions below. A value may be moved, which
// leaves null behind; a pointer into a tree stays valid until its container is changed.
struct JsonValue {
  JsonValue() noexcept = default;  // null
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(JsonValue&& other) noexcept;
  JsonValue(const JsonValue&) = delete;
  JsonValue& operator=(const JsonValue&) = delete;
  ~JsonValue();

 private:
  friend struct JsonNode;
  // Byte 0 the kind (all zero is null); the rest as JsonNode in json.cpp lays it out for each kind.
  alignas(8) unsigned char bytes_[16] = {};
};

// Building. Each returns a new value, or null when memory runs out.
JsonPtr jsonNewNull();
JsonPtr jsonNewObject();
JsonPtr jsonNewArray();
JsonPtr jsonNewNumber(double number);
JsonPtr jsonNewBool(bool value);
JsonPtr jsonNewString(std::string_view text);  // the text is cut at a zero byte

// Takes ownership of `value`: replaces the first member with `key` or appends one. A null value
// changes nothing; a target that is not an object drops the value.
void jsonSet(JsonValue* object, std::string_view key, JsonPtr value);
void jsonSetNumber(JsonValue* object, std::string_view key, double number);
void jsonSetBool(JsonValue* object, std::string_view key, bool value);
void jsonSetString(JsonValue* object, std::string_view key, std::string_view text);
void jsonPush(JsonValue* array, JsonPtr value);

// Reading. All accept null and values of the wrong kind.
const JsonValue* jsonGet(const JsonValue* object, std::string_view key);  // first member with key
bool jsonHas(const JsonValue* object, std::string_view key);  // present and not null
double jsonNumber(const JsonValue* value, double fallback);
bool jsonBool(const JsonValue* value, bool fallback);
std::string_view jsonText(const JsonValue* value, std::string_view fallback);
int jsonCount(const JsonValue* value);                       // array elements, else 0
const JsonValue* jsonItem(const JsonValue* array, int index);
int jsonMemberCount(const JsonValue* value);                 // object members, else 0
// The key and the value of an object's member in insertion order; "" and null outside the members.
std::string_view jsonMemberKey(const JsonValue* object, int index);
const JsonValue* jsonMemberValue(const JsonValue* object, int index);
bool jsonIsKind(const JsonValue* value, JsonKind kind);

// Parses `bytes`. On failure returns null and, when `message` is given, sets it to
// "<what> at byte <offset>".
JsonPtr jsonParse(std::string_view bytes, std::string* message);

// The stable text of a value (no newline after it) into `out`; false, with `out` empty, when memory
// runs out.
bool jsonSerialize(const JsonValue& value, std::string& out);
// The same for tests and tools, where running out of memory may end the program (std::bad_alloc).
std::string jsonSerialize(const JsonValue& value);

// Reads and parses a whole file of at most kMaxJsonFileBytes. Messages: "The file could not be read.",
// "The file is too large to read (over 64 MB)." (told before anything is read) and
// "The file is not valid JSON: %s.".
constexpr uint64_t kMaxJsonFileBytes = uint64_t{64} << 20;
JsonPtr readJsonFile(const std::filesystem::path& path, std::string* message);

// Writes `text` to a new temporary file beside `path` and moves it over `path`, written through to the
// disk (replaceFileAtomic: links, permissions and stale temporaries are handled there). On failure:
// "The file could not be written (error %lu)." and the reason in words, the target untouched and no
// temporary file left.
bool writeFileAtomic(const std::filesystem::path& path, std::string_view text, std::string* message);

// The double whose decimal form is the shortest (1 to 9 significant digits) that reads back as `value`.
double shortestFloat(float value);

}  // namespace rellisk
