#include "ui/equalizer_window.h"

#include <algorithm>
#include <cmath>

#include "play/equalizer.h"
#include "ui/number_text.h"
#include "ui/program.h"
#include "ui/tool_settings.h"

namespace rellisk {

namespace {

// The settings changed: the inspector and every tool window that shows them follow.
constexpr RefreshKinds kAfterChange = kRefreshInspector | kRefreshSettings;

// What every action but the slider movement ends with.
void afterAction(Program& program, const std::optional<std::filesystem::path>& appData) {
  saveChangedSettings(program, appData);
  applyEqualizerSettings(program);
  refresh(program, kAfterChange);
}

}  // namespace

int sliderPosition(float gain) {
  double position = std::round((kMaxEqualizerGain - static_cast<double>(gain)) * 10);
  if (!(position >= 0)) return 0;  // also a gain that is not a number
  return static_cast<int>(std::min<double>(position, kEqualizerSliderMax));
}

float sliderGain(int position) {
  return static_cast<float>(kMaxEqualizerGain - std::clamp(position, 0, kEqualizerSliderMax) / 10.0);
}

std::string gainText(float gain) { return numberText("%.1f", gain); }

std::string bandLabel(int band) {
  double hz = kEqualizerFrequencies[std::clamp(band, 0, kEqualizerBandCount - 1)];
  return hz >= 1000 ? numberText("%gk", hz / 1000) : numberText("%g", hz);
}

EqualizerView equalizerView(const Settings& settings) {
  EqualizerView view;
  view.items.emplace_back(kCustomPreset);
  for (int i = 0; i < settings.presetCount; ++i) {
    view.items.emplace_back(settings.presets[i].name.view());
    if (!settings.preset.empty() && settings.presets[i].name == settings.preset) view.selected = i + 1;
  }
  view.canDelete = view.selected != 0;
  for (int band = 0; band < kEqualizerBands; ++band) {
    view.values[band] = gainText(settings.gains[band]);
    view.positions[band] = sliderPosition(settings.gains[band]);
  }
  view.bandsEnabled = view.on = settings.isEnabled;
  return view;
}

void chooseEqualizerItem(Program& program, int item, const std::optional<std::filesystem::path>& appData) {
  Settings settings = currentSettings();
  if (item < 1 || item > settings.presetCount) return;  // "Custom": the window only refreshes
  choosePreset(settings.presets[item - 1].name.view());
  afterAction(program, appData);
}

std::string savePresetInitialText(const Settings& settings) { return std::string(settings.preset.view()); }

void saveEqualizerPreset(Program& program, std::string_view name,
                         const std::optional<std::filesystem::path>& appData) {
  if (name.empty()) return;
  savePreset(name);
  afterAction(program, appData);
}

void deleteEqualizerPreset(Program& program, const std::optional<std::filesystem::path>& appData) {
  Settings settings = currentSettings();
  if (settings.preset.empty()) return;
  deletePreset(settings.preset.view());
  afterAction(program, appData);
}

void switchEqualizer(Program& program, bool on, const std::optional<std::filesystem::path>& appData) {
  setEqualizerEnabled(on);
  afterAction(program, appData);
}

void flattenEqualizer(Program& program, const std::optional<std::filesystem::path>& appData) {
  const float flat[kEqualizerBands] = {};
  setEqualizerGains(flat);
  afterAction(program, appData);
}

void moveEqualizerSlider(Program& program, int band, int position) {
  if (band < 0 || band >= kEqualizerBands) return;
  Settings settings = currentSettings();
  settings.gains[band] = sliderGain(position);
  setEqualizerGains(settings.gains);
  applyEqualizerSettings(program);
}

void endEqualizerSlider(Program& program, const std::optional<std::filesystem::path>& appData) {
  saveChangedSettings(program, appData);
  refresh(program, kAfterChange);
}

}  // namespace rellisk
