#include "ui/waveform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace rellisk {
namespace {

std::vector<float> sine(size_t count, double frequency, double amplitude) {
  std::vector<float> samples(count);
  for (size_t k = 0; k < count; ++k) {
    samples[k] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * k / 44100));
  }
  return samples;
}

// y of a value in a half of height a starting at top, by the drawing rule worked in long double.
int expectedY(double v, int top, int a) { return top + a / 2 - static_cast<int>(std::llround(v * a / 2.0L)); }

// One second of a 441 Hz sine (100 samples a period) at 0.8 of full scale, seen at zoom 1 and at
// zoom 2 scrolled by 150 px: each column's line against a brute-force min/max over the samples that
// column covers, found with integer arithmetic, and against the sine's known peaks.
TEST(Waveform, ColumnsFollowTheBruteForceEnvelopeOfAKnownSine) {
  const size_t count = 44100;
  const std::vector<float> samples = sine(count, 441, 0.8);
  const int width = 300;
  const WaveformHalf half{10, 100};
  struct Case {
    int zoom;
    int offset;
  };
  for (Case c : {Case{1, 0}, Case{2, 150}, Case{7, 1000}}) {
    SCOPED_TRACE(c.zoom);
    WaveformView view{static_cast<double>(c.zoom), static_cast<double>(c.offset), {}};
    ChannelTrace trace = traceChannel(samples, view, width, half);
    EXPECT_TRUE(trace.polyline.empty());
    ASSERT_EQ(trace.columns.size(), static_cast<size_t>(width));
    const int64_t den = int64_t{c.zoom} * width;
    for (int i = 0; i < width; ++i) {
      int64_t from = std::max<int64_t>(0, (i + c.offset) * int64_t(count) / den - 1);
      int64_t to = std::min<int64_t>(count, (i + c.offset + 1) * int64_t(count) / den);
      float high = -2, low = 2;
      for (int64_t k = from; k < to; ++k) {
        high = std::max(high, samples[k]);
        low = std::min(low, samples[k]);
      }
      const WaveColumn& column = trace.columns[i];
      ASSERT_EQ(column.x, i);
      ASSERT_EQ(column.top, expectedY(high, half.top, half.height)) << i;
      ASSERT_EQ(column.bottom, expectedY(low, half.top, half.height) + 1) << i;
      // At zoom 1 every column holds more than a period (147 samples against 100): its line spans
      // the sine's peaks.
      if (c.zoom == 1) {
        EXPECT_EQ(column.top, expectedY(0.8, half.top, half.height));
        EXPECT_EQ(column.bottom, expectedY(-0.8, half.top, half.height) + 1);
      }
    }
  }
}

TEST(Waveform, ZoomedInDrawsAPolylineThroughTheSamples) {
  const std::vector<float> samples = sine(100, 441 * 7, 0.5);
  const int width = 400;
  WaveformView view;
  zoomWaveform(view, samples.size(), width, 120 * 100, 0);  // far past the limit
  EXPECT_EQ(view.zoom, 5);                                   // 20 px per sample
  scrollWaveformTo(view, samples.size(), width, 410);
  ChannelTrace trace = traceChannel(samples, view, width, {0, 80});
  EXPECT_TRUE(trace.columns.empty());
  // Samples 20 (at x = -10) to 41 (x = 410): every one that reaches into the view.
  ASSERT_EQ(trace.polyline.size(), 22u);
  for (size_t n = 0; n < trace.polyline.size(); ++n) {
    size_t k = 20 + n;
    EXPECT_EQ(trace.polyline[n].x, static_cast<int>(k) * 20 - 410);
    EXPECT_EQ(trace.polyline[n].y, expectedY(samples[k], 0, 80));
  }
  // The last sample is the end of the polyline at the right edge.
  scrollWaveformTo(view, samples.size(), width, 1e9);
  EXPECT_EQ(view.offset, 1600);
  trace = traceChannel(samples, view, width, {0, 80});
  EXPECT_EQ(trace.polyline.back().x, 99 * 20 - 1600);
}

TEST(Waveform, HalvesAndSampleHeights) {
  EXPECT_EQ(upperHalf(101).top, 0);
  EXPECT_EQ(upperHalf(101).height, 50);
  EXPECT_EQ(lowerHalf(101).top, 50);
  EXPECT_EQ(lowerHalf(101).height, 51);
  const WaveformHalf half{50, 100};
  EXPECT_EQ(sampleY(0, half), 100);
  EXPECT_EQ(sampleY(1, half), 50);
  EXPECT_EQ(sampleY(0.5f, half), 75);
  EXPECT_EQ(sampleY(-0.5f, half), 125);
  // Full scale down and anything louder stay in their own half.
  EXPECT_EQ(sampleY(-1, half), 149);
  EXPECT_EQ(sampleY(40, half), 50);
  EXPECT_EQ(sampleY(-1e30f, half), 149);
  EXPECT_EQ(sampleY(NAN, half), 100);
}

TEST(Waveform, ZoomAndScrollLimits) {
  const int width = 500;
  WaveformView view;
  // No samples: no zoom beyond 1, and the scroll bar's page is its whole range.
  zoomWaveform(view, 0, width, 600, 250);
  EXPECT_EQ(view.zoom, 1);
  scrollWaveformTo(view, 0, width, 100);
  EXPECT_EQ(view.offset, 0);
  WaveformScrollBar bar = waveformScrollBar(view, width);
  EXPECT_EQ(bar.page, bar.range);

  const size_t count = 1000;
  EXPECT_EQ(maxWaveformZoom(count, width), 40);
  zoomWaveform(view, count, width, -240, 100);
  EXPECT_EQ(view.zoom, 1);
  zoomWaveform(view, count, width, 240, 0);
  EXPECT_DOUBLE_EQ(view.zoom, 1.5625);
  zoomWaveform(view, count, width, 120 * 50, 0);
  EXPECT_EQ(view.zoom, 40);
  scrollWaveformTo(view, count, width, -5);
  EXPECT_EQ(view.offset, 0);
  scrollWaveformTo(view, count, width, 1e12);
  EXPECT_EQ(view.offset, width * 40 - width);

  // A narrower window keeps the zoom but not an offset past the new end.
  clampWaveformView(view, count, 250);
  EXPECT_EQ(view.zoom, 40);
  EXPECT_EQ(view.offset, 250 * 40 - 250);
  EXPECT_EQ(waveformLineStep(500), 25);
  EXPECT_EQ(waveformWheelStep(480, -120), -60);
  resetWaveformView(view);
  EXPECT_EQ(view.zoom, 1);
  EXPECT_EQ(view.offset, 0);
}

TEST(Waveform, WheelZoomKeepsTheSampleUnderTheMouse) {
  const size_t count = 44100;
  const int width = 600;
  // The sample under pixel x of the view.
  auto under = [&](const WaveformView& v, int x) { return (v.offset + x) * count / (v.zoom * width); };
  struct Case {
    int mouseX;
    int delta;
  };
  for (Case c : {Case{123, 120}, Case{123, 360}, Case{600, 240}, Case{0, 480}}) {
    WaveformView view;
    zoomWaveform(view, count, width, 240, 400);
    double before = under(view, c.mouseX);
    zoomWaveform(view, count, width, c.delta, c.mouseX);
    EXPECT_NEAR(under(view, c.mouseX), before, 1e-6) << c.mouseX;
  }
  // Zooming out at the right edge stays at the end until the whole preview fits again.
  WaveformView view;
  zoomWaveform(view, count, width, 1200, width);
  scrollWaveformTo(view, count, width, 1e12);
  for (int n = 0; n < 12; ++n) {
    zoomWaveform(view, count, width, -120, width);
    EXPECT_NEAR(view.offset, width * view.zoom - width, 1e-6);
    EXPECT_NEAR(under(view, width), count, 1e-6);
  }
  EXPECT_EQ(view.zoom, 1);
}

TEST(Waveform, PlayCursor) {
  const size_t count = 44100;
  const int width = 441;
  WaveformView view;
  EXPECT_EQ(playCursorX(view, count, width, -1), std::nullopt);  // stopped: no cursor
  EXPECT_EQ(playCursorX(view, 0, width, 0.5), std::nullopt);
  EXPECT_EQ(playCursorX(view, count, width, 0.5), 221);          // 220.5 rounds away from zero
  EXPECT_EQ(playCursorX(view, count, width, 9), width);          // past the end: at the end
  EXPECT_EQ(drawnCursorX(view, count, width, 9), width);
  EXPECT_EQ(cursorWidth(2), 1);
  EXPECT_EQ(cursorWidth(4), 3);

  view.zoom = 4;
  view.offset = 0;
  EXPECT_EQ(playCursorX(view, count, width, 0.5), 882);
  EXPECT_EQ(drawnCursorX(view, count, width, 0.5), std::nullopt);
  // Following jumps the view so that the cursor sits at the left edge.
  EXPECT_TRUE(followPlayPosition(view, count, width, 0.5, true));
  EXPECT_EQ(view.offset, 882);
  EXPECT_EQ(drawnCursorX(view, count, width, 0.5), 0);
  view.lastCursor = 0;
  EXPECT_FALSE(followPlayPosition(view, count, width, 0.5, true));
  EXPECT_TRUE(followPlayPosition(view, count, width, 0.51, true));
  EXPECT_EQ(view.offset, 882);  // still in view: no jump
  // Hidden, the view never moves; once stopped, the drawn cursor must go.
  EXPECT_FALSE(followPlayPosition(view, count, width, 0.9, false));
  EXPECT_EQ(view.offset, 882);
  EXPECT_TRUE(followPlayPosition(view, count, width, -1, true));
  EXPECT_EQ(view.offset, 882);
}

}  // namespace
}  // namespace rellisk
