// make_presets: writes the shipped presets from the historical scalings, so that their tensions follow
// from the string physics and they can be made again when the physics or the scalings change.
//
//   make_presets [FOLDER]                  writes the presets (default: data/presets, run from the top
//                                          of the tree)
//   make_presets --forces FOLDER [HEADER]  takes the forces of the presets in FOLDER, as rellisk-level
//                                          left them, into HEADER (default: tools/presets/levelled_forces.h)
//
// Prints, per preset and register, the compass, the string count, the range of stress ratios and of
// forces, and how many strings wait for a levelled force.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "geometry/string_plan.h"
#include "geometry/voicing_reader.h"
#include "model/json.h"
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
    double low = 1e9, high = 0, weakest = 1e9, strongest = 0;
    int unlevelled = 0;
    for (const InstrumentString& string : reg.strings) {
      low = std::min(low, stressRatio(string));
      high = std::max(high, stressRatio(string));
      weakest = std::min(weakest, string.force);
      strongest = std::max(strongest, string.force);
      if (!presets::levelledForce(recipe.fileName, reg.name.view(), string.name.view())) ++unlevelled;
    }
    std::printf("  %-26s keyboards %d%d%d  %s-%s  %3zu strings  stress %.3f..%.3f  force %.2f..%.2f N", reg.name.c_str(),
                reg.keyboards[0], reg.keyboards[1], reg.keyboards[2], reg.strings.front().name.c_str(),
                reg.strings.back().name.c_str(), reg.strings.size(), low, high, weakest, strongest);
    if (unlevelled > 0) std::printf("  %d not levelled", unlevelled);
    std::printf("\n");
  }
}

// The shortest text that reads back as the same double.
std::string number(double value) {
  char text[32];
  std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}

// A C++ string literal of UTF-8 text; the names hold quotes of their own (8' back).
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Every string's force in the presets of `folder`, by preset, register and string name, as the
// header the builder reads. The header is written whole or not at all.
int writeForces(const std::filesystem::path& folder, const std::filesystem::path& header) {
  std::ostringstream rows;
  size_t count = 0;
  for (const presets::PresetRecipe& recipe : presets::presetRecipes()) {
    std::string message;
    std::optional<Document> document = readVoicing(folder / recipe.fileName, &message);
    if (!document) {
      std::fprintf(stderr, "%s: %s\n", (folder / recipe.fileName).string().c_str(), message.c_str());
      return 1;
    }
    for (const Register& reg : document->registers) {
      for (const InstrumentString& string : reg.strings) {
        rows << "    {" << literal(recipe.fileName) << ", " << literal(reg.name.view()) << ", "
             << literal(string.name.view()) << ", " << number(string.force) << "},\n";
        ++count;
      }
    }
  }
  std::string text =
      "#pragma once\n"
      "// Written by `make_presets --forces FOLDER` from the shipped presets after rellisk-level has levelled\n"
      "// them; regenerate it rather than editing it (README, \"The shipped presets\").\n"
      "\n#include <array>\n#include <string_view>\n\nnamespace rellisk::presets {\n\n"
      "struct LevelledForce {\n  std::string_view preset;\n  std::string_view registerName;\n"
      "  std::string_view stringName;\n  double force;  // N\n};\n\n"
      "inline constexpr std::array<LevelledForce, " + std::to_string(count) + "> kLevelledForces{{\n" +
      rows.str() + "}};\n\n}  // namespace rellisk::presets\n";
  std::string message;
  if (!writeFileAtomic(header, text, &message)) {
    std::fprintf(stderr, "%s: %s\n", header.string().c_str(), message.c_str());
    return 1;
  }
  std::printf("%zu forces written to %s; build make_presets again and run it to write the presets\n", count,
              header.string().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--forces") == 0) {
    if (argc < 3 || argc > 4) {
      std::fprintf(stderr, "usage: make_presets --forces FOLDER [HEADER]\n");
      return 2;
    }
    return writeForces(argv[2], argc > 3 ? argv[3] : "tools/presets/levelled_forces.h");
  }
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
