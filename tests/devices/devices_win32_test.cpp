// The Windows backends against the real services (under Wine on the test machines): they start,
// report what they found and stop cleanly.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "devices/audio_output.h"
#include "devices/midi_input.h"

namespace rellisk {
namespace {

// Waits for `done` on the thread it concerns, with a deadline far beyond any normal start.
template <class Predicate>
bool eventually(Predicate done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string audioStatus(const AudioOutput* output) {
  char text[256];
  audioStatusText(output, text, sizeof text);
  return text;
}

// scripts/with-pulseaudio runs this with a server of its own and names its sink here.
TEST(WasapiOutput, PlaysOnTheDefaultDevice) {
  const char* sink = std::getenv("RELLISK_PULSE_SINK");
  if (!sink || !*sink) GTEST_SKIP() << "no sound server of the test's own";
  std::atomic<uint64_t> frames{0};
  AudioOutput* output = startAudioOutput(
      wasapiAudioBackend(),
      [](void* value, float* left, float* right, uint32_t n) noexcept {
        auto& count = *static_cast<std::atomic<uint64_t>*>(value);
        for (uint32_t i = 0; i < n; ++i) left[i] = right[i] = 0.1f * std::sin(0.0627f * float(count + i));
        count += n;
      },
      &frames);
  ASSERT_NE(output, nullptr);
  // A tenth of a second of sound has gone to the device.
  EXPECT_TRUE(eventually([&] { return frames.load() >= 4410; })) << audioStatus(output);
  std::string status = audioStatus(output);
  EXPECT_EQ(status.rfind("PulseAudio, ", 0), 0u) << status;
  EXPECT_EQ(status.substr(status.size() - 7), " frames") << status;
  stopAudioOutput(output);
}

TEST(WinmmInput, ReportsNoInputsAndStops) {
  struct Seen {
    std::mutex lock;
    std::condition_variable changed;
    int inputsChanged = 0;
  } seen;
  MidiCallbacks callbacks;
  callbacks.context = &seen;
  callbacks.inputsChanged = [](void* context) {
    auto& s = *static_cast<Seen*>(context);
    std::lock_guard lock(s.lock);
    ++s.inputsChanged;
    s.changed.notify_all();
  };
  MidiInput* input = startMidiInput(winmmMidiBackend(), callbacks);
  ASSERT_NE(input, nullptr);
  {
    std::unique_lock lock(seen.lock);
    ASSERT_TRUE(seen.changed.wait_for(lock, std::chrono::seconds(30), [&] { return seen.inputsChanged > 0; }));
  }
  char text[256];
  midiStatusText(input, text, sizeof text);
  EXPECT_STREQ(text, "No MIDI inputs");
  MidiName names[kMaxMidiInputs];
  bool release[kMaxMidiInputs];
  EXPECT_EQ(openMidiInputs(input, names, release, kMaxMidiInputs), 0);
  stopMidiInput(input);
}

}  // namespace
}  // namespace rellisk

#endif
