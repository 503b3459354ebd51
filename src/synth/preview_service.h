#pragma once
// The preview service: renders and levels single strings on a worker thread of its own, for the
// string preview and the inspector. Requests are taken first in, first out; each finished result is
// handed to the owner's deliver function on the worker thread and belongs to the receiver from then.
//
// Threads: create, post and destroy from the owner's thread (the window thread); `deliver` runs on
// the worker, and may run until destroyPreviewService returns.

#include <cmath>

#include "model/document.h"
#include "model/soundboard.h"
#include "synth/loudness.h"
#include "synth/string_params.h"

namespace rellisk {

struct PreviewRequest {
  bool level = false;  // level the string's force, else render it at its own force
  InstrumentString string;
  double duration = 0;  // s
  RampSettings ramp;
  Soundboard soundboard;
  // A level request may carry the loudness already known at the string's own force, which saves
  // the first render.
  bool loudnessKnown = false;
  double loudness = 0;  // phon
};

struct PreviewResult {
  bool level = false;
  PreviewRenderRef render;  // none when the render failed
  double force = NAN;       // a level result's levelled force, N; the render is at this force
};

using PreviewDeliver = void (*)(void* value, PreviewResult result);

struct PreviewService;

// Starts the worker; null when it cannot be started. The worker makes its own render context.
PreviewService* createPreviewService(PreviewDeliver deliver, void* value);
// Stops the worker after the request in hand (which is still delivered); requests still queued are
// freed without being delivered. Null is allowed.
void destroyPreviewService(PreviewService* service);
// Queues a copy of the request; false when memory runs out.
bool postPreviewRequest(PreviewService* service, const PreviewRequest& request);

}  // namespace rellisk
