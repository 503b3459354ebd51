#pragma once
// A small instrument on a real engine: a few short strings rendered on the OpenCL device, helpers that
// wait for the engine's queues and play blocks into a buffer.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "play/synth.h"
#include "play/voices.h"
#include "synth/loudness.h"
#include "test_support/job_queues.h"
#include "test_support/plain_board.h"
#include "test_support/strings.h"

namespace rellisk {

constexpr double kTestDuration = 0.4;

// Strings 300 mm long tuned to keys 60, 61, ... of a register at 440 Hz.
inline Register testRegister(int strings, uint8_t tag = 1) {
  Register reg;
  reg.id.bytes[0] = tag;
  reg.keyboardA4 = 440;
  reg.partialRamp = 5;
  for (int i = 0; i < strings; ++i) {
    double f = 440 * std::pow(2.0, (60 + i - 69) / 12.0);
    InstrumentString s = tunedString(f, 300, 0.25, kBrass, 100, 1);
    s.id.bytes[0] = tag;
    s.id.bytes[1] = static_cast<uint8_t>(i + 1);
    reg.strings.push_back(s);
  }
  return reg;
}

struct EngineTest : ::testing::Test {
  // The names of the strings the engine said it was rendering, in order.
  std::mutex namesLock;
  std::vector<std::string> names;
  static void recordName(void* value) {
    auto* test = static_cast<EngineTest*>(value);
    RenderStatus status = renderStatus(*test->engine);
    std::lock_guard guard(test->namesLock);
    if (!status.currentName.view().empty() &&
        (test->names.empty() || test->names.back() != status.currentName.view()))
      test->names.emplace_back(status.currentName.view());
  }
  std::vector<std::string> renderedNames() {
    std::lock_guard guard(namesLock);
    return names;
  }

  SynthPtr engine{createSynthEngine(recordName, this)};
  Soundboard board = plainBoard();

  void SetUp() override {
    ASSERT_TRUE(engine);
    if (renderStatus(*engine).failed) GTEST_SKIP() << "no OpenCL device";
    // Only the voices: no room, no noises, unit gains, unless a test asks.
    setReverb(*engine, false, 0);
    setMasterVolume(*engine, 0);
    while (!engine->noiseReady.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  void render(const std::vector<Register>& registers, double duration = kTestDuration) {
    requestRender(*engine, registers.data(), static_cast<int>(registers.size()), duration, board);
    flush(engine->renderQueue);
    flush(engine->secondStage);
  }

  // Blocks here go far faster than real time: a test that plays on after a note-off waits for the
  // damper's tail, or on a busy machine the undamped note would still sound under the next one.
  void awaitReleases() {
    while (engine->releaseJobsInFlight.load() > 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }

  // `frames` of the left channel, rendered in blocks of `block`.
  std::vector<float> play(int frames, int block = 256) {
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    for (int done = 0; done < frames; done += block) {
      int n = std::min(block, frames - done);
      renderBlock(*engine, left.data() + done, right.data() + done, n);
    }
    return left;
  }

  // The samples blob the key map holds for (keyboard, key), first entry.
  const SamplesBlob* mappedSamples(int keyboard, int key) {
    std::shared_lock guard(engine->engineLock);
    const auto& entries = engine->keyMap->keys[keyboard - 1][key];
    return entries.empty() ? nullptr : entries[0].samples;
  }
};

// A preview render made here, without the device: a decaying sine of `count` frames at 220 Hz,
// inverted on the right, on the plain board.
inline PreviewRender madePreviewRender(const InstrumentString& string, double duration, int32_t count) {
  PreviewRender render;
  render.string = string;
  render.duration = duration;
  render.soundboard = plainBoard();
  render.loudness = 60;
  render.samples.samples.reset(new float[2 * static_cast<size_t>(count)]);
  render.samples.count = count;
  for (int32_t i = 0; i < count; ++i) {
    float s = static_cast<float>(0.3 * std::exp(-i / 4000.0) * std::sin(2 * std::numbers::pi * 220 * i / 44100));
    render.samples.left()[i] = s;
    render.samples.right()[i] = -s;
  }
  return render;
}

inline float peak(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
  float p = 0;
  for (size_t i = from; i < std::min(to, x.size()); ++i) p = std::max(p, std::fabs(x[i]));
  return p;
}

inline size_t firstSound(const std::vector<float>& x, size_t from = 0) {
  for (size_t i = from; i < x.size(); ++i)
    if (x[i] != 0) return i;
  return x.size();
}

}  // namespace rellisk
