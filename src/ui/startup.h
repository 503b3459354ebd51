#pragma once
// What the program and the offline renderer both do when they start: list the presets beside the
// program (as the plug-in lists its bundle's), design the equalizer for a document, and open the
// document the command line names (or the first preset). Window thread.

#include <filesystem>
#include <vector>

#include "model/document.h"
#include "settings/preset_files.h"
#include "settings/settings.h"

namespace rellisk {

struct Program;
struct EqualizerStage;

// The document's equalizer preset when the settings hold one of that name (then switched on), else
// the settings' own gains and switch.
void applyEqualizer(EqualizerStage* stage, const Document& document, const Settings& settings);

// `arguments` as the command line split them (the program's own name first); `split` false when
// the line could not be split. The second argument is opened; without one, or when it does not open
// (its warning shown), the first preset. False when no document was opened.
bool openStartupDocument(Program& program, const std::vector<std::filesystem::path>& arguments, bool split);

}  // namespace rellisk
