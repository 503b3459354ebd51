#pragma once
// How far the render service has got, as the shell reads it in one snapshot, the per-string marks of
// the string list, and the status bar's texts. Pure; the engine keeps the progress under its status lock.

#include <cstdint>
#include <string>
#include <vector>

#include "model/document.h"
#include "model/text.h"

namespace rellisk {

struct RenderStatus {
  int32_t remaining = 0;     // strings of the current request still to render
  int32_t total = 0;         // strings in its render set
  FixedText<32> currentName; // the string being rendered; empty between strings
  uint64_t memory = 0;       // estimated bytes of the current instrument's renders
  bool failed = false;       // a render has failed, or there is no OpenCL; never cleared
};

struct RenderProgress {
  RenderStatus status;
  std::vector<Uuid> pending;  // strings still to render, in render order
  Uuid renderingId;
  bool renderingNow = false;
};

// 2 while the string is being rendered, 1 while it waits, 0 otherwise.
int stringRenderState(const RenderProgress& progress, const Uuid& id);

// "Rendering <name>: <remaining> of <total> strings left" while strings remain, else
// "Ready: <total> strings", with ", some failed to render" once a render has failed.
std::string renderStatusText(const RenderStatus& status);

}  // namespace rellisk
