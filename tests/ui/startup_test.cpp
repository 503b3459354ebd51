#include "ui/startup.h"

#include <gtest/gtest.h>

#include <fstream>

#include "model/voicing.h"
#include "test_support/temp_folder.h"
#include "ui/fixture.h"

namespace rellisk {
namespace {

TEST(OpenStartupDocument, OpensTheArgumentOrFallsBackToTheFirstPreset) {
  TempFolder folder;
  Document named = twoRegisters(), preset = twoRegisters();
  named.registers[0].name = "Named";
  preset.registers[0].name = "Preset";
  std::string message;
  ASSERT_TRUE(writeVoicing(named, folder.path() / "Named.voicing", &message)) << message;
  ASSERT_TRUE(writeVoicing(preset, folder.path() / "Preset.voicing", &message)) << message;
  std::ofstream(folder.path() / "Broken.voicing") << "{ not json";
  const std::filesystem::path program = "Rellisk.exe";

  struct Case {
    std::vector<std::filesystem::path> arguments;
    bool split;
    const char* opened;  // the first register's name, or null for no document
    size_t warnings;
    bool withPresets = true;
  };
  const Case cases[] = {
      {{program, folder.path() / "Named.voicing"}, true, "Named", 0},
      {{program}, true, "Preset", 0},
      {{program, folder.path() / "Broken.voicing"}, true, "Preset", 1},
      {{program, folder.path() / "Named.voicing"}, false, "Preset", 0},
      {{program}, true, nullptr, 0, false},
  };
  for (const Case& c : cases) {
    TestProgram t(std::nullopt);
    if (c.withPresets) t.program.presets = {folder.path() / "Preset.voicing"};
    EXPECT_EQ(openStartupDocument(t.program, c.arguments, c.split), c.opened != nullptr);
    EXPECT_EQ(t.host.warnings.size(), c.warnings);
    if (!c.opened) {
      EXPECT_FALSE(t.program.state.document);
      continue;
    }
    ASSERT_TRUE(t.program.state.document);
    EXPECT_EQ(t.doc().registers[0].name, c.opened);
    // A preset is untitled; a named file keeps its path.
    EXPECT_EQ(t.program.state.path.empty(), std::string(c.opened) == "Preset");
  }
}

}  // namespace
}  // namespace rellisk
