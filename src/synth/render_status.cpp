#include "synth/render_status.h"

#include <algorithm>
#include <cstdio>

namespace rellisk {

int stringRenderState(const RenderProgress& progress, const Uuid& id) {
  if (progress.renderingNow && progress.renderingId == id) return 2;
  return std::find(progress.pending.begin(), progress.pending.end(), id) != progress.pending.end() ? 1 : 0;
}

std::string renderStatusText(const RenderStatus& status) {
  char text[128];
  if (status.remaining > 0)
    std::snprintf(text, sizeof text, "Rendering %s: %d of %d strings left", status.currentName.c_str(),
                  status.remaining, status.total);
  else
    std::snprintf(text, sizeof text, "Ready: %d strings%s", status.total,
                  status.failed ? ", some failed to render" : "");
  return text;
}

}  // namespace rellisk
