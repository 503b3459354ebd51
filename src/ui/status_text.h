#pragma once
// The main window's title, the four texts of its status bar and the render progress bar. Pure; UTF-8.

#include <array>
#include <filesystem>
#include <string>

#include "synth/render_status.h"

namespace rellisk {

// "*Name — Rellisk" (the star when modified, "Untitled" without a path), "Rellisk" without a document.
std::string windowTitle(bool hasDocument, bool modified, const std::filesystem::path& path);

struct StatusInputs {
  bool openclFailed = false;
  bool hasDocument = false;
  RenderStatus render;
  std::string audio;        // the audio output's status text
  std::string midi;         // the MIDI input's status text
  std::string openclLabel;  // the current device's label
};
// Render, audio, MIDI, OpenCL.
std::array<std::string, 4> statusTexts(const StatusInputs& inputs);

// The progress bar: shown while a document is open and strings remain, running from 0 to the largest
// remaining count seen since it was last hidden.
struct RenderProgressBar {
  int maximum = 0;
};
struct ProgressView {
  bool visible = false;
  int range = 0;
  int position = 0;
};
ProgressView updateProgress(RenderProgressBar& bar, bool hasDocument, int remaining);

}  // namespace rellisk
