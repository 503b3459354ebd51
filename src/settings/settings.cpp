#include "settings/settings.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <type_traits>

namespace rellisk {

namespace {

Settings& record() {
  static Settings instance;
  return instance;
}

// Guards record().routing and routingCount: shared for look-ups, exclusive for changes.
std::shared_mutex& routingLock() {
  static std::shared_mutex lock;
  return lock;
}

std::u16string_view sourceText(const InputRouting& entry) { return entry.source; }

// A device name as stored: at most 63 units, never ending in half a surrogate pair.
std::u16string_view storedSource(std::u16string_view source) {
  source = source.substr(0, source.find(u'\0'));
  if (source.size() < kRoutingSourceLength) return source;
  size_t n = kRoutingSourceLength - 1;
  if (source[n - 1] >= 0xD800 && source[n - 1] <= 0xDBFF) --n;
  return source.substr(0, n);
}

void setSource(InputRouting& entry, std::u16string_view source) {
  source = storedSource(source);
  std::fill(std::begin(entry.source), std::end(entry.source), u'\0');
  std::copy(source.begin(), source.end(), entry.source);
}

void sortPresets(Settings& values) {
  std::stable_sort(values.presets, values.presets + values.presetCount,
                   [](const EqualizerPreset& a, const EqualizerPreset& b) {
                     return beforeIgnoringCase(a.name.view(), b.name.view());
                   });
}

void sortRouting(Settings& values) {
  std::stable_sort(values.routing, values.routing + values.routingCount,
                   [](const InputRouting& a, const InputRouting& b) {
                     return beforeIgnoringCase(sourceText(a), sourceText(b));
                   });
}

EqualizerPreset* presetNamed(std::string_view name) {
  Settings& values = record();
  if (name.empty()) return nullptr;
  for (int i = 0; i < values.presetCount; ++i)
    if (values.presets[i].name == name) return &values.presets[i];
  return nullptr;
}

// Caller holds the routing lock.
InputRouting* findRouting(std::u16string_view source) {
  source = storedSource(source);
  Settings& values = record();
  for (int i = 0; i < values.routingCount; ++i)
    if (sourceText(values.routing[i]) == source) return &values.routing[i];
  return nullptr;
}

int masterOf(const InputRouting* entry) { return entry && entry->hasMaster ? entry->master : 1; }

// Caller holds the routing lock exclusively.
InputRouting* findOrAddRouting(std::u16string_view source) {
  if (InputRouting* found = findRouting(source)) return found;
  Settings& values = record();
  if (values.routingCount >= kMaxInputRoutings) return nullptr;
  InputRouting& entry = values.routing[values.routingCount++];
  entry = InputRouting{};
  setSource(entry, source);
  return &entry;
}

// An integer setting: the number cut to an integer, `fallback` when absent or not a number, and
// `outside` when the cut value leaves [low, high].
int32_t readInteger(const JsonValue* value, int32_t fallback, int32_t low, int32_t high, int32_t outside) {
  if (!jsonIsKind(value, JsonKind::number)) return fallback;
  double cut = std::trunc(value->numberValue);
  return cut >= low && cut <= high ? static_cast<int32_t>(cut) : outside;
}

void readGains(const JsonValue* array, float* gains) {
  for (int i = 0; i < kEqualizerBands; ++i)
    gains[i] = static_cast<float>(
        std::clamp(jsonNumber(jsonItem(array, i), 0), double(-kMaxEqualizerGain), double(kMaxEqualizerGain)));
}

JsonPtr gainsJson(const float* gains) {
  JsonPtr array = jsonNewArray();
  // One decimal, halves away from zero: what the equalizer window shows.
  for (int i = 0; array && i < kEqualizerBands; ++i)
    jsonPush(array.get(), jsonNewNumber(std::round(double(gains[i]) * 10) / 10));
  return array;
}

void readRouting(const JsonValue* element, InputRouting& entry) {
  const JsonValue* master = jsonGet(element, "master");
  entry.hasMaster = jsonHas(element, "master");
  entry.master = readInteger(master, 1, 0, 3, 1);
  const JsonValue* channels = jsonGet(element, "channels");
  entry.hasChannels = jsonIsKind(channels, JsonKind::array) && jsonCount(channels) == kMidiChannels;
  for (int i = 0; i < kMidiChannels; ++i)
    entry.channels[i] = readInteger(jsonItem(channels, i), i == kDrumChannel ? 0 : -1, -1, 3, -1);
}

JsonPtr routingJson(const InputRouting& entry) {
  JsonPtr object = jsonNewObject();
  if (!object) return nullptr;
  char source[kRoutingSourceLength * 3 + 1];  // at most three UTF-8 bytes per UTF-16 unit
  wideToUtf8(entry.source, source, sizeof source);
  jsonSetString(object.get(), "source", source);
  if (entry.hasMaster) jsonSetNumber(object.get(), "master", entry.master);
  if (entry.hasChannels) {
    JsonPtr channels = jsonNewArray();
    for (int i = 0; channels && i < kMidiChannels; ++i) jsonPush(channels.get(), jsonNewNumber(entry.channels[i]));
    if (jsonCount(channels.get()) != kMidiChannels) return nullptr;
    jsonSet(object.get(), "channels", std::move(channels));
  }
  return object;
}

}  // namespace

Settings& settings() { return record(); }

std::optional<std::filesystem::path> settingsFile(const std::optional<std::filesystem::path>& appData) {
  if (!appData) return std::nullopt;
  return *appData / "Rellisk" / "Settings.json";
}

Settings settingsFromJson(const JsonValue& root) {
  Settings values;
  const JsonValue* key = jsonGet(&root, "keySignature");
  values.sharps = readInteger(jsonGet(key, "sharps"), 0, -7, 7, 0);
  values.isMinor = jsonBool(jsonGet(key, "isMinor"), false);
  values.fitAdjustsGauges = jsonBool(jsonGet(&root, "fitAdjustsGauges"), true);
  values.openclDevice = jsonText(jsonGet(&root, "openclDevice"), "");

  const JsonValue* equalizer = jsonGet(&root, "equalizer");
  values.isEnabled = jsonBool(jsonGet(equalizer, "isEnabled"), true);
  readGains(jsonGet(equalizer, "gains"), values.gains);
  values.preset = jsonText(jsonGet(equalizer, "preset"), "");
  const JsonValue* presets = jsonGet(equalizer, "presets");
  for (int i = 0; i < jsonCount(presets) && values.presetCount < kMaxEqualizerPresets; ++i) {
    const JsonValue* element = jsonItem(presets, i);
    // Judged after the cut, which can leave nothing of a name that is not UTF-8.
    FixedText<64> name(jsonText(jsonGet(element, "name"), ""));
    if (name.empty()) continue;
    EqualizerPreset& preset = values.presets[values.presetCount++];
    preset.name = name;
    readGains(jsonGet(element, "gains"), preset.gains);
  }

  const JsonValue* routing = jsonGet(&root, "routing");
  for (int i = 0; i < jsonCount(routing) && values.routingCount < kMaxInputRoutings; ++i) {
    const JsonValue* element = jsonItem(routing, i);
    std::string source(jsonText(jsonGet(element, "source"), ""));
    char16_t wide[4 * kRoutingSourceLength];  // room to cut a longer name rather than drop it
    utf8ToWide(source.c_str(), wide, std::size(wide));
    if (wide[0] == 0) continue;
    InputRouting& entry = values.routing[values.routingCount++];
    setSource(entry, wide);
    readRouting(element, entry);
  }
  sortPresets(values);
  sortRouting(values);
  return values;
}

JsonPtr settingsJson(const Settings& values) {
  JsonPtr root = jsonNewObject();
  JsonPtr key = jsonNewObject();
  JsonPtr equalizer = jsonNewObject();
  JsonPtr presets = jsonNewArray();
  JsonPtr routing = jsonNewArray();
  JsonPtr gains = gainsJson(values.gains);
  if (!root || !key || !equalizer || !presets || !routing || !gains) return nullptr;

  jsonSetNumber(key.get(), "sharps", values.sharps);
  jsonSetBool(key.get(), "isMinor", values.isMinor);
  jsonSet(root.get(), "keySignature", std::move(key));
  jsonSetBool(root.get(), "fitAdjustsGauges", values.fitAdjustsGauges);
  if (!values.openclDevice.empty()) jsonSetString(root.get(), "openclDevice", values.openclDevice.view());

  jsonSetBool(equalizer.get(), "isEnabled", values.isEnabled);
  jsonSet(equalizer.get(), "gains", std::move(gains));
  if (!values.preset.empty()) jsonSetString(equalizer.get(), "preset", values.preset.view());
  int presetCount = std::clamp(values.presetCount, 0, kMaxEqualizerPresets);
  for (int i = 0; i < presetCount; ++i) {
    JsonPtr preset = jsonNewObject();
    JsonPtr presetGains = gainsJson(values.presets[i].gains);
    if (!preset || !presetGains) return nullptr;
    jsonSetString(preset.get(), "name", values.presets[i].name.view());
    jsonSet(preset.get(), "gains", std::move(presetGains));
    jsonPush(presets.get(), std::move(preset));
  }
  jsonSet(equalizer.get(), "presets", std::move(presets));
  jsonSet(root.get(), "equalizer", std::move(equalizer));

  int routingCount = std::clamp(values.routingCount, 0, kMaxInputRoutings);
  for (int i = 0; i < routingCount; ++i) {
    JsonPtr entry = routingJson(values.routing[i]);
    if (!entry) return nullptr;
    jsonPush(routing.get(), std::move(entry));
  }
  jsonSet(root.get(), "routing", std::move(routing));
  return root;
}

void loadSettings(const std::optional<std::filesystem::path>& appData) {
  std::optional<std::filesystem::path> file = settingsFile(appData);
  if (!file) return;
  JsonPtr root = readJsonFile(*file, nullptr);
  if (!root || root->kind != JsonKind::object) return;
  Settings values = settingsFromJson(*root);
  std::unique_lock lock(routingLock());
  record() = values;
}

void saveSettings(const std::optional<std::filesystem::path>& appData) {
  std::optional<std::filesystem::path> file = settingsFile(appData);
  if (!file) return;
  std::string text;
  {
    std::shared_lock lock(routingLock());
    JsonPtr root = settingsJson(record());
    if (!root || !jsonSerialize(*root, text)) return;
  }
  std::error_code ignored;
  std::filesystem::create_directories(file->parent_path(), ignored);
  writeFileAtomic(*file, text, nullptr);
}

const EqualizerPreset* findPreset(std::string_view name) { return presetNamed(name); }

void savePreset(std::string_view name) {
  Settings& values = record();
  FixedText<64> stored(name);
  if (stored.empty()) return;
  EqualizerPreset* preset = presetNamed(stored.view());
  if (!preset) {
    if (values.presetCount >= kMaxEqualizerPresets) return;
    preset = &values.presets[values.presetCount++];
    preset->name = stored;
  }
  std::copy(std::begin(values.gains), std::end(values.gains), preset->gains);
  values.preset = stored;
  sortPresets(values);
}

void deletePreset(std::string_view name) {
  Settings& values = record();
  if (EqualizerPreset* preset = presetNamed(name)) {
    std::copy(preset + 1, values.presets + values.presetCount, preset);
    values.presets[--values.presetCount] = EqualizerPreset{};
  }
  if (!name.empty() && values.preset == name) values.preset = "";
}

int masterKeyboard(std::u16string_view source) {
  std::shared_lock lock(routingLock());
  return masterOf(findRouting(source));
}

int channelSetting(std::u16string_view source, int channel) {
  if (channel < 0 || channel >= kMidiChannels) return -1;
  std::shared_lock lock(routingLock());
  const InputRouting* entry = findRouting(source);
  if (entry && entry->hasChannels) return entry->channels[channel];
  return channel == kDrumChannel ? 0 : -1;
}

int keyboardForChannel(std::u16string_view source, int channel) noexcept {
  if (channel < 0 || channel >= kMidiChannels) return 0;
  std::shared_lock lock(routingLock());
  const InputRouting* entry = findRouting(source);
  bool hasChannels = entry && entry->hasChannels;
  if (hasChannels && entry->channels[channel] != -1) return entry->channels[channel];
  if (!hasChannels && channel == kDrumChannel) return 0;
  return masterOf(entry);
}

void setMasterKeyboard(std::u16string_view source, int keyboard) {
  std::unique_lock lock(routingLock());
  InputRouting* entry = findOrAddRouting(source);
  if (!entry) return;
  entry->hasMaster = true;
  entry->master = keyboard;
  sortRouting(record());
}

void setChannelKeyboard(std::u16string_view source, int channel, int keyboard) {
  if (channel < 0 || channel >= kMidiChannels) return;
  std::unique_lock lock(routingLock());
  InputRouting* entry = findOrAddRouting(source);
  if (!entry) return;
  entry->hasChannels = true;
  entry->channels[channel] = keyboard;
  sortRouting(record());
}

}  // namespace rellisk
