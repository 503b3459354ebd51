#include "model/voicing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <set>
#include <string_view>
#include <vector>

#include "model/curve.h"
#include "model/soundboard.h"

namespace rellisk {

namespace {

constexpr int kFormatVersion = 3;
constexpr double kUnbounded = std::numeric_limits<double>::infinity();

constexpr std::string_view kNotAVoicing = "The file is not a Rellisk voicing document.";
constexpr std::string_view kOutOfMemory = "Out of memory.";

// One row per number or flag of a record: its key, its default when absent or of another type, and
// the range it is kept within on reading. The writer uses the same rows.
template <class Record>
struct NumberField {
  std::string_view key;
  double Record::*field;
  double fallback;
  ValueRange range{-kUnbounded, kUnbounded};
};

template <class Record>
struct FlagField {
  std::string_view key;
  bool Record::*field;
  bool fallback;
};

const NumberField<Document> kDocumentNumbers[] = {
    {"duration", &Document::duration, 3, kDocumentLimits.duration},
    {"reverbLevel", &Document::reverbLevel, -6, kDocumentLimits.reverbLevel},
    {"damperNoiseLevel", &Document::damperNoiseLevel, -20, kDocumentLimits.damperNoiseLevel},
    {"pluckNoiseLevel", &Document::pluckNoiseLevel, -19, kDocumentLimits.pluckNoiseLevel},
    {"releaseNoiseLevel", &Document::releaseNoiseLevel, -40, kDocumentLimits.releaseNoiseLevel},
    {"releaseStringScrapeLevel", &Document::releaseStringScrapeLevel, -10, kDocumentLimits.releaseStringScrapeLevel},
    {"sympatheticResonanceLevel", &Document::sympatheticResonanceLevel, -20, kDocumentLimits.sympatheticResonanceLevel},
    {"masterVolume", &Document::masterVolume, -10, kDocumentLimits.masterVolume},
};

const FlagField<Document> kDocumentFlags[] = {
    {"reverbEnabled", &Document::reverbEnabled, true},
    {"damperNoiseEnabled", &Document::damperNoiseEnabled, true},
    {"pluckNoiseEnabled", &Document::pluckNoiseEnabled, true},
    {"releaseNoiseEnabled", &Document::releaseNoiseEnabled, true},
    {"sympatheticResonanceEnabled", &Document::sympatheticResonanceEnabled, true},
};

// Files without one of these are not voicing documents.
constexpr std::string_view kRequiredDocumentKeys[] = {"duration", "reverbEnabled", "reverbLevel"};

const NumberField<Register> kRegisterNumbers[] = {
    {"volume", &Register::volume, 0, kDocumentLimits.volume},
    {"delayMin", &Register::delayMin, 10, kDocumentLimits.delay},
    {"delayMax", &Register::delayMax, 60, kDocumentLimits.delay},
    {"keyboardA4", &Register::keyboardA4, 415, kDocumentLimits.keyboardA4},
    {"damping", &Register::damping, 700, kDocumentLimits.damping},
    {"partialRamp", &Register::partialRamp, 55, kDocumentLimits.partialRamp},
    {"rampScatter", &Register::rampScatter, 0, kDocumentLimits.rampScatter},
    {"rampScatterFrequency", &Register::rampScatterFrequency, 6000, kDocumentLimits.rampScatterFrequency},
};

const NumberField<InstrumentString> kStringNumbers[] = {
    {"frequency", &InstrumentString::frequency, 0},
    {"length", &InstrumentString::length, 0},
    {"diameter", &InstrumentString::diameter, 0},
    {"tension", &InstrumentString::tension, 0},
    {"jackDistance", &InstrumentString::jackDistance, 0},
    {"force", &InstrumentString::force, 0},
    {"attackRampMin", &InstrumentString::attackRampMin, 250},
    {"attackRampMax", &InstrumentString::attackRampMax, 2500},
    {"offset", &InstrumentString::offset, 0},
};

const FlagField<InstrumentString> kStringFlags[] = {
    {"isActive", &InstrumentString::isActive, true},
    {"isLocked", &InstrumentString::isLocked, false},
};

// Checked in this order; the first one missing names itself in the message.
constexpr std::string_view kRequiredStringKeys[] = {
    "id", "name", "frequency", "length", "diameter", "tension", "jackDistance", "force",
    "attackRampMin", "attackRampMax"};

struct SoundboardRename {
  std::string_view retired;
  std::string_view current;
};

constexpr SoundboardRename kSoundboardRenames[] = {
    {"leipzig", "rellisk.florentine"},
    {"quenzamoCopy", "rellisk.neapolitan"},
};

constexpr CurveKind kRegisterCurveKinds[] = {CurveKind::nut, CurveKind::bridge, CurveKind::rail};

// Register or const Register.
template <class R>
auto& registerCurve(R& reg, CurveKind kind) {
  return kind == CurveKind::nut ? reg.nutCurve : kind == CurveKind::bridge ? reg.bridgeCurve : reg.railCurve;
}

void fail(std::string* message, std::string_view text) {
  if (message) *message = text;
}

// ---- reading ----

// Every number the reader takes goes through here. The JSON reader turns a literal too large for a
// double (1e999) into an infinity; that is no usable value, so it reads as the key's default, like a
// value of another type, and never reaches the instrument (or a saved file, which cannot hold it).
double readNumber(const JsonValue* value, double fallback) {
  double number = jsonNumber(value, fallback);
  return std::isfinite(number) ? number : fallback;
}

template <class Record>
void readNumbers(const JsonValue* object, Record& record, const auto& fields) {
  for (const NumberField<Record>& field : fields) {
    double value = readNumber(jsonGet(object, field.key), field.fallback);
    record.*field.field = std::clamp(value, field.range.low, field.range.high);
  }
}

template <class Record>
void readFlags(const JsonValue* object, Record& record, const auto& fields) {
  for (const FlagField<Record>& field : fields) {
    record.*field.field = jsonBool(jsonGet(object, field.key), field.fallback);
  }
}

Vec2 readHandle(const JsonValue* handle) {
  return {readNumber(jsonGet(handle, "x"), 0), readNumber(jsonGet(handle, "y"), 0)};
}

// An array makes the curve present, even an empty one. Without memory for the points the curve stays
// present with none. `maxCount` 0 keeps every point.
Curve readCurve(const JsonValue* value, int maxCount) {
  Curve curve;
  if (!jsonIsKind(value, JsonKind::array)) return curve;
  curve.isPresent = true;
  try {
    curve.points.reserve(static_cast<size_t>(jsonCount(value)));
    for (int i = 0; i < jsonCount(value); ++i) {
      const JsonValue* item = jsonItem(value, i);
      CurvePoint point;
      point.x = readNumber(jsonGet(item, "x"), 0);
      point.y = readNumber(jsonGet(item, "y"), 0);
      point.isCorner = jsonBool(jsonGet(item, "isCorner"), false);
      point.hasBefore = jsonHas(item, "before");
      if (point.hasBefore) point.before = readHandle(jsonGet(item, "before"));
      point.hasAfter = jsonHas(item, "after");
      if (point.hasAfter) point.after = readHandle(jsonGet(item, "after"));
      curve.points.push_back(point);
    }
    if (maxCount > 0) limitPoints(curve, maxCount);
  } catch (const std::bad_alloc&) {
    curve.points = {};
  }
  return curve;
}

std::string_view soundboardIdentifier(const JsonValue* value) {
  std::string_view text = jsonText(value, "");
  for (const SoundboardRename& rename : kSoundboardRenames) {
    if (text == rename.retired) return rename.current;
  }
  if (text.empty() && soundboardCount() > 0) return soundboardAt(0)->id.view();
  return text;
}

std::optional<InstrumentString> readString(const JsonValue* object, std::string* message) {
  for (std::string_view key : kRequiredStringKeys) {
    if (!jsonHas(object, key)) {
      fail(message, "A string has no " + std::string(key) + ".");
      return std::nullopt;
    }
  }
  InstrumentString string;
  readNumbers(object, string, kStringNumbers);
  string.material = jsonText(jsonGet(object, "material"), "brass") == "iron" ? kIron : kBrass;
  string.hasVerticalOffset = jsonHas(object, "verticalOffset");
  if (string.hasVerticalOffset) string.verticalOffset = readNumber(jsonGet(object, "verticalOffset"), 0);
  readFlags(object, string, kStringFlags);
  string.name.set(jsonText(jsonGet(object, "name"), ""));
  std::optional<Uuid> id = uuidFromText(jsonText(jsonGet(object, "id"), ""));
  if (!id) {
    fail(message, "The string " + std::string(string.name.view()) + " has no valid id.");
    return std::nullopt;
  }
  string.id = *id;
  return string;
}

std::optional<Register> readRegister(const JsonValue* object, std::string* message) {
  Register reg;
  readNumbers(object, reg, kRegisterNumbers);
  for (CurveKind kind : kRegisterCurveKinds) {
    const CurveKindInfo& info = curveKindInfo(kind);
    registerCurve(reg, kind) = readCurve(jsonGet(object, info.jsonKey), info.pointsKeptOnLoad);
  }
  reg.name.set(jsonText(jsonGet(object, "name"), ""));
  std::optional<Uuid> id = uuidFromText(jsonText(jsonGet(object, "id"), ""));
  if (!id) {
    fail(message, "The register " + std::string(reg.name.view()) + " has no valid id.");
    return std::nullopt;
  }
  reg.id = *id;
  // Files from before the three keyboards had one flag, for keyboard 1.
  const JsonValue* keyboards = jsonGet(object, "keyboards");
  if (jsonIsKind(keyboards, JsonKind::array)) {
    for (int i = 0; i < 3; ++i) reg.keyboards[static_cast<size_t>(i)] = jsonBool(jsonItem(keyboards, i), false);
  } else {
    reg.keyboards = {jsonBool(jsonGet(object, "isEnabled"), true), false, false};
  }
  const JsonValue* strings = jsonGet(object, "strings");
  reg.strings.reserve(static_cast<size_t>(jsonCount(strings)));
  for (int i = 0; i < jsonCount(strings); ++i) {
    std::optional<InstrumentString> string = readString(jsonItem(strings, i), message);
    if (!string) return std::nullopt;
    reg.strings.push_back(*string);
  }
  return reg;
}

void readReferenceImage(const JsonValue* root, Document& document) {
  const JsonValue* image = jsonGet(root, "referenceImage");
  for (std::string_view key : {"bookmark", "x", "y", "width"}) {
    if (!jsonHas(image, key)) return;
  }
  document.hasReferenceImage = true;
  document.bookmark = std::string(jsonText(jsonGet(image, "bookmark"), ""));
  document.windowsPath = std::string(jsonText(jsonGet(image, "windowsPath"), ""));
  document.x = readNumber(jsonGet(image, "x"), 0);
  document.y = readNumber(jsonGet(image, "y"), 0);
  document.width = readNumber(jsonGet(image, "width"), 0);
}

// Identifiers are not checked when reading, yet the engine keys every rendered string by its own,
// so of strings that shared one only the first would sound. Every later holder of an identifier
// already taken gets a new one, never one another record of the file holds; the first holder keeps
// its own, and with it whatever refers to it. Registers likewise, which key changes find by id.
// The new ones count up from one fresh identifier in its last six bytes (its version and variant
// bits stay), as a file of thousands of copies of one string would take seconds of the generator.
void renewRepeatedIds(const std::vector<Uuid*>& ids) {
  std::set<std::array<uint8_t, 16>> taken;
  for (const Uuid* id : ids) taken.insert(id->bytes);
  if (taken.size() == ids.size()) return;
  const Uuid base = newUuid();
  uint64_t counter = 0;
  std::set<std::array<uint8_t, 16>> seen;
  for (Uuid* id : ids) {
    if (seen.insert(id->bytes).second) continue;
    Uuid fresh;
    do {
      fresh = base;
      ++counter;
      for (size_t i = 0; i < 6; ++i) fresh.bytes[10 + i] ^= static_cast<uint8_t>(counter >> (8 * i));
    } while (!taken.insert(fresh.bytes).second);
    *id = fresh;
    seen.insert(fresh.bytes);
  }
}

void renewRepeatedIds(Document& document) {
  std::vector<Uuid*> registerIds, stringIds;
  for (Register& reg : document.registers) {
    registerIds.push_back(&reg.id);
    for (InstrumentString& string : reg.strings) stringIds.push_back(&string.id);
  }
  renewRepeatedIds(registerIds);
  renewRepeatedIds(stringIds);
}

std::optional<ParsedVoicing> readDocument(const JsonValue& root, std::string* message) {
  if (!jsonIsKind(jsonGet(&root, "registers"), JsonKind::array) ||
      !std::all_of(std::begin(kRequiredDocumentKeys), std::end(kRequiredDocumentKeys),
                   [&](std::string_view key) { return jsonHas(&root, key); })) {
    fail(message, kNotAVoicing);
    return std::nullopt;
  }
  ParsedVoicing parsed;
  Document& document = parsed.document;
  // Only the version matters, and only whether it is 2: its outlines were stored open.
  bool isVersion2 = std::trunc(readNumber(jsonGet(&root, "version"), 0)) == 2;
  readNumbers(&root, document, kDocumentNumbers);
  readFlags(&root, document, kDocumentFlags);
  document.soundboardOutline = readCurve(jsonGet(&root, "soundboardOutline"), 0);
  document.wrestPlankOutline = readCurve(jsonGet(&root, "wrestPlankOutline"), 0);
  try {
    document.description = std::string(jsonText(jsonGet(&root, "description"), ""));
  } catch (const std::bad_alloc&) {
    document.description.reset();
  }
  document.equalizerPreset.set(jsonText(jsonGet(&root, "equalizerPreset"), ""));
  document.soundboard.set(soundboardIdentifier(jsonGet(&root, "soundboard")));

  const JsonValue* registers = jsonGet(&root, "registers");
  document.registers.reserve(static_cast<size_t>(jsonCount(registers)));
  for (int i = 0; i < jsonCount(registers); ++i) {
    std::optional<Register> reg = readRegister(jsonItem(registers, i), message);
    if (!reg) return std::nullopt;
    document.registers.push_back(std::move(*reg));
  }
  renewRepeatedIds(document);
  readReferenceImage(&root, document);

  // An open outline is limited only once it is closed, so that the points closing adds count too.
  parsed.soundboardOutlineOpen = isVersion2 && document.soundboardOutline.isPresent;
  if (!parsed.soundboardOutlineOpen)
    limitPoints(document.soundboardOutline, curveKindInfo(CurveKind::soundboardOutline).pointsKeptOnLoad);
  limitPoints(document.wrestPlankOutline, curveKindInfo(CurveKind::wrestPlankOutline).pointsKeptOnLoad);
  document.version = kFormatVersion;
  return parsed;
}

// ---- writing ----

// Collects the tree and remembers whether any piece could not be had, so that a short tree is never
// mistaken for the document.
struct TreeBuilder {
  bool ok = true;

  JsonPtr object() { return check(jsonNewObject()); }
  JsonPtr array() { return check(jsonNewArray()); }

  void set(JsonValue* object, std::string_view key, JsonPtr value) {
    if (!object || !value) {
      ok = false;
      return;
    }
    int before = jsonMemberCount(object);
    jsonSet(object, key, std::move(value));
    if (jsonMemberCount(object) == before) ok = false;
  }
  void push(JsonValue* array, JsonPtr value) {
    if (!array || !value) {
      ok = false;
      return;
    }
    int before = jsonCount(array);
    jsonPush(array, std::move(value));
    if (jsonCount(array) == before) ok = false;
  }
  void number(JsonValue* object, std::string_view key, double value) { set(object, key, jsonNewNumber(value)); }
  void flag(JsonValue* object, std::string_view key, bool value) { set(object, key, jsonNewBool(value)); }
  void text(JsonValue* object, std::string_view key, std::string_view value) {
    set(object, key, jsonNewString(value));
  }

  template <class Record>
  void numbers(JsonValue* object, const Record& record, const auto& fields) {
    for (const NumberField<Record>& field : fields) number(object, field.key, record.*field.field);
  }
  template <class Record>
  void flags(JsonValue* object, const Record& record, const auto& fields) {
    for (const FlagField<Record>& field : fields) flag(object, field.key, record.*field.field);
  }

 private:
  JsonPtr check(JsonPtr value) {
    if (!value) ok = false;
    return value;
  }
};

JsonPtr handleJson(TreeBuilder& builder, Vec2 handle) {
  JsonPtr object = builder.object();
  builder.number(object.get(), "x", handle.x);
  builder.number(object.get(), "y", handle.y);
  return object;
}

void setCurve(TreeBuilder& builder, JsonValue* owner, CurveKind kind, const Curve& curve) {
  if (!curve.isPresent) return;
  JsonPtr points = builder.array();
  for (const CurvePoint& point : curve.points) {
    JsonPtr object = builder.object();
    builder.number(object.get(), "x", point.x);
    builder.number(object.get(), "y", point.y);
    builder.flag(object.get(), "isCorner", point.isCorner);
    if (point.hasBefore) builder.set(object.get(), "before", handleJson(builder, point.before));
    if (point.hasAfter) builder.set(object.get(), "after", handleJson(builder, point.after));
    builder.push(points.get(), std::move(object));
  }
  builder.set(owner, curveKindInfo(kind).jsonKey, std::move(points));
}

JsonPtr stringJson(TreeBuilder& builder, const InstrumentString& string) {
  JsonPtr object = builder.object();
  JsonValue* o = object.get();
  builder.text(o, "id", uuidToText(string.id));
  builder.text(o, "name", string.name.view());
  builder.numbers(o, string, kStringNumbers);
  builder.text(o, "material", string.material == kIron ? "iron" : "brass");
  if (string.hasVerticalOffset) builder.number(o, "verticalOffset", string.verticalOffset);
  builder.flags(o, string, kStringFlags);
  return object;
}

JsonPtr registerJson(TreeBuilder& builder, const Register& reg) {
  JsonPtr object = builder.object();
  JsonValue* o = object.get();
  builder.text(o, "id", uuidToText(reg.id));
  builder.text(o, "name", reg.name.view());
  JsonPtr keyboards = builder.array();
  for (bool plays : reg.keyboards) builder.push(keyboards.get(), jsonNewBool(plays));
  builder.set(o, "keyboards", std::move(keyboards));
  builder.numbers(o, reg, kRegisterNumbers);
  JsonPtr strings = builder.array();
  for (const InstrumentString& string : reg.strings) builder.push(strings.get(), stringJson(builder, string));
  builder.set(o, "strings", std::move(strings));
  for (CurveKind kind : kRegisterCurveKinds) setCurve(builder, o, kind, registerCurve(reg, kind));
  return object;
}

JsonPtr referenceImageJson(TreeBuilder& builder, const Document& document) {
  JsonPtr object = builder.object();
  JsonValue* o = object.get();
  builder.text(o, "bookmark", document.bookmark.value_or(""));
  if (document.windowsPath && !document.windowsPath->empty()) builder.text(o, "windowsPath", *document.windowsPath);
  builder.number(o, "x", document.x);
  builder.number(o, "y", document.y);
  builder.number(o, "width", document.width);
  return object;
}

}  // namespace

std::optional<ParsedVoicing> parseVoicing(const JsonValue& root, std::string* message) {
  try {
    return readDocument(root, message);
  } catch (const std::bad_alloc&) {
    fail(message, kOutOfMemory);
    return std::nullopt;
  }
}

JsonPtr voicingJson(const Document& document) {
  try {
    TreeBuilder builder;
    JsonPtr root = builder.object();
    JsonValue* o = root.get();
    builder.number(o, "version", kFormatVersion);
    builder.text(o, "description", document.description.value_or(""));
    JsonPtr registers = builder.array();
    for (const Register& reg : document.registers) builder.push(registers.get(), registerJson(builder, reg));
    builder.set(o, "registers", std::move(registers));
    builder.text(o, "soundboard", document.soundboard.view());
    builder.numbers(o, document, kDocumentNumbers);
    builder.flags(o, document, kDocumentFlags);
    if (!document.equalizerPreset.empty()) builder.text(o, "equalizerPreset", document.equalizerPreset.view());
    setCurve(builder, o, CurveKind::soundboardOutline, document.soundboardOutline);
    setCurve(builder, o, CurveKind::wrestPlankOutline, document.wrestPlankOutline);
    if (document.hasReferenceImage) builder.set(o, "referenceImage", referenceImageJson(builder, document));
    if (!builder.ok) return nullptr;
    return root;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool writeVoicing(const Document& document, const std::filesystem::path& path, std::string* message) {
  JsonPtr tree = voicingJson(document);
  std::string text;
  if (!tree || !jsonSerialize(*tree, text)) {
    fail(message, kOutOfMemory);
    return false;
  }
  return writeFileAtomic(path, text, message);
}

bool documentsEqual(const Document& a, const Document& b) {
  JsonPtr treeA = voicingJson(a);
  JsonPtr treeB = voicingJson(b);
  std::string textA;
  std::string textB;
  return treeA && treeB && jsonSerialize(*treeA, textA) && jsonSerialize(*treeB, textB) && textA == textB;
}

}  // namespace rellisk
