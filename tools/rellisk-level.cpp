// rellisk-level: levels the plucking force of every string of a document to the common loudness, as
// the program's "Level Forces in All Registers" does, prints what changed and writes the levelled
// document.
//
//   rellisk-level DOCUMENT OUTPUT        DOCUMENT is a path or the name of a shipped preset
//   rellisk-level DOCUMENT --in-place    writes over DOCUMENT
//
// The table gives, per string, the force and the loudness before and after; the summary names the
// strings left at a force limit short of the target. The output is written through the atomic save, so
// a failed write leaves any file already there whole.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "document_board.h"
#include "document_path.h"
#include "geometry/voicing_reader.h"
#include "model/soundboard.h"
#include "model/voicing.h"
#include "platform/platform.h"
#include "synth/levelling.h"
#include "synth/loudness.h"
#include "synth/opencl_device.h"
#include "tool_main.h"

namespace {

using namespace rellisk;

constexpr const char* kUsage =
    "usage: rellisk-level DOCUMENT (OUTPUT | --in-place)\n"
    "  DOCUMENT: a .voicing path or the name of a shipped preset\n"
    "  OUTPUT: where the levelled document goes; --in-place writes over DOCUMENT\n";

double loudnessAt(RenderContext* context, const LevelJob& job, const LevelItem& item, double force) {
  PreviewRenderRef render = renderForLoudness(context, item.string, force, job.duration, item.ramp, job.soundboard);
  return render ? render->value.loudness : NAN;
}

// A force at one end of its range whose note still misses the target.
bool stuckAtLimit(double force, double loudness) {
  return (force <= kMinLevelForce || force >= kMaxLevelForce) && std::isfinite(loudness) &&
         std::fabs(loudness - kLoudnessTarget) > kLoudnessTolerance;
}

int run(int argc, char** argv) {
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  bool inPlace = std::strcmp(argv[2], "--in-place") == 0;
  std::filesystem::path input = documentPath(argv[1]);
  std::filesystem::path output = inPlace ? input : std::filesystem::path(argv[2]);
  if (!inPlace && sameFile(input, output)) {
    std::fprintf(stderr, "rellisk-level: the output is the input; give --in-place to write over it\n");
    return 2;
  }

  std::string message;
  if (!ensureOpenCL(&message)) {
    std::fprintf(stderr, "rellisk-level: %s\n", message.c_str());
    return 1;
  }
  // The library the program and rellisk-render see, imported boards included.
  scanSoundboards(programFolder() / "soundboards", importedSoundboardFolder(appDataFolder()));
  std::optional<Document> document = readVoicing(input, &message);
  if (!document) {
    std::fprintf(stderr, "%s: %s\n", pathText(input).c_str(), message.c_str());
    return 1;
  }
  const Soundboard* board = documentSoundboard(*document, "rellisk-level");
  if (!board) {
    std::fprintf(stderr, "rellisk-level: no soundboard\n");
    return 1;
  }

  LevelJob job;
  std::vector<int> registers;
  for (int i = 0; i < static_cast<int>(document->registers.size()); ++i) registers.push_back(i);
  makeLevelJob(job, *document, registers, *board);
  std::fprintf(stderr, "Levelling %zu strings of %s (%g s notes)\n", job.items.size(), pathText(input).c_str(),
               job.duration);
  // The count rewritten in place is for a terminal; in a log it would be one endless line.
  LevelProgress progress;
  if (standardErrorIsTerminal()) {
    progress.finished = [](int, std::string_view text) {
      std::fprintf(stderr, "\r%.*s", static_cast<int>(text.size()), text.data());
    };
  }
  levelStrings(job, progress);
  if (progress.finished) std::fprintf(stderr, "\n");

  RenderContextPtr context(createRenderContext());
  std::vector<std::string> stuck;
  std::printf("%-28s %-6s %8s %8s %9s %9s\n", "register", "string", "N was", "N now", "phon was", "phon now");
  for (size_t i = 0; i < job.items.size(); ++i) {
    const LevelItem& item = job.items[i];
    double after = std::isnan(job.results[i]) ? item.string.force : job.results[i];
    double loudness = loudnessAt(context.get(), job, item, after);
    std::printf("%-28s %-6s %8.2f %8.2f %9.2f %9.2f\n", item.registerName.c_str(), item.string.name.c_str(),
                item.string.force, after, loudnessAt(context.get(), job, item, item.string.force), loudness);
    if (stuckAtLimit(after, loudness)) {
      char text[128];
      std::snprintf(text, sizeof text, "%s %s (%.2f phon at %.2f N)", item.registerName.c_str(),
                    item.string.name.c_str(), loudness, after);
      stuck.push_back(text);
    }
  }

  std::vector<Uuid> changed = applyLevelResults(*document, job, nullptr);
  if (!writeVoicing(*document, output, &message)) {
    std::fprintf(stderr, "%s: %s\n", pathText(output).c_str(), message.c_str());
    return 1;
  }
  std::fprintf(stderr, "%zu of %zu forces changed; written to %s\n", changed.size(), job.items.size(),
               pathText(output).c_str());
  if (!stuck.empty()) {
    std::fprintf(stderr, "%zu %s at a force limit short of %.2f phon:", stuck.size(),
                 stuck.size() == 1 ? "string stays" : "strings stay", kLoudnessTarget);
    for (size_t i = 0; i < stuck.size(); ++i) std::fprintf(stderr, "%s %s", i ? "," : "", stuck[i].c_str());
    std::fprintf(stderr, "\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return toolMain("rellisk-level", kUsage, argc, argv, run); }
