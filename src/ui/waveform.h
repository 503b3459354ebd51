#pragma once
// The waveform view's arithmetic: zoom and scroll state with their limits, the play cursor's column,
// and what is drawn of one channel, as min/max lines per pixel column when several samples fall in a
// column and as a polyline through the samples when zoomed in further. The Win32 view paints what
// these give. Window thread; pure.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace rellisk {

struct WaveformView {
  double zoom = 1;    // at least 1; 1 shows the whole preview across the width
  double offset = 0;  // left edge in pixels of the zoomed waveform, 0 to width·zoom − width
  std::optional<int> lastCursor;  // the play cursor's x as last drawn
};

inline constexpr double kWaveformSampleRate = 44100;

// At most 20 pixels per sample; 1 without samples or width.
double maxWaveformZoom(size_t count, int width);
// Keeps zoom within 1 and its maximum and offset within 0 and width·zoom − width. A resize calls it
// with the new width.
void clampWaveformView(WaveformView& view, size_t count, int width);
void resetWaveformView(WaveformView& view);
// Mouse wheel: zoom·1.25^(delta / 120), keeping the point under the mouse in place.
void zoomWaveform(WaveformView& view, size_t count, int width, int wheelDelta, int mouseX);
// Scroll bar and horizontal wheel: a new offset, clamped.
void scrollWaveformTo(WaveformView& view, size_t count, int width, double offset);
double waveformLineStep(int width);                     // width / 20
double waveformWheelStep(int width, int wheelDelta);    // an eighth of the width per notch

struct WaveformScrollBar {
  double range;     // 0 to width·zoom
  double page;      // the width
  double position;  // the offset
};
WaveformScrollBar waveformScrollBar(const WaveformView& view, int width);

// The play cursor's x for a play position in seconds (negative: not playing), whether or not it lies
// in the view; nothing while not playing or without samples.
std::optional<int> playCursorX(const WaveformView& view, size_t count, int width, double positionSeconds);
// The cursor as painted: its x when it lies within 0 to width (painting remembers it as lastCursor),
// max(1, s − 1) pixels wide with s the scaled 2 px.
std::optional<int> drawnCursorX(const WaveformView& view, size_t count, int width, double positionSeconds);
int cursorWidth(int scaledTwoPixels);

// Every 30 ms while the preview plays: when zoomed in and the cursor has left the view, the view
// jumps so that the cursor is at its left edge. True when the view must be painted anew: it jumped, or
// the drawn cursor is not the last one.
bool followPlayPosition(WaveformView& view, size_t count, int width, double positionSeconds, bool visible);

// The upper half (height / 2, rounded down) shows the left channel, the lower half the rest.
struct WaveformHalf {
  int top;
  int height;
};
WaveformHalf upperHalf(int height);
WaveformHalf lowerHalf(int height);
// y of a sample value in a half: centre − round(v·a/2) with a the half's height, so ±1 reaches its
// edges; kept inside the half so that a loud sample never draws over the other channel.
int sampleY(float value, WaveformHalf half);

struct WaveColumn {
  int x;
  int top;     // from the largest sample of the column
  int bottom;  // one past the smallest
};
struct WavePoint {
  int x;
  int y;
};
// One channel: columns when a pixel holds more than one sample, else a polyline (one of the two is
// empty).
struct ChannelTrace {
  std::vector<WaveColumn> columns;
  std::vector<WavePoint> polyline;
};
ChannelTrace traceChannel(std::span<const float> samples, const WaveformView& view, int width, WaveformHalf half);

}  // namespace rellisk
