/*
 * Fills a temporary folder with small files and checks which paths collectPresets returns, in what
 * order and how many.
 */
#include "settings/preset_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "test_support/temp_folder.h"

namespace rellisk {
namespace {

TEST(CollectPresets, TakesAtMost64AndSortsThemIgnoringCase) {
  TempFolder folder;
  for (const char* name : {"b.voicing", "A.voicing", "c.voicing", "notes.txt"})
    std::ofstream(folder.path() / name) << "{}";
  std::vector<std::filesystem::path> presets = collectPresets(folder.path());
  ASSERT_EQ(presets.size(), 3u);
  EXPECT_EQ(presets[0].filename(), "A.voicing");
  EXPECT_EQ(presets[1].filename(), "b.voicing");
  EXPECT_EQ(presets[2].filename(), "c.voicing");

  // Names p0 to p69 bring the folder to 73 matching files, so the result has to stop at 64.
  for (int i = 0; i < 70; ++i) std::ofstream(folder.path() / ("p" + std::to_string(i) + ".voicing")) << "{}";
  EXPECT_EQ(collectPresets(folder.path()).size(), 64u);
  EXPECT_TRUE(collectPresets(folder.path() / "missing").empty());
}

}  // namespace
}  // namespace rellisk
