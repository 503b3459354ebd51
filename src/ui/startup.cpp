#include "ui/startup.h"

#include <optional>

#include "play/equalizer.h"
#include "ui/commands.h"
#include "ui/document_state.h"
#include "ui/program.h"

namespace rellisk {

void applyEqualizer(EqualizerStage* stage, const Document& document, const Settings& settings) {
  std::optional<EqualizerPreset> preset;
  if (!document.equalizerPreset.empty()) preset = findPreset(document.equalizerPreset.view());
  designEqualizer(stage, preset ? true : settings.isEnabled, preset ? preset->gains : settings.gains,
                  kEqualizerBandCount, kEqualizerFrequencies);
}

bool openStartupDocument(Program& program, const std::vector<std::filesystem::path>& arguments, bool split) {
  if (split && arguments.size() > 1 && openDocumentFile(program, arguments[1])) return true;
  return openPreset(program, 0);
}

}  // namespace rellisk
