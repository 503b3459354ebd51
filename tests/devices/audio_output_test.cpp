#include "devices/audio_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "fake_audio.h"

namespace rellisk::test {
namespace {

using Log = std::vector<std::string>;

std::string statusOf(const AudioOutput* output) {
  char text[256];
  audioStatusText(output, text, sizeof text);
  return text;
}

// The status once it has left `from`, waiting for the output thread (which has nothing else to do).
std::string statusAfter(const AudioOutput* output, const std::string& from) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string status = statusOf(output);
  while (status == from && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    status = statusOf(output);
  }
  return status;
}

struct SessionCase {
  const char* name;
  void (*setup)(FakeAudio& fake);
  Log log;  // up to the wait past the script
};

const FakeEndpoint kSpeakers{"Speakers", 441};

const SessionCase kSessionCases[] = {
    {"no device, then one appears",
     [](FakeAudio& f) {
       f.script[0] = [](FakeAudio& g) { g.endpoint = kSpeakers; };
       f.waits = 2;
     },
     {"No audio output device; wait 200", "Speakers, 441 frames; wait 500", "callback 441",
      "Speakers, 441 frames; wait 500"}},
    {"initialising fails, then the device opens",
     [](FakeAudio& f) {
       f.endpoint = FakeEndpoint{"Speakers", 441, 0x88890004u};
       f.script[1] = [](FakeAudio& g) { g.endpoint->openCode = 0; };
       f.waits = 2;
     },
     {"Audio output failed (0x88890004); wait 1000", "Audio output failed (0x88890004); wait 200",
      "Speakers, 441 frames; wait 500"}},
    {"starting fails with a small code",
     [](FakeAudio& f) {
       f.endpoint = FakeEndpoint{"Speakers", 441, 0, 1};
       f.waits = 1;
     },
     {"Audio output failed (0x00000001); wait 1000", "Audio output failed (0x00000001); wait 200"}},
    {"a device without a name",
     [](FakeAudio& f) { f.endpoint = FakeEndpoint{"", 480}; },
     {"Audio device, 480 frames; wait 500"}},
    {"a default-device change reopens on the new device",
     [](FakeAudio& f) {
       f.endpoint = kSpeakers;
       f.script[1] = [](FakeAudio& g) {
         g.endpoint = FakeEndpoint{"Headphones", 512};
         g.deviceChanged = true;
       };
       f.waits = 3;
     },
     {"Speakers, 441 frames; wait 500", "callback 441", "Speakers, 441 frames; wait 500", "stop stream",
      "Speakers, 441 frames; wait 200", "Headphones, 512 frames; wait 500"}},
    {"a full buffer calls nothing",
     [](FakeAudio& f) {
       f.endpoint = kSpeakers;
       f.padding = 441;
       f.waits = 2;
     },
     {"Speakers, 441 frames; wait 500", "Speakers, 441 frames; wait 500", "Speakers, 441 frames; wait 500"}},
    {"more padding than buffer calls nothing",
     [](FakeAudio& f) {
       f.endpoint = kSpeakers;
       f.padding = 1000;
       f.waits = 1;
     },
     {"Speakers, 441 frames; wait 500", "Speakers, 441 frames; wait 500"}},
    {"the callback gets exactly the free space",
     [](FakeAudio& f) {
       f.endpoint = kSpeakers;
       f.paddings = {300, 440};
       f.padding = 441;
       f.waits = 2;
     },
     {"Speakers, 441 frames; wait 500", "callback 141", "Speakers, 441 frames; wait 500", "callback 1",
      "Speakers, 441 frames; wait 500"}},
    {"a hand-over is at most 8192 frames",
     [](FakeAudio& f) {
       f.endpoint = FakeEndpoint{"Speakers", 20000};
       f.waits = 1;
     },
     {"Speakers, 20000 frames; wait 500", "callback 8192", "Speakers, 20000 frames; wait 500"}},
    {"a failed padding query reopens the device",
     [](FakeAudio& f) {
       f.endpoint = kSpeakers;
       f.paddingCode = 0x88890004u;
       f.waits = 1;
     },
     {"Speakers, 441 frames; wait 500", "stop stream", "Speakers, 441 frames; wait 200"}},
    {"a refused buffer reopens the device",
     [](FakeAudio& f) {
       f.endpoint = kSpeakers;
       f.getBufferCode = 0x88890006u;
       f.waits = 1;
     },
     {"Speakers, 441 frames; wait 500", "stop stream", "Speakers, 441 frames; wait 200"}},
};

TEST(AudioOutput, SessionsReportEachOutcomeAndRetry) {
  for (const SessionCase& c : kSessionCases) {
    SCOPED_TRACE(c.name);
    FakeAudio fake;
    c.setup(fake);
    AudioOutput* output = fake.start();
    ASSERT_NE(output, nullptr);
    fake.waitUntilDone();
    EXPECT_EQ(fake.log(), c.log);
    stopAudioOutput(output);
    // Every stream opened was closed; one still playing was stopped first.
    EXPECT_EQ(fake.streamsOpen(), 0);
    Log log = fake.log();
    if (c.log.back().find("frames; wait 500") != std::string::npos) {
      EXPECT_EQ(log.back(), "stop stream");
    }
  }
}

TEST(AudioOutput, StatusWithoutServiceOrObject) {
  EXPECT_EQ(statusOf(nullptr), "No audio");
  FakeAudio fake;
  fake.serviceAvailable = false;
  AudioOutput* output = fake.start();
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(statusAfter(output, "Starting audio"), "Windows audio is not available");
  stopAudioOutput(output);
  EXPECT_TRUE(fake.log().empty());

  char small[5];
  audioStatusText(nullptr, small, sizeof small);
  EXPECT_STREQ(small, "No a");
}

TEST(AudioOutput, NullBackendHasNoDeviceAndStops) {
  AudioOutput* output = startAudioOutput(
      nullAudioBackend(), [](void*, float*, float*, uint32_t) noexcept { std::abort(); }, nullptr);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(statusAfter(output, "Starting audio"), "No audio output device");
  stopAudioOutput(output);
}

// The dither as given: a 32-bit xorshift from 0x9E3779B9, left then right, carried across hand-overs.
std::vector<double> ditherSequence(size_t count) {
  std::vector<double> values;
  uint32_t u = 0x9E3779B9u;
  for (size_t i = 0; i < count; ++i) {
    u ^= u << 13;
    u ^= u >> 17;
    u ^= u << 5;
    values.push_back((u * std::ldexp(1.0, -31) - 1.0) * std::ldexp(1.0, -15));
  }
  return values;
}

TEST(AudioOutput, FramesAreDitheredInterleavedAndFinite) {
  FakeAudio fake;
  fake.endpoint = kSpeakers;
  fake.paddings = {438, 436, 439};  // hand-overs of 3, 5 and 2 frames
  fake.padding = 441;
  fake.waits = 4;
  int call = 0;
  const float inf = std::numeric_limits<float>::infinity();
  fake.fill = [&](float* left, float* right, uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i) {
      left[i] = call == 0 ? 0.0f : call == 1 ? 0.25f : std::numeric_limits<float>::quiet_NaN();
      right[i] = call == 0 ? 0.0f : call == 1 ? -0.25f : -inf;
    }
    ++call;
  };
  AudioOutput* output = fake.start();
  ASSERT_NE(output, nullptr);
  fake.waitUntilDone();
  stopAudioOutput(output);

  std::vector<float> played = fake.played();
  ASSERT_EQ(played.size(), 20u);
  std::vector<double> dither = ditherSequence(20);
  for (size_t i = 0; i < played.size(); ++i) {
    SCOPED_TRACE(i);
    size_t frame = i / 2;
    double signal = frame >= 3 && frame < 8 ? (i % 2 ? -0.25 : 0.25) : 0.0;  // NaN and infinity go out silent
    EXPECT_NEAR(played[i], signal + dither[i], 1e-7);
    EXPECT_NE(dither[i], 0.0);
    EXPECT_LE(std::abs(dither[i]), std::ldexp(1.0, -15));
  }
  // Silence still reaches the device as the dither, to the float's precision.
  for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(played[i], dither[i], 1e-12);
}

}  // namespace
}  // namespace rellisk::test
