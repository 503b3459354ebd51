#include "ui/status_text.h"

#include <gtest/gtest.h>

namespace rellisk {
namespace {

TEST(WindowTitle, NamesTheFileWithAStarWhenModified) {
  struct Case {
    bool hasDocument, modified;
    const char* path;
    const char* title;
  };
  const Case cases[] = {
      {false, false, "", "Rellisk"},
      {true, true, "", "*Untitled — Rellisk"},
      {true, false, "/music/Flemish double.voicing", "Flemish double — Rellisk"},
      {true, true, "/music/Ruckers.1638.voicing", "*Ruckers.1638 — Rellisk"},
      {true, false, "/music/Clavecin", "Clavecin — Rellisk"},
  };
  for (const Case& c : cases) EXPECT_EQ(windowTitle(c.hasDocument, c.modified, c.path), c.title) << c.path;
}

TEST(StatusBar, TheFourPartsInEachState) {
  RenderStatus rendering{12, 80, FixedText<32>("C#4"), 0, false};
  RenderStatus done{0, 80, {}, 0, false};
  RenderStatus failed{0, 80, {}, 0, true};
  struct Case {
    bool openclFailed, hasDocument;
    RenderStatus render;
    const char* first;
    const char* last;
  };
  const Case cases[] = {
      {false, true, rendering, "Rendering C#4: 12 of 80 strings left", "OpenCL: Portable CPU (CPU)"},
      {false, true, done, "Ready: 80 strings", "OpenCL: Portable CPU (CPU)"},
      {false, true, failed, "Ready: 80 strings, some failed to render", "OpenCL: Portable CPU (CPU)"},
      {false, false, done, "No document", "OpenCL: Portable CPU (CPU)"},
      {true, true, failed, "OpenCL is not available", "OpenCL: none"},
  };
  for (const Case& c : cases) {
    std::array<std::string, 4> parts =
        statusTexts({c.openclFailed, c.hasDocument, c.render, "Audio: PulseAudio", "No MIDI inputs", "Portable CPU (CPU)"});
    EXPECT_EQ(parts[0], c.first);
    EXPECT_EQ(parts[1], "Audio: PulseAudio");
    EXPECT_EQ(parts[2], "No MIDI inputs");
    EXPECT_EQ(parts[3], c.last);
  }
}

TEST(RenderProgressBar, RunsToTheLargestRemainingCountSeenSinceItWasHidden) {
  RenderProgressBar bar;
  struct Step {
    bool hasDocument;
    int remaining;
    bool visible;
    int range, position;
  };
  const Step steps[] = {
      {true, 10, true, 10, 0}, {true, 4, true, 10, 6}, {true, 12, true, 12, 0},  // a new request adds strings
      {true, 0, false, 0, 0},  {true, 3, true, 3, 0},  {false, 3, false, 0, 0},  {true, 2, true, 2, 0},
  };
  for (const Step& s : steps) {
    ProgressView view = updateProgress(bar, s.hasDocument, s.remaining);
    EXPECT_EQ(view.visible, s.visible) << s.remaining;
    EXPECT_EQ(view.range, s.range) << s.remaining;
    EXPECT_EQ(view.position, s.position) << s.remaining;
  }
}

}  // namespace
}  // namespace rellisk
