// rellisk-plan as a user runs it: a child process on every shipped preset, its SVG checked by
// xmllint (Debian's libxml2-utils) and its string lines held against the string geometry of the
// document; and its answers to bad arguments. xmllint is a program of the Linux side, so these run
// in the native build only.

#ifndef _WIN32

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "geometry/default_layout.h"
#include "geometry/string_plan.h"
#include "geometry/voicing_reader.h"
#include "platform/platform.h"
#include "test_support/temp_folder.h"

namespace rellisk {
namespace {

namespace fs = std::filesystem;

// Reads in binary so that the bytes compare exactly. A file that cannot be opened gives an empty
// string, not an error.
std::string readText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so each
// one closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

int exitCodeOf(const std::string& command) {
  int status = std::system(command.c_str());
  // An exit status lies between 0 and 255, so -1 cannot be mistaken for one; it stands for a
  // command that did not exit normally or could not be started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct PlanRun {
  int exitCode = -1;
  std::string errors;
};

// The shell empties errors.txt at each run, so the text returned belongs to this run alone even
// when several share a folder. The folder must already exist, or the redirection fails and the
// program never starts.
PlanRun runPlan(const std::vector<std::string>& args, const fs::path& folder) {
  fs::path errors = folder / "errors.txt";
  std::string command = quoted((programFolder() / "rellisk-plan").string());
  for (const std::string& arg : args) command += " " + quoted(arg);
  PlanRun run;
  run.exitCode = exitCodeOf(command + " >/dev/null 2>" + quoted(errors.string()));
  run.errors = readText(errors);
  return run;
}

bool xmlParses(const fs::path& file) {
  return exitCodeOf("xmllint --noout " + quoted(file.string()) + " 2>/dev/null") == 0;
}

struct Line {
  double x1, y1, x2, y2;
};

// Returns the lines in the order they stand in the SVG, which the caller relies on to pair them
// with strings by index. The pattern needs the class first and then x1, y1, x2, y2 in that order.
std::vector<Line> stringLines(const std::string& svg) {
  // The re delimiter is needed because the pattern itself contains a parenthesis followed by a
  // quote, which would end a plain raw string.
  static const std::regex line(R"re(<line class="string" x1="([^"]+)" y1="([^"]+)" x2="([^"]+)" y2="([^"]+)")re");
  std::vector<Line> lines;
  for (auto m = std::sregex_iterator(svg.begin(), svg.end(), line); m != std::sregex_iterator(); ++m) {
    lines.push_back({std::stod((*m)[1]), std::stod((*m)[2]), std::stod((*m)[3]), std::stod((*m)[4])});
  }
  return lines;
}

TEST(PlanTool, EveryPresetsPlanIsXmlWithALineFromNutToBridgeOfEachPlannedString) {
  // Checked first, since a missing xmllint would otherwise look like malformed XML in every
  // preset.
  ASSERT_EQ(exitCodeOf("command -v xmllint >/dev/null 2>&1"), 0) << "xmllint is missing: scripts/setup installs libxml2-utils";
  std::vector<fs::path> presets = listFiles(programFolder() / "presets", "*.voicing");
  // With no presets the loop below would pass without checking anything.
  ASSERT_FALSE(presets.empty());
  for (const fs::path& preset : presets) {
    TempFolder folder;
    std::optional<Document> document = readVoicing(preset, nullptr);
    ASSERT_TRUE(document) << preset;
    std::optional<StringPlan> plan = buildStringPlan(*document);
    ASSERT_TRUE(plan);
    std::optional<std::vector<StringGeometry>> geometry = stringGeometry(*plan, *registerCurvesInUse(*document, *plan));
    ASSERT_TRUE(geometry);

    // The second run picks a register and adds --edit, yet must still draw a line for every entry
    // of the plan, at the same places.
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--register", "1", "--edit"}}) {
      fs::path output = folder.path() / "plan.svg";
      std::vector<std::string> args{preset.string(), "-o", output.string()};
      args.insert(args.end(), extra.begin(), extra.end());
      PlanRun run = runPlan(args, folder.path());
      ASSERT_EQ(run.exitCode, 0) << preset << ": " << run.errors;
      EXPECT_TRUE(xmlParses(output)) << preset;
      std::vector<Line> lines = stringLines(readText(output));
      // Stops here on a mismatch, as the loop below indexes the geometry by line number.
      ASSERT_EQ(lines.size(), plan->entries.size()) << preset;
      for (size_t e = 0; e < lines.size(); ++e) {
        const StringGeometry& g = (*geometry)[e];
        // Compared without tolerance: the SVG has to carry enough digits for each coordinate to
        // read back as the same number.
        EXPECT_EQ(lines[e].x1, g.nut.x) << preset << ", string " << e;
        EXPECT_EQ(lines[e].y1, g.nut.y) << preset << ", string " << e;
        EXPECT_EQ(lines[e].x2, g.bridge.x) << preset << ", string " << e;
        EXPECT_EQ(lines[e].y2, g.bridge.y) << preset << ", string " << e;
      }
    }
  }
}

TEST(PlanTool, BadArgumentsGetOneLineAndNoFile) {
  TempFolder folder;
  std::string output = (folder.path() / "plan.svg").string();
  std::string preset = "Flemish Double";
  // Registers count from 1 on the command line, so 0 and 99 try both sides of the range. The last
  // case names a folder that does not exist.
  std::vector<std::vector<std::string>> cases = {
      {},
      {preset},
      {preset, "-o"},
      {preset, "--register", "0", "-o", output},
      {preset, "--register", "99", "-o", output},
      {preset, "--scale", "2", "-o", output},
      {"No Such Preset", "-o", output},
      {preset, "-o", (folder.path() / "missing" / "plan.svg").string()},
  };
  for (const std::vector<std::string>& args : cases) {
    std::string shown;
    for (const std::string& a : args) shown += " " + a;
    PlanRun run = runPlan(args, folder.path());
    EXPECT_NE(run.exitCode, 0) << shown;
    EXPECT_TRUE(run.errors.starts_with("rellisk-plan: ")) << shown << ": " << run.errors;
    // Exactly one newline means that the message is ended and that no usage text follows it.
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << shown << ": " << run.errors;
    EXPECT_FALSE(fs::exists(output)) << shown;
  }
}

TEST(PlanTool, NeverWritesOverItsInputAndAnswersHelp) {
  TempFolder folder;
  const fs::path document = folder.path() / "doc.voicing";
  fs::copy_file(programFolder() / "presets" / "Flemish Double.voicing", document);
  const std::string before = readText(document);
  // The extra "." spells the same file differently, so comparing the two arguments as text would
  // not catch the clash.
  PlanRun run = runPlan({document.string(), "-o", (folder.path() / "." / "doc.voicing").string()}, folder.path());
  EXPECT_EQ(run.exitCode, 2) << run.errors;
  EXPECT_NE(run.errors.find("the output would overwrite the input"), std::string::npos) << run.errors;
  EXPECT_EQ(readText(document), before);

  for (const char* help : {"-h", "--help"}) {
    run = runPlan({help}, folder.path());
    EXPECT_EQ(run.exitCode, 0) << help << ": " << run.errors;
  }
}

}  // namespace
}  // namespace rellisk

#endif
