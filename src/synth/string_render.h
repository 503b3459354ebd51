#pragma once
// The two renders of a string, note and release tail, through a render context, and the edge fades
// of a finished note. A render runs entirely on the calling thread, with that thread's context, and
// blocks until the samples are back.

#include <cstdint>
#include <optional>

#include "model/document.h"
#include "model/soundboard.h"
#include "synth/render_context.h"
#include "synth/string_params.h"

namespace rellisk {

// `duration` seconds from the pluck. Nothing when that is not a single sample, without a context,
// or when the render fails.
std::optional<StereoBuffer> renderNote(RenderContext* context, double duration, const InstrumentString& string,
                                       const RampSettings& ramp, const Soundboard& board);

// `tailCount` samples from `releaseSample` of the note on, with the damper pressing in. Nothing when
// the tail is empty, without a context, or when the render fails.
std::optional<StereoBuffer> renderRelease(RenderContext* context, int64_t tailCount, int64_t releaseSample,
                                          const ReleaseSettings& settings, const InstrumentString& string,
                                          const RampSettings& ramp, const Soundboard& board);
// The `count` samples of that tail from its sample `first` on, the same within rounding; `modes` as
// runRender takes them (read after an earlier part of the tail), or null to compute them.
std::optional<StereoBuffer> renderReleasePart(RenderContext* context, int64_t first, int64_t count,
                                              int64_t releaseSample, const ReleaseSettings& settings,
                                              const InstrumentString& string, const RampSettings& ramp,
                                              const Soundboard& board, const Mode* modes);

// Runs the kernels on records already filled, with the soundboard's levels and resonances as the
// kernels read them; `release` for a tail, null for a note; `modes` as runRender takes them. Nothing
// when the render fails.
std::optional<StereoBuffer> renderStringParams(RenderContext* context, const StringParams& params,
                                               const Soundboard& board, const ReleaseParams* release,
                                               const Mode* modes = nullptr);

// Raised-cosine fades over the first `fadeIn` samples and the last 441 (10 ms), ending on an exact 0,
// on both channels alike.
void fadeEdges(float* left, float* right, int64_t count, int64_t fadeIn);

}  // namespace rellisk
