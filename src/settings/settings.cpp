/*
 * Keeps one settings record behind a reader-writer lock and turns it into a JSON file and back.
 * Edits run as small functions handed to change(), which holds the lock exclusively; look-ups hold
 * it shared and return copies or plain numbers. Loading builds a complete local value before
 * replacing the record, and saving works from a copy, so neither holds the lock during file work.
 * Presets and routings sit in fixed arrays with a count, sorted again after an entry is added. The
 * setters change memory alone, so a caller that wants an edit kept calls saveSettings afterwards.
 */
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

// The process's record and its lock: shared for look-ups and copies, exclusive for changes. Only
// the functions of this file reach the record, each under the lock.
struct Record {
  std::shared_mutex lock;
  Settings values;
};

Record& record() {
  static Record instance;
  return instance;
}

// `apply` runs with the lock held, and std::shared_mutex is not recursive: it must not call a
// function that locks the record again, such as currentSettings or findPreset. Keep it short,
// since look-ups on other threads wait for it.
template <typename Change>
void change(Change&& apply) {
  Record& r = record();
  std::unique_lock lock(r.lock);
  apply(r.values);
}

std::u16string_view sourceText(const InputRouting& entry) { return entry.source; }

// A device name as stored: at most 63 units, never ending in half a surrogate pair.
std::u16string_view storedSource(std::u16string_view source) {
  source = source.substr(0, source.find(u'\0'));
  if (source.size() < kRoutingSourceLength) return source;
  size_t n = kRoutingSourceLength - 1;
  // Unit 62 would be the last one kept. If it is a high surrogate, its other half is being cut
  // off, so it goes too: a 70-unit name then keeps 62 units instead of 63.
  if (source[n - 1] >= 0xD800 && source[n - 1] <= 0xDBFF) --n;
  return source.substr(0, n);
}

void setSource(InputRouting& entry, std::u16string_view source) {
  source = storedSource(source);
  // Zeroing the whole array first supplies the terminator and clears the rest of a longer old
  // name. It also means `source` must not point into this entry.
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

// Caller holds the lock.
EqualizerPreset* presetNamed(Settings& values, std::string_view name) {
  if (name.empty()) return nullptr;
  // Searched from the start because the list is ordered without regard to case while this match is
  // exact; the first of equal names wins.
  for (int i = 0; i < values.presetCount; ++i)
    if (values.presets[i].name == name) return &values.presets[i];
  return nullptr;
}

// Caller holds the lock. -1 when the input has no entry.
int routingIndex(const Settings& values, std::u16string_view source) {
  // Cut as the stored names were, or a name of 64 units or more would never match its own entry.
  source = storedSource(source);
  for (int i = 0; i < values.routingCount; ++i)
    if (sourceText(values.routing[i]) == source) return i;
  return -1;
}

const InputRouting* findRouting(const Settings& values, std::u16string_view source) {
  int index = routingIndex(values, source);
  return index < 0 ? nullptr : &values.routing[index];
}

int masterOf(const InputRouting* entry) { return entry && entry->hasMaster ? entry->master : 1; }

// Caller holds the lock exclusively.
InputRouting* findOrAddRouting(Settings& values, std::u16string_view source) {
  // A new entry lands at the end, out of order, so the caller sorts once it has finished writing
  // through the pointer. Null means all 64 slots are taken.
  if (int index = routingIndex(values, source); index >= 0) return &values.routing[index];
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
  double cut = std::trunc(jsonNumber(value, 0));
  // Compared as a double before the cast, because converting a value beyond int32_t is undefined.
  // For sharps, 7.9 is cut to 7 and kept, while 8 gives `outside`, which is 0 there.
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
  entry.master = readInteger(master, 1, 0, kKeyboards, 1);
  const JsonValue* channels = jsonGet(element, "channels");
  entry.hasChannels = jsonIsKind(channels, JsonKind::array) && jsonCount(channels) == kMidiChannels;
  // A table of another length is no table: its values must not come back when the user later sets
  // one channel, so the entry keeps the defaults of a new one.
  const InputRouting defaults;
  for (int i = 0; i < kMidiChannels; ++i) {
    int32_t fallback = defaults.channels[i];
    // Two kinds of bad item differ: one that is not a number takes the channel's default, 0 for
    // channel 9 and -1 elsewhere, while a number out of range, such as 7, becomes -1 and follows
    // the master.
    entry.channels[i] = entry.hasChannels ? readInteger(jsonItem(channels, i), fallback, -1, kKeyboards, -1) : fallback;
  }
}

JsonPtr routingJson(const InputRouting& entry) {
  JsonPtr object = jsonNewObject();
  if (!object) return nullptr;
  char source[kRoutingSourceLength * 3 + 1];  // at most three UTF-8 bytes per UTF-16 unit
  wideToUtf8(entry.source, source, sizeof source);
  jsonSetString(object.get(), "source", source);
  // The flags are not written themselves. readRouting derives them from whether these keys are
  // present, so a value the user never set must stay out of the file.
  if (entry.hasMaster) jsonSetNumber(object.get(), "master", entry.master);
  if (entry.hasChannels) {
    JsonPtr channels = jsonNewArray();
    for (int i = 0; channels && i < kMidiChannels; ++i) jsonPush(channels.get(), jsonNewNumber(entry.channels[i]));
    // A short table would be read back as no table, silently losing the user's channels, so one
    // failed push fails the whole entry.
    if (jsonCount(channels.get()) != kMidiChannels) return nullptr;
    jsonSet(object.get(), "channels", std::move(channels));
  }
  return object;
}

}  // namespace

Settings currentSettings() {
  Record& r = record();
  std::shared_lock lock(r.lock);
  return r.values;
}

void resetSettings() {
  change([](Settings& values) { values = Settings{}; });
}

void setKeySignature(int sharps, bool isMinor) {
  change([&](Settings& values) {
    values.sharps = std::clamp(sharps, -7, 7);
    values.isMinor = isMinor;
  });
}

void setFitAdjustsGauges(bool adjusts) {
  change([&](Settings& values) { values.fitAdjustsGauges = adjusts; });
}

void setOpenclDevice(std::string_view label) {
  change([&](Settings& values) { values.openclDevice = label; });
}

void setEqualizerEnabled(bool enabled) {
  change([&](Settings& values) { values.isEnabled = enabled; });
}

void setEqualizerGains(const float (&gains)[kEqualizerBands]) {
  change([&](Settings& values) {
    // NaN is tested first because std::clamp only compares, and would hand it back unchanged.
    for (int i = 0; i < kEqualizerBands; ++i)
      values.gains[i] = std::isnan(gains[i]) ? 0 : std::clamp(gains[i], -kMaxEqualizerGain, kMaxEqualizerGain);
    values.preset = "";
  });
}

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
  // The limit counts accepted presets: a nameless element takes no slot. Presets past the 64th are
  // dropped in file order, before the sort.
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
  // One test covers the containers made above. Each child below is filled before it is moved into
  // its parent, since its JsonPtr must not be used after the move.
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
  if (!jsonIsKind(root.get(), JsonKind::object)) return;
  Settings values = settingsFromJson(*root);
  // The whole record is replaced, so a setting absent from the file takes its default rather than
  // keeping its present value.
  change([&](Settings& current) { current = values; });
}

bool saveSettings(const std::optional<std::filesystem::path>& appData, std::string* message) {
  std::optional<std::filesystem::path> file = settingsFile(appData);
  if (!file) return true;
  std::string text;
  // currentSettings releases the lock before conversion and disk work begin, so a note on the MIDI
  // thread does not wait for the disk. A change made meanwhile is not part of this save.
  JsonPtr root = settingsJson(currentSettings());
  if (!root || !jsonSerialize(*root, text)) {
    if (message) *message = "There is not enough memory to write the settings.";
    return false;
  }
  std::error_code ignored;
  std::filesystem::create_directories(file->parent_path(), ignored);
  return writeFileAtomic(*file, text, message);
}

std::optional<EqualizerPreset> findPreset(std::string_view name) {
  Record& r = record();
  std::shared_lock lock(r.lock);
  if (const EqualizerPreset* preset = presetNamed(r.values, name)) return *preset;
  return std::nullopt;
}

bool choosePreset(std::string_view name) {
  bool found = false;
  change([&](Settings& values) {
    if (const EqualizerPreset* preset = presetNamed(values, name)) {
      std::copy(std::begin(preset->gains), std::end(preset->gains), values.gains);
      values.preset = preset->name;
      found = true;
    }
  });
  return found;
}

void savePreset(std::string_view name) {
  // Cut to the stored length before the search, so saving a long name twice replaces the first
  // preset instead of adding a second.
  FixedText<64> stored(name);
  if (stored.empty()) return;
  change([&](Settings& values) {
    EqualizerPreset* preset = presetNamed(values, stored.view());
    if (!preset) {
      if (values.presetCount >= kMaxEqualizerPresets) return;
      preset = &values.presets[values.presetCount++];
      preset->name = stored;
    }
    std::copy(std::begin(values.gains), std::end(values.gains), preset->gains);
    values.preset = stored;
    // Last, because the sort may put another preset where `preset` points.
    sortPresets(values);
  });
}

void deletePreset(std::string_view name) {
  change([&](Settings& values) {
    if (EqualizerPreset* preset = presetNamed(values, name)) {
      // Later presets move down one slot, which keeps the order without a sort: with five presets,
      // deleting index 1 moves 2 to 4 into 1 to 3 and clears slot 4.
      std::copy(preset + 1, values.presets + values.presetCount, preset);
      values.presets[--values.presetCount] = EqualizerPreset{};
    }
    if (!name.empty() && values.preset == name) values.preset = "";
  });
}

int masterKeyboard(std::u16string_view source) {
  Record& r = record();
  std::shared_lock lock(r.lock);
  return masterOf(findRouting(r.values, source));
}

// Returns the setting itself, so -1 may come back for a channel that follows the master;
// keyboardForChannel resolves it. Without a table the answer equals the defaults of InputRouting.
int channelSetting(std::u16string_view source, int channel) {
  if (channel < 0 || channel >= kMidiChannels) return -1;
  Record& r = record();
  std::shared_lock lock(r.lock);
  const InputRouting* entry = findRouting(r.values, source);
  if (entry && entry->hasChannels) return entry->channels[channel];
  return channel == kDrumChannel ? 0 : -1;
}

int keyboardForChannel(std::u16string_view source, int channel) noexcept {
  if (channel < 0 || channel >= kMidiChannels) return 0;
  Record& r = record();
  std::shared_lock lock(r.lock);
  const InputRouting* entry = findRouting(r.values, source);
  bool hasChannels = entry && entry->hasChannels;
  // The channel's own setting comes first, then silence for the drum channel when there is no
  // table, then the master. With master 2 and no table, channel 3 plays keyboard 2 and channel 9
  // plays nothing; a table holding -1 for channel 9 sends it to keyboard 2 as well.
  if (hasChannels && entry->channels[channel] != -1) return entry->channels[channel];
  if (!hasChannels && channel == kDrumChannel) return 0;
  return masterOf(entry);
}

void setMasterKeyboard(std::u16string_view source, int keyboard) {
  if (keyboard < 0 || keyboard > kKeyboards) return;
  change([&](Settings& values) {
    InputRouting* entry = findOrAddRouting(values, source);
    if (!entry) return;
    entry->hasMaster = true;
    entry->master = keyboard;
    sortRouting(values);
  });
}

void setChannelKeyboard(std::u16string_view source, int channel, int keyboard) {
  if (channel < 0 || channel >= kMidiChannels || keyboard < -1 || keyboard > kKeyboards) return;
  change([&](Settings& values) {
    InputRouting* entry = findOrAddRouting(values, source);
    if (!entry) return;
    // From here the table counts as a whole. On a new entry the other channels hold their
    // defaults, so setting channel 0 to 2 leaves channel 9 at 0 and the rest at -1.
    entry->hasChannels = true;
    entry->channels[channel] = keyboard;
    sortRouting(values);
  });
}

}  // namespace rellisk
