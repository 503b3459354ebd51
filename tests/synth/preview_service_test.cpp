// The preview service on the real OpenCL device: results come back in the order asked, a level
// result carries the render at its levelled force, a known loudness is used instead of a first
// render, and a service destroyed with requests queued delivers none of them.

#include "synth/preview_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "synth/opencl_device.h"
#include "test_support/strings.h"

namespace rellisk {
namespace {

// Collects what the worker delivers.
struct Inbox {
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<PreviewResult> results;
  std::function<void()> onDeliver;  // runs on the worker before the result is stored

  static void deliver(void* value, PreviewResult result) {
    auto* inbox = static_cast<Inbox*>(value);
    if (inbox->onDeliver) inbox->onDeliver();
    std::lock_guard<std::mutex> guard(inbox->lock);
    inbox->results.push_back(std::move(result));
    inbox->arrived.notify_all();
  }
  // Waits until `count` results are in; false after a minute without them.
  bool waitFor(size_t count) {
    std::unique_lock<std::mutex> guard(lock);
    return arrived.wait_for(guard, std::chrono::minutes(1), [&] { return results.size() >= count; });
  }
};

class Preview : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ensureOpenCL(nullptr));
    for (const auto& path : listFiles(programFolder() / "soundboards", "*.soundboard")) {
      if (auto read = readSoundboard(path, nullptr)) board = *read;
    }
    ASSERT_GT(board.levelCount, 0);
  }
  PreviewRequest request(const InstrumentString& string, bool level, double duration = 0.5) const {
    PreviewRequest r;
    r.level = level;
    r.string = string;
    r.duration = duration;
    r.soundboard = board;
    return r;
  }
  static InstrumentString stringWithId(uint8_t id, double frequency) {
    InstrumentString s = tunedString(frequency, 600 * 220 / frequency, 0.35, kIron, 80, 1);
    s.id.bytes[0] = id;
    return s;
  }
  Soundboard board;
};

TEST_F(Preview, ResultsArriveInTheOrderAsked) {
  Inbox inbox;
  PreviewService* service = createPreviewService(&Inbox::deliver, &inbox);
  ASSERT_NE(service, nullptr);
  InstrumentString a = stringWithId(1, 220), b = stringWithId(2, 440), c = stringWithId(3, 110);
  ASSERT_TRUE(postPreviewRequest(service, request(a, false)));
  ASSERT_TRUE(postPreviewRequest(service, request(b, true)));
  ASSERT_TRUE(postPreviewRequest(service, request(c, false)));
  ASSERT_TRUE(postPreviewRequest(service, request(a, true, 0)));  // nothing to render
  ASSERT_TRUE(inbox.waitFor(4));
  destroyPreviewService(service);

  const std::vector<PreviewResult>& results = inbox.results;
  ASSERT_EQ(results.size(), 4u);
  EXPECT_FALSE(results[0].level);
  ASSERT_TRUE(results[0].render);
  EXPECT_EQ(results[0].render->value.string.id, a.id);
  EXPECT_EQ(results[0].render->value.string.force, a.force);
  EXPECT_EQ(results[0].render->value.samples.count, 22050);
  EXPECT_EQ(results[0].render->value.loudness,
            noteLoudness(results[0].render->value.samples.left(), results[0].render->value.samples.right(), 22050));

  ASSERT_TRUE(results[1].level);
  ASSERT_TRUE(results[1].render);
  EXPECT_EQ(results[1].render->value.string.id, b.id);
  EXPECT_EQ(results[1].render->value.string.force, results[1].force);  // the render is at the levelled force
  EXPECT_NE(results[1].force, b.force);
  EXPECT_NEAR(results[1].render->value.loudness, kLoudnessTarget, kLoudnessTolerance);

  ASSERT_TRUE(results[2].render);
  EXPECT_EQ(results[2].render->value.string.id, c.id);
  EXPECT_TRUE(results[3].level);
  EXPECT_FALSE(results[3].render);
}

TEST_F(Preview, AKnownLoudnessTakesThePlaceOfTheFirstRender) {
  Inbox inbox;
  PreviewService* service = createPreviewService(&Inbox::deliver, &inbox);
  ASSERT_NE(service, nullptr);
  InstrumentString s = stringWithId(4, 330);
  s.force = 0.5;
  ASSERT_TRUE(postPreviewRequest(service, request(s, false)));
  ASSERT_TRUE(inbox.waitFor(1));
  double measured = inbox.results[0].render->value.loudness;
  ASSERT_GT(std::fabs(measured - kLoudnessTarget), 1);  // the string is not level at its own force

  // Told that the string is at the target already, the search's one render at the same force is the
  // last: had the service measured first, it would have moved the force.
  PreviewRequest told = request(s, true);
  told.loudnessKnown = true;
  told.loudness = kLoudnessTarget;
  ASSERT_TRUE(postPreviewRequest(service, told));
  ASSERT_TRUE(inbox.waitFor(2));
  destroyPreviewService(service);
  const PreviewResult& result = inbox.results[1];
  EXPECT_EQ(result.force, s.force);
  ASSERT_TRUE(result.render);
  EXPECT_EQ(result.render->value.loudness, measured);
}

TEST_F(Preview, DestroyingWithRequestsQueuedDeliversNoneOfThem) {
  Inbox inbox;
  std::mutex gateLock;
  std::condition_variable gate;
  bool delivering = false, destroying = false;
  // The first result holds the worker until destruction has begun, with the rest still queued.
  inbox.onDeliver = [&] {
    std::unique_lock<std::mutex> guard(gateLock);
    delivering = true;
    gate.notify_all();
    gate.wait(guard, [&] { return destroying; });
    guard.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // for the stop to be set
  };
  PreviewService* service = createPreviewService(&Inbox::deliver, &inbox);
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(postPreviewRequest(service, request(stringWithId(1, 220), false)));
  {
    std::unique_lock<std::mutex> guard(gateLock);
    gate.wait(guard, [&] { return delivering; });
  }
  for (uint8_t id = 2; id <= 4; ++id) ASSERT_TRUE(postPreviewRequest(service, request(stringWithId(id, 220), id % 2)));
  {
    std::lock_guard<std::mutex> guard(gateLock);
    destroying = true;
  }
  gate.notify_all();
  destroyPreviewService(service);
  ASSERT_EQ(inbox.results.size(), 1u);  // the one in hand
  ASSERT_TRUE(inbox.results[0].render);
  EXPECT_EQ(inbox.results[0].render->value.string.id, stringWithId(1, 220).id);
}

}  // namespace
}  // namespace rellisk
