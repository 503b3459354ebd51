// rellisk-plan: draws the case plan of a voicing document as the case view does and writes it as SVG
// at true scale (one user unit is one millimetre, the page size in millimetres), for printing at 1:1.
//
//   rellisk-plan INPUT.voicing|PRESET-NAME [--register N] [--edit] -o PLAN.svg
//
// --register selects register N (from 1) as the pane would: its strings at full opacity, its rail
// darker, and the legend with its curves. --edit draws as the case editor does (grid, point markers,
// "Can't fit" strings). The legend is always drawn, in its own room under the plan. One pixel of the
// pane is a pixel of a 96 dpi screen at 1:1 (25.4/96 mm). A reference image is not drawn: the tool
// has no image decoder to learn its proportions. A bad argument or file gets one line on standard
// error, a non-zero exit and no output file.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "document_path.h"
#include "tool_main.h"
#include "geometry/voicing_reader.h"
#include "model/json.h"
#include "ui/case_view.h"
#include "ui/svg.h"

namespace {

using namespace rellisk;

constexpr double kPixelsPerMillimetre = 96 / 25.4;

constexpr char kUsage[] =
    "usage: rellisk-plan INPUT.voicing|PRESET-NAME [--register N] [--edit] -o PLAN.svg\n"
    "Draws the case plan of a voicing document or shipped preset as SVG at true scale, for printing at 1:1.\n"
    "  --register N     the register to select, from 1: its strings at full strength and its curves\n"
    "  --edit           draw as the case editor does: grid, point markers, strings that cannot fit\n"
    "  -o PLAN.svg      where the plan goes\n";

struct Options {
  std::string input;
  std::optional<int> registerIndex;
  bool edit = false;
  std::string output;
};

int refuse(const std::string& text) {
  std::fprintf(stderr, "rellisk-plan: %s\n", text.c_str());
  return 2;
}

std::optional<Options> parseArguments(int argc, char** argv, std::string& problem) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--register" || argument == "-o") {
      if (i + 1 >= argc) {
        problem = argument + " needs a value.";
        return std::nullopt;
      }
      std::string text = argv[++i];
      if (argument == "-o") {
        options.output = text;
        continue;
      }
      char* end = nullptr;
      long index = std::strtol(text.c_str(), &end, 10);
      if (text.empty() || *end != 0 || index < 1 || index > 1000000) {
        problem = "--register needs a register number from 1.";
        return std::nullopt;
      }
      options.registerIndex = static_cast<int>(index - 1);
    } else if (argument == "--edit") {
      options.edit = true;
    } else if (argument.starts_with("-") || !options.input.empty()) {
      problem = "unexpected argument \"" + argument + "\".";
      return std::nullopt;
    } else {
      options.input = argument;
    }
  }
  if (options.input.empty() || options.output.empty()) {
    problem = std::string(kUsage, std::string_view(kUsage).find('\n'));
    return std::nullopt;
  }
  return options;
}

}  // namespace

int run(int argc, char** argv) {
  std::string problem;
  std::optional<Options> options = parseArguments(argc, argv, problem);
  if (!options) return refuse(problem);

  std::string message;
  std::filesystem::path inputPath = documentPath(options->input);
  std::optional<Document> document = readVoicing(inputPath, &message);
  if (!document) return refuse(pathText(inputPath) + ": " + message);
  if (sameFile(inputPath, options->output)) return refuse(options->output + ": the output would overwrite the input.");
  int registers = static_cast<int>(document->registers.size());
  if (options->registerIndex && *options->registerIndex >= registers) {
    return refuse("the document has " + std::to_string(registers) + " registers, no register " +
                  std::to_string(*options->registerIndex + 1) + ".");
  }

  CaseViewState view;
  view.editMode = options->edit;
  CaseViewEnv env;
  env.buttonFace = 0xFFFFFFFF;  // paper
  env.selection.reg = options->registerIndex.value_or(-1);
  env.fitAdjustsGauges = true;

  // The plan rectangle at true scale, with room below it for the legend.
  std::optional<CaseLayout> layout = buildCaseLayout(*document, view, env);
  if (!layout) return refuse("Out of memory.");
  if (layout->plan.entries.empty()) return refuse(pathText(inputPath) + ": the document has no strings to draw.");
  PlanRect rect = layout->rect;
  double legendRoom = (legendRowCount(env.selection.reg >= 0) * 16 + 12 + 16) * env.dpi;
  env.clientWidth = static_cast<int>(std::ceil(rect.width() * kPixelsPerMillimetre));
  env.clientHeight = static_cast<int>(std::ceil(rect.height() * kPixelsPerMillimetre + legendRoom));
  view.frozenBounds = true;
  view.frozen = rect;
  layout = buildCaseLayout(*document, view, env);
  if (!layout) return refuse("Out of memory.");
  // Zoom and pan so that the plan sits at the top left at exactly 96/25.4 pixels per millimetre.
  view.zoom = kPixelsPerMillimetre / layout->base;
  layout = buildCaseLayout(*document, view, env);
  if (!layout) return refuse("Out of memory.");
  view.panX = -rect.left * kPixelsPerMillimetre - layout->offsetX;
  view.panY = -rect.top * kPixelsPerMillimetre - layout->offsetY;
  layout = buildCaseLayout(*document, view, env);
  if (!layout) return refuse("Out of memory.");

  DisplayList list = paintCaseView(&*document, &*layout, view, env);
  if (!view.editMode) appendLegend(list, env, env.selection.reg >= 0);
  if (!writeFileAtomic(options->output, displayListSvg(list), &message)) {
    return refuse(options->output + ": " + message);
  }
  std::printf("%s: %zu strings on a page of %.1f by %.1f mm\n", options->output.c_str(), layout->plan.entries.size(),
              list.clientWidth / layout->scale, list.clientHeight / layout->scale);
  return 0;
}

int main(int argc, char** argv) { return toolMain("rellisk-plan", kUsage, argc, argv, run); }
