#pragma once
// What every tool window does after it changes a setting: save the settings file (a failure is told,
// and the old file stays whole) and hand the equalizer to the output chain. Window thread.

#include <filesystem>
#include <optional>

#include "platform/platform.h"

namespace rellisk {

struct Program;

// Saves the settings under `appData`; on failure warns "The settings could not be saved." with the
// reason and returns false.
bool saveChangedSettings(Program& program, const std::optional<std::filesystem::path>& appData = appDataFolder());

// Designs the program's equalizer stage from the settings, or from the open document's preset when
// the settings hold one of that name.
void applyEqualizerSettings(Program& program);

}  // namespace rellisk
