#pragma once
// The loudness of a rendered note in phon, by a model of the ear (outer and middle ear weighting,
// excitation over auditory filters, specific loudness summed in sone), and the search for the
// plucking force that brings a string's note to one fixed loudness.
//
// Threads: everything here may run on any thread but the audio thread (it allocates); a render
// runs on the caller's own render context.

#include <cstdint>
#include <functional>
#include <memory>

#include "model/document.h"
#include "model/soundboard.h"
#include "platform/shared.h"
#include "synth/render_context.h"
#include "synth/string_params.h"

namespace rellisk {

class WorkerPool;

inline constexpr double kLoudnessTarget = 84.46;    // phon every levelled string aims at
inline constexpr double kLoudnessTolerance = 0.05;  // phon either side that counts as reached
inline constexpr double kMinLevelForce = 0.1;       // N
inline constexpr double kMaxLevelForce = 5;         // N
inline constexpr int64_t kLoudnessSamples = 17640;  // the first 0.4 s is what is heard as the pluck

// Loudness in phon of a stereo note of `count` samples per channel (only the first 0.4 s counts):
// each channel's loudness in sone, added, turned into phon. Silence gives about 2.8 phon. With a
// pool its parts run on the pool's threads too, to the same result.
double noteLoudness(const float* left, const float* right, int64_t count, WorkerPool* pool = nullptr);

// The helpers worth a pool for noteLoudness on this machine: one fewer than its processors, at most
// seven (eight threads with the caller).
int loudnessHelpers();

// A force kept within 0.1 to 5 N on the 0.01 N grid, halves away from zero; not-a-number gives 0.1.
double snapLevelForce(double force);

// Renders at a force and returns the loudness there in phon.
using LoudnessMeasure = std::function<double(double force)>;

// The force that brings the note to the target loudness, from `force` whose note measures
// `loudness`: a secant search on phon against the logarithm of force, measuring at most four times.
// The force returned is always the one measured last.
double levelForce(double force, double loudness, const LoudnessMeasure& measure);

// One single-string render with what it was made from and how loud it is. Shared and immutable
// once made: it crosses from the preview worker to the window thread and on to the audio thread.
struct PreviewRender {
  InstrumentString string;  // as rendered, with the force used
  double duration = 0;
  RampSettings ramp;
  Soundboard soundboard;
  StereoBuffer samples;
  double loudness = 0;  // phon
};

struct PreviewRenderDropper {
  void operator()(Shared<PreviewRender>* render) const noexcept { dropReference(render); }
};
// One reference to a preview render; `release` hands the reference on.
using PreviewRenderRef = std::unique_ptr<Shared<PreviewRender>, PreviewRenderDropper>;

// The note of `string` plucked with `force` instead of its own, and its loudness (measured with the
// pool's help where there is one); none when the render fails or memory runs out.
PreviewRenderRef renderForLoudness(RenderContext* context, const InstrumentString& string, double force,
                                   double duration, const RampSettings& ramp, const Soundboard& board,
                                   WorkerPool* pool = nullptr);

// What a search's measure returns for a render: its loudness, or the target when there is none, so
// that a failed render ends the search where it stands.
inline double loudnessOrTarget(const PreviewRenderRef& render) {
  return render ? render->value.loudness : kLoudnessTarget;
}

}  // namespace rellisk
