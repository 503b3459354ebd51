#include "ui/waveform.h"

#include <algorithm>
#include <cmath>

namespace rellisk {

namespace {

// The sample position of pixel x of the zoomed waveform, x·count / (zoom·width): one division, so
// that whole pixels at zoom 1 land exactly on whole samples.
double samplePosition(double x, size_t count, double zoom, int width) {
  return x * static_cast<double>(count) / (zoom * width);
}

int roundToInt(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

double maxWaveformZoom(size_t count, int width) {
  if (count == 0 || width <= 0) return 1;
  return std::max(1.0, 20.0 * static_cast<double>(count) / width);
}

void clampWaveformView(WaveformView& view, size_t count, int width) {
  view.zoom = std::clamp(view.zoom, 1.0, maxWaveformZoom(count, width));
  view.offset = std::clamp(view.offset, 0.0, std::max(0.0, width * view.zoom - width));
}

void resetWaveformView(WaveformView& view) {
  view.zoom = 1;
  view.offset = 0;
}

void zoomWaveform(WaveformView& view, size_t count, int width, int wheelDelta, int mouseX) {
  double oldZoom = view.zoom;
  double zoom = std::clamp(oldZoom * std::pow(1.25, wheelDelta / 120.0), 1.0, maxWaveformZoom(count, width));
  view.offset = (view.offset + mouseX) * zoom / oldZoom - mouseX;
  view.zoom = zoom;
  clampWaveformView(view, count, width);
}

void scrollWaveformTo(WaveformView& view, size_t count, int width, double offset) {
  view.offset = offset;
  clampWaveformView(view, count, width);
}

double waveformLineStep(int width) { return width / 20.0; }

double waveformWheelStep(int width, int wheelDelta) { return wheelDelta * width * 0.125 / 120; }

WaveformScrollBar waveformScrollBar(const WaveformView& view, int width) {
  return {width * view.zoom, static_cast<double>(width), view.offset};
}

std::optional<int> playCursorX(const WaveformView& view, size_t count, int width, double positionSeconds) {
  if (!(positionSeconds >= 0) || count == 0 || width <= 0) return std::nullopt;
  double d = std::min(positionSeconds * kWaveformSampleRate, static_cast<double>(count));
  return roundToInt(d * (width * view.zoom) / static_cast<double>(count) - view.offset);
}

std::optional<int> drawnCursorX(const WaveformView& view, size_t count, int width, double positionSeconds) {
  std::optional<int> x = playCursorX(view, count, width, positionSeconds);
  return x && *x >= 0 && *x <= width ? x : std::nullopt;
}

int cursorWidth(int scaledTwoPixels) { return std::max(1, scaledTwoPixels - 1); }

bool followPlayPosition(WaveformView& view, size_t count, int width, double positionSeconds, bool visible) {
  if (!visible) return false;
  std::optional<int> x = playCursorX(view, count, width, positionSeconds);
  bool jumped = false;
  if (view.zoom > 1 && x && (*x < 0 || *x > width)) {
    double before = view.offset;
    scrollWaveformTo(view, count, width, view.offset + *x);
    jumped = view.offset != before;
  }
  return jumped || drawnCursorX(view, count, width, positionSeconds) != view.lastCursor;
}

WaveformHalf upperHalf(int height) { return {0, height / 2}; }

WaveformHalf lowerHalf(int height) { return {height / 2, height - height / 2}; }

int sampleY(float value, WaveformHalf half) {
  if (half.height <= 0) return half.top;
  double v = std::isfinite(value) ? value : 0.0;
  // Clamped before rounding so that no sample, however loud, overflows the conversion.
  double y = half.top + half.height / 2 - std::round(std::clamp(v, -2.0, 2.0) * half.height / 2);
  return std::clamp(roundToInt(y), half.top, half.top + half.height - 1);
}

ChannelTrace traceChannel(std::span<const float> samples, const WaveformView& view, int width, WaveformHalf half) {
  ChannelTrace trace;
  size_t count = samples.size();
  if (count == 0 || width <= 0) return trace;
  double perPixel = samplePosition(1, count, view.zoom, width);
  if (perPixel > 1) {
    // Each column also takes the sample before its range, so that neighbouring lines join.
    for (int i = 0; i < width; ++i) {
      double from = std::floor(samplePosition(i + view.offset, count, view.zoom, width)) - 1;
      double to = std::floor(samplePosition(i + view.offset + 1, count, view.zoom, width));
      size_t begin = static_cast<size_t>(std::max(0.0, from));
      size_t end = static_cast<size_t>(std::clamp(to, 0.0, static_cast<double>(count)));
      if (begin >= end) continue;
      auto [low, high] = std::minmax_element(samples.begin() + begin, samples.begin() + end);
      trace.columns.push_back({i, sampleY(*high, half), sampleY(*low, half) + 1});
    }
  } else {
    double first = std::max(0.0, std::floor(samplePosition(view.offset, count, view.zoom, width)));
    double last = std::min(std::floor(samplePosition(width + view.offset, count, view.zoom, width)) + 1,
                           static_cast<double>(count - 1));
    for (double k = first; k <= last; ++k) {
      double x = k * (view.zoom * width) / static_cast<double>(count) - view.offset;
      trace.polyline.push_back({roundToInt(x), sampleY(samples[static_cast<size_t>(k)], half)});
    }
  }
  return trace;
}

}  // namespace rellisk
