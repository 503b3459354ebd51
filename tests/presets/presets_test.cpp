// The shipped presets: each one reads, writes back to the same bytes, keeps every string below its
// stress limit, lets Fit Strings work on its own case curves, and is exactly what the generator makes
// from the scalings today (so a preset left stale after a change of the physics or the rules fails).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "presets/build_presets.h"
#include "geometry/default_layout.h"
#include "geometry/string_plan.h"
#include "geometry/voicing_reader.h"
#include "model/material.h"
#include "model/pitch.h"
#include "model/soundboard.h"
#include "model/temperament.h"
#include "model/voicing.h"
#include "platform/platform.h"

namespace rellisk {
namespace {

std::filesystem::path presetFolder() { return programFolder() / "presets"; }

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Shipped {
  std::string fileName;
  std::string bytes;
  Document document;
};

class ShippedPresets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scanSoundboards(programFolder() / "soundboards", std::nullopt);
    shipped_ = new std::vector<Shipped>;
    for (const std::filesystem::path& path : listFiles(presetFolder(), "*.voicing")) {
      std::string message;
      std::optional<Document> document = readVoicing(path, &message);
      ASSERT_TRUE(document) << path << ": " << message;
      shipped_->push_back({path.filename().string(), fileBytes(path), std::move(*document)});
    }
    std::sort(shipped_->begin(), shipped_->end(),
              [](const Shipped& a, const Shipped& b) { return a.fileName < b.fileName; });
  }
  static void TearDownTestSuite() {
    delete shipped_;
    shipped_ = nullptr;
  }
  static const std::vector<Shipped>& shipped() { return *shipped_; }
  static const Shipped* find(std::string_view fileName) {
    for (const Shipped& preset : *shipped_) {
      if (preset.fileName == fileName) return &preset;
    }
    return nullptr;
  }

 private:
  static std::vector<Shipped>* shipped_;
};

std::vector<Shipped>* ShippedPresets::shipped_ = nullptr;

// Where two trees first differ ("" when they agree). Numbers agree to 1e-9 of their size: the C
// libraries of the two targets may round exp2 or hypot differently in the last place, while any change
// of a rule or of the physics is far larger.
std::string firstDifference(const JsonValue& a, const JsonValue& b, const std::string& where) {
  const auto kind = [](const JsonValue& v) {
    for (JsonKind k : {JsonKind::boolean, JsonKind::number, JsonKind::string, JsonKind::array, JsonKind::object})
      if (jsonIsKind(&v, k)) return k;
    return JsonKind::null;
  };
  if (kind(a) != kind(b)) return where + ": another kind of value";
  switch (kind(a)) {
    case JsonKind::number: {
      double x = jsonNumber(&a, 0), y = jsonNumber(&b, 0);
      if (std::abs(x - y) > 1e-9 * std::max(1.0, std::abs(x))) {
        return where + ": " + std::to_string(x) + " against " + std::to_string(y);
      }
      return "";
    }
    case JsonKind::boolean:
      return jsonBool(&a, false) == jsonBool(&b, false) ? "" : where;
    case JsonKind::string: {
      std::string x(jsonText(&a, "")), y(jsonText(&b, ""));
      return x == y ? "" : where + ": \"" + x + "\" against \"" + y + "\"";
    }
    case JsonKind::array:
      if (jsonCount(&a) != jsonCount(&b)) return where + ": another count";
      for (int i = 0; i < jsonCount(&a); ++i) {
        std::string difference = firstDifference(*jsonItem(&a, i), *jsonItem(&b, i), where + "[" + std::to_string(i) + "]");
        if (!difference.empty()) return difference;
      }
      return "";
    case JsonKind::object:
      if (jsonMemberCount(&a) != jsonMemberCount(&b)) return where + ": other keys";
      // The writer's tree keeps insertion order; a parsed file holds the sorted keys.
      for (int i = 0; i < jsonMemberCount(&a); ++i) {
        std::string key(jsonMemberKey(&a, i));
        const JsonValue* other = jsonGet(&b, key);
        if (!other) return where + "." + key + ": missing";
        std::string difference = firstDifference(*jsonMemberValue(&a, i), *other, where + "." + key);
        if (!difference.empty()) return difference;
      }
      return "";
    case JsonKind::null:
      return "";
  }
  return "";
}

TEST_F(ShippedPresets, AreWhatTheGeneratorMakesToday) {
  std::vector<presets::PresetRecipe> recipes = presets::presetRecipes();
  ASSERT_EQ(shipped().size(), recipes.size()) << "a preset in " << presetFolder() << " that the generator does not make";
  for (const presets::PresetRecipe& recipe : recipes) {
    SCOPED_TRACE(recipe.fileName);
    const Shipped* preset = find(recipe.fileName);
    ASSERT_NE(preset, nullptr) << "not shipped; run make_presets";
    std::optional<presets::BuiltPreset> built = presets::buildPreset(recipe);
    ASSERT_TRUE(built);
    JsonPtr generated = voicingJson(built->document);
    JsonPtr file = jsonParse(preset->bytes, nullptr);
    ASSERT_TRUE(generated && file);
    EXPECT_EQ(firstDifference(*generated, *file, ""), "") << "stale; run make_presets data/presets";
  }
}

TEST_F(ShippedPresets, WriteReadWriteGivesTheShippedBytes) {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "rellisk_presets_test";
  std::filesystem::create_directories(folder);
  for (const Shipped& preset : shipped()) {
    SCOPED_TRACE(preset.fileName);
    std::filesystem::path first = folder / "first.voicing";
    std::filesystem::path second = folder / "second.voicing";
    std::string message;
    ASSERT_TRUE(writeVoicing(preset.document, first, &message)) << message;
    EXPECT_EQ(fileBytes(first), preset.bytes);
    std::optional<Document> again = readVoicing(first, &message);
    ASSERT_TRUE(again) << message;
    ASSERT_TRUE(writeVoicing(*again, second, &message)) << message;
    EXPECT_EQ(fileBytes(second), preset.bytes);
  }
  std::filesystem::remove_all(folder);
}

// What a musician is promised: manuals, pitch standard, compass and string count of every register.
TEST_F(ShippedPresets, HaveTheirRegistersCompassAndPitch) {
  struct Expected {
    const char* fileName;
    const char* soundboard;
    const char* registerName;
    std::array<bool, 3> keyboards;
    double keyboardA4;
    int lowKey, highKey;
    size_t stringCount;
  };
  const Expected table[] = {
      {"Flemish Double.voicing", "rellisk.antwerp", "8' back (lower manual)", {true, false, false}, 415, 31, 86, 56},
      {"Flemish Double.voicing", "rellisk.antwerp", "8' front (upper manual)", {false, true, false}, 415, 31, 86, 56},
      {"Flemish Double.voicing", "rellisk.antwerp", "4' (lower manual)", {true, false, false}, 830, 31, 86, 56},
      {"French Double.voicing", "rellisk.antwerp", "8' back (lower manual)", {true, false, false}, 415, 29, 89, 61},
      {"French Double.voicing", "rellisk.antwerp", "8' front (upper manual)", {false, true, false}, 415, 29, 89, 61},
      {"French Double.voicing", "rellisk.antwerp", "4' (lower manual)", {true, false, false}, 830, 29, 89, 61},
      // 49 keys and a second string for each D#/Eb and G#/Ab from C2 to C6.
      {"Italian Single.voicing", "rellisk.neapolitan", "8' front", {true, false, false}, 415, 36, 84, 57},
      {"Italian Single.voicing", "rellisk.neapolitan", "8' back", {true, false, false}, 415, 36, 84, 57},
  };
  std::map<std::string, size_t> registersSeen;
  for (const Expected& expected : table) {
    SCOPED_TRACE(std::string(expected.fileName) + ": " + expected.registerName);
    const Shipped* preset = find(expected.fileName);
    ASSERT_NE(preset, nullptr);
    const Document& document = preset->document;
    EXPECT_EQ(document.soundboard, expected.soundboard);
    EXPECT_NE(findSoundboard(document.soundboard.view()), nullptr) << "not a built-in soundboard";
    EXPECT_GT(document.description.value_or("").size(), 100u);
    size_t index = registersSeen[expected.fileName]++;
    ASSERT_LT(index, document.registers.size());
    const Register& reg = document.registers[index];
    EXPECT_EQ(reg.name, expected.registerName);
    EXPECT_EQ(reg.keyboards, expected.keyboards);
    EXPECT_EQ(reg.keyboardA4, expected.keyboardA4);
    EXPECT_EQ(reg.strings.size(), expected.stringCount);
    std::vector<int> keys;
    for (const InstrumentString& string : reg.strings) {
      keys.push_back(stringKey(reg, string));
      EXPECT_TRUE(isRenderable(string)) << string.name.view();
      // Levelled on the preset's board, within the forces levelling keeps to and on its grid.
      EXPECT_TRUE(presets::levelledForce(expected.fileName, expected.registerName, string.name.view()))
          << string.name.view() << " has no levelled force; level the presets again";
      EXPECT_TRUE(string.force >= 0.1 && string.force <= 5) << string.name.view() << " " << string.force;
      EXPECT_NEAR(string.force * 100, std::round(string.force * 100), 1e-9) << string.name.view();
    }
    // Every key of the compass sounds, in order, and nothing outside it.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    ASSERT_EQ(keys.size(), static_cast<size_t>(expected.highKey - expected.lowKey + 1));
    for (size_t k = 0; k < keys.size(); ++k) EXPECT_EQ(keys[k], expected.lowKey + static_cast<int>(k));
  }
  for (const auto& [fileName, count] : registersSeen) EXPECT_EQ(find(fileName)->document.registers.size(), count);
}

TEST_F(ShippedPresets, KeepEveryStringBelowItsStressLimit) {
  for (const Shipped& preset : shipped()) {
    for (const Register& reg : preset.document.registers) {
      for (const InstrumentString& string : reg.strings) {
        SCOPED_TRACE(preset.fileName + ": " + std::string(reg.name.view()) + " " + std::string(string.name.view()));
        EXPECT_FALSE(isOverStressLimit(string));
        // The scalings leave a margin: no string above 0.87 of what its wire can bear.
        EXPECT_LT(string.tension, 0.87 * maxTension(string.material, string.diameter));
        EXPECT_GT(string.tension, 0.25 * maxTension(string.material, string.diameter));
      }
    }
  }
}

// Each string sounds its stored frequency on its own length, gauge and tension, and that frequency is
// the one Retune Register gives its name at the preset's pitch and temperament.
TEST_F(ShippedPresets, TensionsAndPitchesFollowThePhysicsAndTheTemperament) {
  for (const presets::PresetRecipe& recipe : presets::presetRecipes()) {
    const Shipped* preset = find(recipe.fileName);
    ASSERT_NE(preset, nullptr);
    for (const Register& reg : preset->document.registers) {
      Register retuned = reg;
      ASSERT_TRUE(retuneRegister(retuned, recipe.a4, recipe.temperament, 0));
      for (const InstrumentString& string : reg.strings) {
        SCOPED_TRACE(recipe.fileName + std::string(": ") + std::string(reg.name.view()) + " " +
                     std::string(string.name.view()));
        double sounding = stringFrequency(string.length, string.tension, string.diameter, string.material);
        EXPECT_NEAR(sounding / string.frequency, 1.0, 1e-12);
        auto same = std::find_if(retuned.strings.begin(), retuned.strings.end(),
                                 [&](const InstrumentString& s) { return s.id == string.id; });
        ASSERT_NE(same, retuned.strings.end());
        EXPECT_NEAR(same->frequency / string.frequency, 1.0, 1e-12);
        EXPECT_NEAR(same->tension / string.tension, 1.0, 1e-12);
      }
    }
  }
}

// Published figures the scalings must reproduce (the Flemish lengths of the reference table, the
// measured Neapolitan lengths, meantone's C4 at 415 Hz), within the millimetre the strings are cut to.
TEST_F(ShippedPresets, MatchThePublishedScalings) {
  struct Figure {
    const char* fileName;
    size_t registerIndex;
    const char* stringName;
    double length;
    double frequency;  // 0: not checked
  };
  const Figure table[] = {
      {"Flemish Double.voicing", 0, "C2", 1656, 0},  {"Flemish Double.voicing", 0, "F2", 1447, 0},
      {"Flemish Double.voicing", 0, "C3", 1145, 0},  {"Flemish Double.voicing", 0, "F3", 951, 0},
      {"Flemish Double.voicing", 0, "C4", 680, 248.23}, {"Flemish Double.voicing", 0, "F4", 516, 0},
      {"Flemish Double.voicing", 0, "C5", 345, 0},   {"Flemish Double.voicing", 0, "F5", 256, 0},
      {"Flemish Double.voicing", 0, "C6", 169, 0},   {"Flemish Double.voicing", 0, "D6", 150, 0},
      {"Flemish Double.voicing", 2, "C3", 885, 0},   {"Flemish Double.voicing", 2, "C6", 159, 0},
      {"Flemish Double.voicing", 2, "D7", 69, 0},    {"Italian Single.voicing", 0, "C2", 1480, 0},
      {"Italian Single.voicing", 0, "F2", 1412, 0},  {"Italian Single.voicing", 0, "F3", 768, 0},
      {"Italian Single.voicing", 0, "C4", 517.5, 248.23}, {"Italian Single.voicing", 0, "C5", 265.5, 0},
      {"Italian Single.voicing", 0, "C6", 129, 0},   {"French Double.voicing", 0, "C4", 713 * 340.0 / 366, 246.76},
      {"French Double.voicing", 0, "C5", 340, 0},    {"French Double.voicing", 0, "F6", 142 * 340.0 / 366, 0},
  };
  for (const Figure& figure : table) {
    SCOPED_TRACE(std::string(figure.fileName) + " " + figure.stringName);
    const Shipped* preset = find(figure.fileName);
    ASSERT_NE(preset, nullptr);
    const Register& reg = preset->document.registers.at(figure.registerIndex);
    auto string = std::find_if(reg.strings.begin(), reg.strings.end(),
                               [&](const InstrumentString& s) { return s.name == figure.stringName; });
    ASSERT_NE(string, reg.strings.end());
    EXPECT_NEAR(string->length, figure.length, 1.0);
    if (figure.frequency > 0) {
      EXPECT_NEAR(string->frequency, figure.frequency, 0.005);
    }
  }
}

// The Italian carries D# and Eb, G# and Ab on the same keys; the key signature decides which sounds,
// and the two differ by the 41 cents of quarter-comma meantone's diesis.
TEST_F(ShippedPresets, ItalianSplitKeysFollowTheKeySignature) {
  const Shipped* preset = find("Italian Single.voicing");
  ASSERT_NE(preset, nullptr);
  struct Case {
    int sharps;
    char dSharpKey;  // the letter that sounds on the D#/Eb keys: 'D' or 'E'
    char gSharpKey;  // on the G#/Ab keys: 'G' or 'A'
  };
  const Case cases[] = {{0, 'E', 'G'}, {-3, 'E', 'A'}, {4, 'D', 'G'}, {-7, 'E', 'A'}, {7, 'D', 'G'}};
  for (const Register& original : preset->document.registers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(original.name.view()) + " with " + std::to_string(c.sharps) + " sharps");
      Register reg = original;
      applyKeySignature(reg, c.sharps);
      std::vector<bool> sounding = soundingStrings(reg);
      int pairs = 0;
      for (size_t i = 0; i + 1 < reg.strings.size(); ++i) {
        const InstrumentString& a = reg.strings[i];
        const InstrumentString& b = reg.strings[i + 1];
        if (stringKey(reg, a) != stringKey(reg, b)) continue;
        ++pairs;
        EXPECT_NEAR(1200 * std::abs(std::log2(a.frequency / b.frequency)), 41.06, 0.01);
        ASSERT_NE(sounding[i], sounding[i + 1]);
        bool isDSharpKey = a.name.view()[0] == 'D' || b.name.view()[0] == 'D';
        char letter = (sounding[i] ? a : b).name.view()[0];
        EXPECT_EQ(letter, isDSharpKey ? c.dSharpKey : c.gSharpKey) << a.name.view() << " / " << b.name.view();
      }
      EXPECT_EQ(pairs, 8);  // Eb2..Eb5 and G#2..G#5
    }
  }
}

// Fit Strings on the case the preset carries works with and without gauge adjustment, and leaves the
// strings close to their scaling (the default curves are least-squares fits through the string ends,
// a few millimetres off at worst) and below their stress limit.
TEST_F(ShippedPresets, FitStringsSucceedsOnTheirCurves) {
  for (const Shipped& preset : shipped()) {
    const Document& document = preset.document;
    std::optional<StringPlan> plan = buildStringPlan(document);
    ASSERT_TRUE(plan);
    std::optional<std::vector<RegisterCurves>> curves = registerCurvesInUse(document, *plan);
    ASSERT_TRUE(curves);
    std::optional<std::vector<StringGeometry>> geometry = stringGeometry(*plan, *curves);
    ASSERT_TRUE(geometry);
    for (int r = 0; r < static_cast<int>(document.registers.size()); ++r) {
      const Register& reg = document.registers[static_cast<size_t>(r)];
      EXPECT_TRUE(reg.nutCurve.isPresent && reg.bridgeCurve.isPresent && reg.railCurve.isPresent);
      for (bool adjustGauges : {false, true}) {
        SCOPED_TRACE(preset.fileName + ": " + std::string(reg.name.view()) + (adjustGauges ? ", gauges" : ""));
        std::optional<std::vector<InstrumentString>> fitted = fitStrings(*plan, *geometry, *curves, r, adjustGauges);
        ASSERT_TRUE(fitted);
        ASSERT_EQ(fitted->size(), reg.strings.size());
        for (size_t i = 0; i < fitted->size(); ++i) {
          const InstrumentString& before = reg.strings[i];
          const InstrumentString& after = (*fitted)[i];
          EXPECT_NEAR(after.length, before.length, std::max(5.0, 0.02 * before.length)) << before.name.view();
          EXPECT_FALSE(isOverStressLimit(after)) << before.name.view();
        }
      }
    }
  }
}

}  // namespace
}  // namespace rellisk
