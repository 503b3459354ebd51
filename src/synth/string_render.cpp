/*
 * Checks and narrows sample counts, fills the kernels' records from a string and a soundboard, and
 * passes them to the render context. Note and tail renders meet in renderStringParams, where a
 * tail differs by its second record and by modes that may already be known. The edge fades stand
 * apart: they scale finished samples in place.
 */
#include "synth/string_render.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace rellisk {

namespace {

constexpr int64_t kLongestRender = std::numeric_limits<int32_t>::max();
constexpr int64_t kFadeOut = 441;  // 10 ms

}  // namespace

std::optional<StereoBuffer> renderStringParams(RenderContext* context, const StringParams& params,
                                               const Soundboard& board, const ReleaseParams* release,
                                               const Mode* modes) {
  BodyLevels levels = bodyLevels(board, params.bodyBandCount);
  return runRender(context, params, levels.values, board.resonances, release, modes);
}

std::optional<StereoBuffer> renderNote(RenderContext* context, double duration, const InstrumentString& string,
                                       const RampSettings& ramp, const Soundboard& board) {
  int64_t count = noteSampleCount(duration);
  if (count <= 0 || !context) return std::nullopt;
  return renderStringParams(context, noteParams(string, ramp, board, static_cast<uint32_t>(count)), board, nullptr);
}

std::optional<StereoBuffer> renderRelease(RenderContext* context, int64_t tailCount, int64_t releaseSample,
                                          const ReleaseSettings& settings, const InstrumentString& string,
                                          const RampSettings& ramp, const Soundboard& board) {
  return renderReleasePart(context, 0, tailCount, releaseSample, settings, string, ramp, board, nullptr);
}

std::optional<StereoBuffer> renderReleasePart(RenderContext* context, int64_t first, int64_t count,
                                              int64_t releaseSample, const ReleaseSettings& settings,
                                              const InstrumentString& string, const RampSettings& ramp,
                                              const Soundboard& board, const Mode* modes) {
  // Subtracting count from the limit, rather than adding it to first, cannot overflow once both
  // are known not to be negative. A count above the limit fails here too, since the difference is
  // then negative, so the casts below lose nothing.
  if (count <= 0 || first < 0 || first > kLongestRender - count || releaseSample < 0 ||
      releaseSample > kLongestRender || !context)
    return std::nullopt;
  const auto n = static_cast<uint32_t>(count);
  ReleaseParams release = releaseParams(string, settings, static_cast<uint32_t>(releaseSample), n);
  // releaseParams takes no offset, so the part's start is set afterwards; n is the length of this
  // part alone, not of the whole tail.
  release.firstSample = static_cast<uint32_t>(first);
  return renderStringParams(context, noteParams(string, ramp, board, n), board, &release, modes);
}

void fadeEdges(float* left, float* right, int64_t count, int64_t fadeIn) {
  auto scale = [&](int64_t i, double gain) {
    left[i] = static_cast<float>(left[i] * gain);
    right[i] = static_cast<float>(right[i] * gain);
  };
  // The gain runs from 0 at i = 0 through 0.5 at fadeIn / 2. A fadeIn of 0 skips the loop, and
  // with it the division.
  for (int64_t i = 0; i < std::min(count, fadeIn); ++i)
    scale(i, 0.5 - 0.5 * std::cos(static_cast<double>(i) * std::numbers::pi / static_cast<double>(fadeIn)));
  if (count <= 0) return;
  scale(count - 1, 0);
  // Counts back from the end, where the last sample is already 0. A note shorter than 441 samples
  // gets only the quiet part of this curve, and where the two fades overlap their gains multiply.
  for (int64_t i = 1; i < kFadeOut && i < count; ++i)
    scale(count - 1 - i, 0.5 - 0.5 * std::cos(static_cast<double>(i) * std::numbers::pi / kFadeOut));
}

}  // namespace rellisk
