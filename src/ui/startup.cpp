#include "ui/startup.h"

#include <algorithm>
#include <optional>

#include "model/text.h"
#include "platform/platform.h"
#include "play/equalizer.h"
#include "ui/commands.h"
#include "ui/document_state.h"
#include "ui/program.h"

namespace rellisk {

std::vector<std::filesystem::path> collectPresets(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files = listFiles(folder, "*.voicing");
  if (files.size() > kMaxPresets) files.resize(kMaxPresets);
  std::sort(files.begin(), files.end(), [](const std::filesystem::path& a, const std::filesystem::path& b) {
    return beforeIgnoringCase<std::filesystem::path::value_type>(a.native(), b.native());
  });
  return files;
}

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
