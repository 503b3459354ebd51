#include "ui/status_text.h"

#include <algorithm>

namespace rellisk {

std::string windowTitle(bool hasDocument, bool modified, const std::filesystem::path& path) {
  if (!hasDocument) return "Rellisk";
  std::u8string stem = path.stem().u8string();
  std::string name = path.empty() ? "Untitled" : std::string(stem.begin(), stem.end());
  return (modified ? "*" : "") + name + " — Rellisk";
}

std::array<std::string, 4> statusTexts(const StatusInputs& inputs) {
  std::string render = inputs.openclFailed  ? "OpenCL is not available"
                       : inputs.hasDocument ? renderStatusText(inputs.render)
                                            : "No document";
  std::string opencl = "OpenCL: " + (inputs.openclFailed ? std::string("none") : inputs.openclLabel);
  return {render, inputs.audio, inputs.midi, opencl};
}

ProgressView updateProgress(RenderProgressBar& bar, bool hasDocument, int remaining) {
  if (!hasDocument || remaining <= 0) {
    bar.maximum = 0;
    return {};
  }
  bar.maximum = std::max(bar.maximum, remaining);
  return {true, bar.maximum, bar.maximum - remaining};
}

}  // namespace rellisk
