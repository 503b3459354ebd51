#pragma once
// The user's settings, apart from any instrument: key signature, whether Fit Strings adjusts gauges,
// the OpenCL device, the equalizer with its named presets, and the MIDI routing of every input ever
// configured. One record for the process, read at start-up and saved after every change.
//
// Threads: the record is reached only through the functions below, which take one reader-writer
// lock themselves: the MIDI thread looks up the routing (shared) while the window thread edits it
// (exclusive). No reference into the record is ever handed out, so any thread may call any of them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/document.h"
#include "model/json.h"
#include "model/text.h"
#include "platform/platform.h"

namespace rellisk {

inline constexpr int kEqualizerBands = 10;
inline constexpr int kMaxEqualizerPresets = 64;
inline constexpr int kMaxInputRoutings = 64;
inline constexpr int kMidiChannels = 16;
inline constexpr int kDrumChannel = 9;        // MIDI channel 10, which plays nothing unless routed
inline constexpr float kMaxEqualizerGain = 12;  // dB either way
inline constexpr int kRoutingSourceLength = 64;  // UTF-16 units with the terminating zero

struct EqualizerPreset {
  FixedText<64> name;  // never empty in the list
  float gains[kEqualizerBands] = {};  // dB
};

// One MIDI input's routing. Keyboards are 1 to 3; 0 plays nothing; a channel's -1 follows the master.
struct InputRouting {
  char16_t source[kRoutingSourceLength] = {};  // the input's device name
  bool hasMaster = false;  // the master keyboard was set by the user
  int32_t master = 1;
  bool hasChannels = false;  // the channel table was set by the user
  int32_t channels[kMidiChannels] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, 0, -1, -1, -1, -1, -1, -1};
};

struct Settings {
  int32_t sharps = 0;  // key signature, -7 to 7, negative for flats
  bool isMinor = false;
  FixedText<256> openclDevice;  // label of the chosen device; empty: none chosen
  bool fitAdjustsGauges = true;
  bool isEnabled = true;  // the equalizer
  float gains[kEqualizerBands] = {};  // dB, -12 to 12
  FixedText<64> preset;  // the preset last chosen or saved; empty: "Custom"
  int32_t presetCount = 0;
  EqualizerPreset presets[kMaxEqualizerPresets];  // sorted by name, letter case ignored
  int32_t routingCount = 0;
  InputRouting routing[kMaxInputRoutings];  // sorted by source, letter case ignored
};

// A copy of the process's record, taken under the lock.
Settings currentSettings();
// Back to the defaults of every field.
void resetSettings();

// The simple fields. Values outside their limits are clamped into them.
void setKeySignature(int sharps, bool isMinor);
void setFitAdjustsGauges(bool adjusts);
void setOpenclDevice(std::string_view label);  // cut to 255 bytes
void setEqualizerEnabled(bool enabled);
// Gains set by hand belong to no preset: `preset` becomes empty ("Custom").
void setEqualizerGains(const float (&gains)[kEqualizerBands]);

// "<APPDATA>/Rellisk/Settings.json", or nothing without an APPDATA folder.
std::optional<std::filesystem::path> settingsFile(const std::optional<std::filesystem::path>& appData);

// The file form. settingsFromJson takes every value it can from `root` (defaults for the rest);
// settingsJson is null when memory runs out. Any thread.
Settings settingsFromJson(const JsonValue& root);
JsonPtr settingsJson(const Settings& values);

// Reads the settings file into the record. A missing, unreadable or invalid file changes nothing,
// silently; so does having no APPDATA folder.
void loadSettings(const std::optional<std::filesystem::path>& appData = appDataFolder());
// Writes the whole record to the settings file, replacing the old file in one step so that a failed
// save keeps the previous settings. False on failure, with the reason in `message` when given;
// without an APPDATA folder there is nothing to write, which is no failure.
bool saveSettings(const std::optional<std::filesystem::path>& appData = appDataFolder(),
                  std::string* message = nullptr);

// Equalizer presets. Names are compared exactly.
std::optional<EqualizerPreset> findPreset(std::string_view name);
// Makes the preset's gains the current ones and its name the current preset; false, changing
// nothing, when there is no preset of that name.
bool choosePreset(std::string_view name);
// Stores the current gains under `name` (replacing a preset of that name) and makes it the current
// preset. With 64 other presets, or an empty name, nothing happens.
void savePreset(std::string_view name);
void deletePreset(std::string_view name);

// Routing look-ups by the input's device name, compared exactly (names longer than 63 units are
// compared by their first 63, as they are stored).
int masterKeyboard(std::u16string_view source);
int channelSetting(std::u16string_view source, int channel);
// The keyboard (1 to 3) that a note on `channel` (0 to 15) of the input plays, 0 for none.
// MIDI thread: takes the lock shared, allocates nothing.
int keyboardForChannel(std::u16string_view source, int channel) noexcept;
// Create the input's entry when missing (up to 64 entries); a keyboard outside 0 to 3 (or -1 to 3 for
// a channel) changes nothing. The caller saves.
void setMasterKeyboard(std::u16string_view source, int keyboard);
void setChannelKeyboard(std::u16string_view source, int channel, int keyboard);

}  // namespace rellisk
