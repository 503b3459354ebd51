#pragma once
// The Equalizer window apart from its controls: the slider scale, the texts it shows, and its actions
// as operations on the settings and the equalizer stage. The window fills its controls from
// `equalizerView` at every refresh and calls one action per user action.
//
// Threads: window thread only.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "settings/settings.h"

namespace rellisk {

struct Program;

// Slider positions run from 0 at +12 dB (the top) to 240 at -12 dB, a tenth of a dB a step.
inline constexpr int kEqualizerSliderMax = 240;
int sliderPosition(float gain);
float sliderGain(int position);

inline constexpr std::string_view kCustomPreset = "Custom";
inline constexpr std::string_view kSavePresetTitle = "Save Preset";
inline constexpr std::string_view kSavePresetPrompt =
    "Keeps the current gains under a name; a preset of that name is replaced.";
inline constexpr size_t kPresetNameCapacity = 64;  // the text prompt's buffer: 63 bytes and the zero

// "%.1f" of a gain; "31" ... "500", "1k" ... "16k" for the bands.
std::string gainText(float gain);
std::string bandLabel(int band);

struct EqualizerView {
  std::vector<std::string> items;  // "Custom", then the presets' names in the settings' order
  int selected = 0;                // the current preset's item, 0 ("Custom") when none matches
  bool canDelete = false;          // a preset is selected
  std::array<std::string, kEqualizerBands> values;
  std::array<int, kEqualizerBands> positions{};
  bool bandsEnabled = true;        // sliders, their labels and "Flat": only while the equalizer is on
  bool on = true;
};
EqualizerView equalizerView(const Settings& settings);

// The actions. Each but the slider movement saves the settings (a failure is told), hands the gains
// and the switch to the output chain and refreshes the inspector and the windows that show the
// settings, this one among them.
// `item` counts the list's items, 0 being "Custom", which changes nothing.
void chooseEqualizerItem(Program& program, int item,
                         const std::optional<std::filesystem::path>& appData = appDataFolder());
// The text prompt's initial text: the current preset's name.
std::string savePresetInitialText(const Settings& settings);
// The prompt's answer; an empty name changes nothing.
void saveEqualizerPreset(Program& program, std::string_view name,
                         const std::optional<std::filesystem::path>& appData = appDataFolder());
void deleteEqualizerPreset(Program& program, const std::optional<std::filesystem::path>& appData = appDataFolder());
void switchEqualizer(Program& program, bool on, const std::optional<std::filesystem::path>& appData = appDataFolder());
void flattenEqualizer(Program& program, const std::optional<std::filesystem::path>& appData = appDataFolder());
// While a slider moves: its band takes the gain at once (the preset becomes "Custom"), unsaved.
void moveEqualizerSlider(Program& program, int band, int position);
// When the movement ends: saved, and the inspector and the settings' windows refreshed.
void endEqualizerSlider(Program& program, const std::optional<std::filesystem::path>& appData = appDataFolder());

}  // namespace rellisk
