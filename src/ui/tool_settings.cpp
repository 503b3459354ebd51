#include "ui/tool_settings.h"

#include <string>

#include "model/document.h"
#include "settings/settings.h"
#include "ui/program.h"
#include "ui/startup.h"

namespace rellisk {

bool saveChangedSettings(Program& program, const std::optional<std::filesystem::path>& appData) {
  std::string message;
  if (saveSettings(appData, &message)) return true;
  warn(program, "Rellisk", "The settings could not be saved. " + message);
  return false;
}

void applyEqualizerSettings(Program& program) {
  static const Document kNoDocument;
  const Document& document = program.state.document ? *program.state.document : kNoDocument;
  applyEqualizer(program.equalizer, document, currentSettings());
}

}  // namespace rellisk
