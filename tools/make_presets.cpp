// make_presets: writes the shipped presets from the historical scalings, so that their tensions follow
// from the string physics and they can be made again when the physics or the scalings change.
//
//   make_presets [folder]     (default: data/presets, run from the top of the tree)
//
// Prints, per preset and register, the compass, the string count and the range of stress ratios.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "geometry/string_plan.h"
#include "model/temperament.h"
#include "model/text.h"
#include "model/voicing.h"
#include "presets/build_presets.h"

namespace {

using namespace rellisk;

std::string utf8(const std::u16string& text) {
  char buffer[256];
  wideToUtf8(text.c_str(), buffer, sizeof buffer);
  return buffer;
}

void printSummary(const presets::PresetRecipe& recipe, const Document& document) {
  std::printf("%s: %s, A4 = %g Hz, soundboard %s\n", recipe.fileName, utf8(temperamentName(recipe.temperament)).c_str(),
              recipe.a4, document.soundboard.c_str());
  for (const Register& reg : document.registers) {
    double low = 1e9, high = 0;
    for (const InstrumentString& string : reg.strings) {
      low = std::min(low, stressRatio(string));
      high = std::max(high, stressRatio(string));
    }
    std::printf("  %-26s keyboards %d%d%d  %s-%s  %3zu strings  stress %.3f..%.3f\n", reg.name.c_str(),
                reg.keyboards[0], reg.keyboards[1], reg.keyboards[2], reg.strings.front().name.c_str(),
                reg.strings.back().name.c_str(), reg.strings.size(), low, high);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path folder = argc > 1 ? argv[1] : "data/presets";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  for (const presets::PresetRecipe& recipe : presets::presetRecipes()) {
    std::optional<presets::BuiltPreset> built = presets::buildPreset(recipe);
    std::string message = "Out of memory.";
    if (!built || !writeVoicing(built->document, folder / built->fileName, &message)) {
      std::fprintf(stderr, "%s: %s\n", recipe.fileName, message.c_str());
      return 1;
    }
    printSummary(recipe, built->document);
  }
  return 0;
}
