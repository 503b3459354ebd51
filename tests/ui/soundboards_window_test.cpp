#include "ui/soundboards_window.h"

#include <gtest/gtest.h>

#include <fstream>

#include "fixture.h"
#include "model/soundboard.h"
#include "test_support/temp_folder.h"

namespace rellisk {
namespace {

Soundboard board(std::string_view id, std::string_view name) {
  Soundboard b;
  b.id = id;
  b.name = name;
  b.lowFrequency = 100;
  b.highFrequency = 400;
  b.levelCount = 3;
  b.left[0] = -1.5f;
  b.right[2] = 2.25f;
  return b;
}

// A library of two built-in soundboards and an empty user folder.
class SoundboardsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder.path() / "builtin");
    write(board("rellisk.b", "Beta"), folder.path() / "builtin" / "b.soundboard");
    Soundboard alpha = board("rellisk.a", "Alpha");
    alpha.resonanceCount = 1;
    alpha.resonances[0] = {112.4f, 60.6f, 3.25f};
    write(alpha, folder.path() / "builtin" / "a.soundboard");
    scanSoundboards(folder.path() / "builtin", importedSoundboardFolder(folder.path() / "appdata"));
  }
  void TearDown() override { scanSoundboards(folder.path() / "none", std::nullopt); }
  static void write(const Soundboard& b, const std::filesystem::path& path) {
    ASSERT_TRUE(writeSoundboard(b, path, nullptr));
  }
  std::filesystem::path source(const Soundboard& b, const char* file = "in.soundboard") {
    write(b, folder.path() / file);
    return folder.path() / file;
  }
  std::vector<std::string> names() {
    std::vector<std::string> result;
    for (const SoundboardItem& item : soundboardsView(window).items) result.push_back(item.name);
    return result;
  }

  TempFolder folder;
  SoundboardsWindow window;
  TestProgram p;
};

TEST_F(SoundboardsWindowTest, ShowsTheSelectionOrTheFirstSoundboard) {
  SoundboardsView view = soundboardsView(window);  // nothing selected yet: the first
  EXPECT_EQ(view.selected, 0);
  EXPECT_EQ(view.identifier, "Identifier: rellisk.a");
  EXPECT_EQ(view.name, "Alpha");
  EXPECT_TRUE(view.items[0].builtIn && view.items[1].builtIn);
  EXPECT_TRUE(view.canDuplicate && view.canExport);
  EXPECT_FALSE(view.canEdit);
  ASSERT_EQ(view.levels.size(), 3u);
  EXPECT_EQ(view.levels[0].hz + " " + view.levels[0].left + " " + view.levels[0].right, "100 -1.50 0.00");
  EXPECT_EQ(view.levels[1].hz, "200");
  EXPECT_EQ(view.levels[2].right, "2.25");
  ASSERT_EQ(view.resonances.size(), 1u);
  EXPECT_EQ(view.resonances[0].hz + " " + view.resonances[0].left + " " + view.resonances[0].right, "112 61 3.2");

  window.selected = "rellisk.b";
  view = soundboardsView(window);
  EXPECT_EQ(view.selected, 1);
  EXPECT_EQ(view.resonances[0].hz, "None");

  // The inspector opens the window on the document's soundboard.
  p.program.state.document->soundboard = "rellisk.a";
  selectDocumentSoundboard(window, p.program);
  EXPECT_EQ(soundboardsView(window).selected, 0);

  scanSoundboards(folder.path() / "none", std::nullopt);
  view = soundboardsView(window);
  EXPECT_EQ(view.selected, -1);
  EXPECT_FALSE(view.canDuplicate || view.canExport || view.canEdit);
  EXPECT_EQ(view.identifier, "Identifier: ");
  EXPECT_EQ(view.name, "");
}

TEST_F(SoundboardsWindowTest, ImportingTheSameFileTwiceSelectsTheFirstImport) {
  std::filesystem::path file = source(board("user.x", "Xylo"));
  importSoundboardFiles(p.program, window, {file});
  EXPECT_EQ(window.selected, "user.x");
  EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "Beta", "Xylo"}));
  EXPECT_EQ(p.host.refreshed & (kRefreshSoundboards | kRefreshInspector), kRefreshSoundboards | kRefreshInspector);

  window.selected = "rellisk.a";
  importSoundboardFiles(p.program, window, {file});
  EXPECT_EQ(window.selected, "user.x");
  EXPECT_EQ(soundboardCount(), 3);

  // A built-in soundboard's file imports as a copy of its own.
  importSoundboardFiles(p.program, window, {folder.path() / "builtin" / "b.soundboard"});
  EXPECT_EQ(window.selected, "rellisk.b");
  EXPECT_EQ(soundboardCount(), 3);

  // Dropped files: only soundboards, letter case ignored; a broken one is told and changes nothing.
  std::ofstream(folder.path() / "broken.soundboard") << "{";
  std::filesystem::path other = source(board("user.y", "Yew"), "Y.SOUNDBOARD");
  std::filesystem::copy_file(other, folder.path() / "y.txt");
  importDroppedFiles(p.program, window, {folder.path() / "y.txt", folder.path() / "broken.soundboard", other});
  EXPECT_EQ(window.selected, "user.y");
  EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "Beta", "Xylo", "Yew"}));
  ASSERT_EQ(p.host.warnings.size(), 1u);
  EXPECT_EQ(p.host.warnings[0].rfind("Soundboard: ", 0), 0u);
}

TEST_F(SoundboardsWindowTest, BuiltInsAreDuplicatedButNeitherRenamedNorDeleted) {
  window.selected = "rellisk.b";
  takeSoundboardName(p.program, window, "Renamed");
  EXPECT_FALSE(deleteSoundboardQuestion(window));
  deleteSelectedSoundboard(p.program, window);
  EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "Beta"}));

  duplicateSelectedSoundboard(p.program, window);
  SoundboardsView view = soundboardsView(window);
  EXPECT_EQ(view.name, "Beta Copy");
  EXPECT_FALSE(view.items[2].builtIn);
  EXPECT_TRUE(view.canEdit);

  takeSoundboardName(p.program, window, "   ");  // only spaces: not taken
  EXPECT_EQ(soundboardsView(window).name, "Beta Copy");
  takeSoundboardName(p.program, window, "  Warm  ");
  EXPECT_EQ(soundboardsView(window).name, "Warm");

  EXPECT_EQ(*deleteSoundboardQuestion(window),
            "Delete Warm?\n\nDocuments that use it play with the Alpha soundboard instead.");
  deleteSelectedSoundboard(p.program, window);
  EXPECT_EQ(soundboardsView(window).selected, 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_TRUE(p.host.warnings.empty());
}

TEST(SoundboardsLayout, TheListsShareTheWidthAndFollowTheSize) {
  auto right = [](const ToolRect& r) { return r.x + r.width; };
  auto bottom = [](const ToolRect& r) { return r.y + r.height; };
  for (int width : {720, 721, 1000}) {
    SoundboardsLayout layout = soundboardsLayout(width, 440);
    const ToolRect& levels = layout[static_cast<size_t>(SoundboardsPlace::levels)];
    const ToolRect& resonances = layout[static_cast<size_t>(SoundboardsPlace::resonances)];
    EXPECT_EQ(levels.x, 230) << width;
    EXPECT_EQ(resonances.x, right(levels) + 10) << width;
    EXPECT_EQ(right(resonances), width - 10) << width;
    EXPECT_LE(resonances.width - levels.width, 1) << width;
    EXPECT_EQ(bottom(levels), 430) << width;
    EXPECT_EQ(right(layout[static_cast<size_t>(SoundboardsPlace::name)]), width - 10) << width;
  }
  SoundboardsLayout layout = soundboardsLayout(720, 440);
  EXPECT_EQ(bottom(layout[static_cast<size_t>(SoundboardsPlace::list)]), 400);
  EXPECT_EQ(layout[static_cast<size_t>(SoundboardsPlace::import)].y, 404);  // below the list
  EXPECT_EQ(layout[static_cast<size_t>(SoundboardsPlace::remove)].x, 116);
  // Smaller than its controls: nothing of negative size.
  for (const ToolRect& r : soundboardsLayout(100, 60)) EXPECT_TRUE(r.width >= 0 && r.height >= 0);
}

TEST_F(SoundboardsWindowTest, ExportsUnderASafeName) {
  EXPECT_EQ(exportFileName("A/B: C"), "A-B- C");
  EXPECT_EQ(exportFileName("a\\b*c?d\"e<f>g|h\ti"), "a-b-c-d-e-f-g-h-i");
  EXPECT_EQ(exportFileName("Fl\u00FCgel 1.5"), "Fl\u00FCgel 1.5");

  window.selected = "rellisk.a";
  exportSelectedSoundboard(p.program, window, folder.path() / "out.soundboard");
  std::optional<Soundboard> back = readSoundboard(folder.path() / "out.soundboard", nullptr);
  ASSERT_TRUE(back);
  EXPECT_TRUE(soundboardsEqual(*back, *findSoundboard("rellisk.a")));
  exportSelectedSoundboard(p.program, window, folder.path() / "missing" / "out.soundboard");
  ASSERT_EQ(p.host.warnings.size(), 1u);
  EXPECT_EQ(p.host.warnings[0].rfind("Soundboard: ", 0), 0u);
}

}  // namespace
}  // namespace rellisk
