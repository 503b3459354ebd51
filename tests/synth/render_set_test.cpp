// The render service's bookkeeping: which strings a request renders and in what order, when a cached
// render still fits, the memory estimate, the cache's references, the status texts and the job queue.

#include "synth/render_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "synth/job_queue.h"
#include "synth/release.h"
#include "synth/render_status.h"
#include "test_support/strings.h"

namespace rellisk {
namespace {

InstrumentString tagged(uint8_t tag, double frequency) {
  InstrumentString s = plainString(frequency);
  s.id.bytes[0] = tag;
  return s;
}

std::vector<uint8_t> tags(const RenderSet& set) {
  std::vector<uint8_t> out;
  for (const RenderItem& item : set.items) out.push_back(item.string->id.bytes[0]);
  return out;
}

TEST(RenderSet, SoundingStringsFirstAndOnlyRegistersOnAKeyboard) {
  Register a;
  a.keyboardA4 = 440;
  a.strings = {tagged(1, 440), tagged(2, 440), tagged(3, 220), tagged(4, 0)};
  a.strings[0].isActive = false;  // the second string on A4 sounds; the first waits for the second pass
  a.strings[3].length = 0;        // not renderable
  Register silent = a;
  silent.keyboards = {false, false, false};
  for (auto& s : silent.strings) s.id.bytes[1] = 9;
  Register b;
  b.keyboardA4 = 440;
  b.keyboards = {false, false, true};
  b.strings = {tagged(5, 880), tagged(6, 0)};  // a string without a key never sounds but is rendered

  std::vector<Register> registers{a, silent, b};  // the set points into the request's registers
  RenderSet set = buildRenderSet(registers);
  EXPECT_EQ(tags(set), (std::vector<uint8_t>{2, 3, 5, 1, 6}));
  EXPECT_TRUE(set.items[0].sounding);
  EXPECT_FALSE(set.items[3].sounding);
  EXPECT_EQ(set.ids.size(), 10u);  // every string of the request, rendered or not
  EXPECT_TRUE(containsId(set.ids, silent.strings[0].id));
  // Each item carries its register's ramps with the string's own seed when late partials scatter.
  Register scattering = a;
  scattering.rampScatter = 0.5;
  std::vector<Register> scatteringRegisters{scattering};
  RenderSet seeded = buildRenderSet(scatteringRegisters);
  EXPECT_NE(seeded.items[0].ramp.rampSeed, seeded.items[1].ramp.rampSeed);
}

TEST(RenderSet, MemoryEstimateCountsNotesAndPluckNoises) {
  Register reg;
  reg.keyboardA4 = 440;
  reg.strings = {tagged(1, 440), tagged(2, 220)};
  reg.strings[0].attackRampMin = 0;
  reg.strings[0].attackRampMax = 50;    // under 0.1 ms: the smallest pluck noise
  reg.strings[1].attackRampMax = 5e6;   // past the cap of 4
  std::vector<Register> registers{reg};
  RenderSet set = buildRenderSet(registers);
  uint64_t note = 22050;                // 0.5 s
  EXPECT_EQ(renderMemoryEstimate(set, 0.5), 4 * (2 * (2 * note) + 4 * (1232 + 7 * 7056)));
}

struct CurrencyCase {
  const char* change;
  void (*apply)(InstrumentString&, RampSettings&, double&, Soundboard&);
  bool current;
};

TEST(RenderSet, CachedRenderIsCurrentOnlyForTheSameInputs) {
  const CurrencyCase cases[] = {
      {"nothing", [](InstrumentString&, RampSettings&, double&, Soundboard&) {}, true},
      {"name", [](InstrumentString& s, RampSettings&, double&, Soundboard&) { s.name = "renamed"; }, true},
      {"offset", [](InstrumentString& s, RampSettings&, double&, Soundboard&) { s.offset = 12; }, true},
      {"active", [](InstrumentString& s, RampSettings&, double&, Soundboard&) { s.isActive = false; }, true},
      {"force", [](InstrumentString& s, RampSettings&, double&, Soundboard&) { s.force = 1.5; }, false},
      {"id", [](InstrumentString& s, RampSettings&, double&, Soundboard&) { s.id.bytes[5] = 1; }, false},
      {"duration", [](InstrumentString&, RampSettings&, double& d, Soundboard&) { d = 0.6; }, false},
      {"seed", [](InstrumentString&, RampSettings& r, double&, Soundboard&) { r.rampSeed = 7; }, false},
      {"board level", [](InstrumentString&, RampSettings&, double&, Soundboard& b) { b.left[3] = 1; }, false},
      {"board resonance",
       [](InstrumentString&, RampSettings&, double&, Soundboard& b) { b.resonances[0].gain = 2; }, false},
      {"not a number",
       [](InstrumentString& s, RampSettings&, double&, Soundboard&) {
         s.tension = std::numeric_limits<double>::quiet_NaN();
       },
       false},
  };
  Soundboard board;
  board.levelCount = 8;
  board.resonanceCount = 1;
  board.resonances[0] = {100, 20, 3};
  for (const CurrencyCase& c : cases) {
    StringCache cache;
    InstrumentString s = tagged(1, 440);
    RampSettings ramp{1, 0.05, 0, 6000, 0};
    double duration = 0.5;
    SoundboardBlob* blob = makeShared<Soundboard>(board);
    StereoBuffer buffer{std::make_unique<float[]>(2), 1};
    storeCached(cache, s, duration, ramp, blob, makeSamplesBlob(std::move(buffer)));
    Soundboard changedBoard = board;
    c.apply(s, ramp, duration, changedBoard);
    EXPECT_EQ(isCurrent(findCached(cache, s.id), s, ramp, duration, changedBoard), c.current) << c.change;
    dropReference(blob);
  }
}

TEST(RenderSet, CacheHoldsOneReferencePerEntryAndEvictsStringsNoLongerThere) {
  SoundboardBlob* board = makeShared<Soundboard>();
  SamplesBlob* first = makeSamplesBlob(StereoBuffer{std::make_unique<float[]>(2), 1});
  SamplesBlob* second = makeSamplesBlob(StereoBuffer{std::make_unique<float[]>(2), 1});
  addReference(first);
  addReference(second);
  {
    StringCache cache;
    InstrumentString a = tagged(1, 440), b = tagged(2, 220);
    storeCached(cache, a, 1, {}, board, first);
    addReference(first);  // stored again with the same samples, as an unchanged string is
    storeCached(cache, a, 1, {}, board, first);
    storeCached(cache, b, 1, {}, board, second);
    EXPECT_EQ(cache.entries.size(), 2u);
    EXPECT_EQ(referenceCount(first), 2);
    EXPECT_EQ(referenceCount(board), 3);
    evictCached(cache, {b.id});
    EXPECT_EQ(referenceCount(first), 1);
    EXPECT_EQ(findCached(cache, a.id), nullptr);
    EXPECT_NE(findCached(cache, b.id), nullptr);
  }
  EXPECT_EQ(referenceCount(second), 1);
  EXPECT_EQ(referenceCount(board), 1);
  dropReference(first);
  dropReference(second);
  dropReference(board);
}

TEST(Samples, ARenderWithANonFiniteSampleMakesNoBlob) {
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    StereoBuffer buffer{std::make_unique<float[]>(8), 4};
    buffer.right()[3] = bad;
    EXPECT_EQ(makeSamplesBlob(std::move(buffer)), nullptr);
  }
  StereoBuffer good{std::make_unique<float[]>(8), 4};
  SamplesBlob* blob = makeSamplesBlob(std::move(good), 2, 3);
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(blob->value.count(), 4);
  EXPECT_EQ(blob->value.right(), blob->value.left() + 4);
  dropReference(blob);
}

TEST(ReleaseSettings, DampingInNepersAndContactAtTheDamperLevelPlusItsTerm) {
  ReleaseSettings s = releaseSettings(700, true, -20, 3);
  EXPECT_DOUBLE_EQ(s.peakDamping, 700 * std::log(10.0) / 20);
  EXPECT_TRUE(s.contactEnabled);
  EXPECT_DOUBLE_EQ(s.contactLevel, -17);
  EXPECT_DOUBLE_EQ(s.damperOffset, 2.0);
  EXPECT_DOUBLE_EQ(s.feltRamp, 0.1);
  EXPECT_FALSE(releaseSettings(700, false, -20, 3).contactEnabled);
}

TEST(RenderStatus, TextsAndStringStates) {
  RenderStatus status;
  status.currentName = "C4";
  status.remaining = 3;
  status.total = 5;
  EXPECT_EQ(renderStatusText(status), "Rendering C4: 3 of 5 strings left");
  status.remaining = 0;
  EXPECT_EQ(renderStatusText(status), "Ready: 5 strings");
  status.failed = true;
  EXPECT_EQ(renderStatusText(status), "Ready: 5 strings, some failed to render");

  RenderProgress progress;
  Uuid a, b, c;
  a.bytes[0] = 1, b.bytes[0] = 2, c.bytes[0] = 3;
  progress.pending = {a, b};
  progress.renderingId = a;
  progress.renderingNow = true;
  EXPECT_EQ(stringRenderState(progress, a), 2);
  EXPECT_EQ(stringRenderState(progress, b), 1);
  EXPECT_EQ(stringRenderState(progress, c), 0);
}

struct Log {
  std::mutex lock;
  std::vector<int> ran, cancelled;
};

struct Item {
  Log* log;
  int number;
  std::atomic<bool>* gate;  // the job waits for it, holding the worker
};

void logJob(void* owner, void* data, RenderContext*, bool cancelled) {
  auto* item = static_cast<Item*>(data);
  EXPECT_EQ(owner, item->log);
  while (item->gate && !item->gate->load()) std::this_thread::yield();
  std::lock_guard guard(item->log->lock);
  (cancelled ? item->log->cancelled : item->log->ran).push_back(item->number);
  delete item;
}

TEST(JobQueue, RunsInOrderAndStoppingCancelsWhatIsStillQueued) {
  Log log;
  {
    JobQueue queue;
    ASSERT_TRUE(queue.start(&log, ThreadPriority::normal, false));
    EXPECT_FALSE(queue.hasContext());
    for (int i = 0; i < 5; ++i) queue.post(logJob, new Item{&log, i, nullptr});
    while (queue.busy() || [&] { std::lock_guard g(log.lock); return log.ran.size() < 5; }()) std::this_thread::yield();
    EXPECT_EQ(log.ran, (std::vector<int>{0, 1, 2, 3, 4}));

    std::atomic<bool> gate{false};
    queue.post(logJob, new Item{&log, 10, &gate});
    while (!queue.busy()) std::this_thread::yield();
    queue.post(logJob, new Item{&log, 11, nullptr});
    queue.post(logJob, new Item{&log, 12, nullptr});
    std::thread opener([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      gate = true;
    });
    queue.stop();
    opener.join();
    queue.post(logJob, new Item{&log, 13, nullptr});  // a stopped queue cancels at once
  }
  EXPECT_EQ(log.ran, (std::vector<int>{0, 1, 2, 3, 4, 10}));
  EXPECT_EQ(log.cancelled, (std::vector<int>{11, 12, 13}));
}

TEST(JobQueue, UrgentJobsRunBeforeTheOthersEachKindInItsOrder) {
  Log log;
  JobQueue queue;
  ASSERT_TRUE(queue.start(&log, ThreadPriority::normal, false));
  std::atomic<bool> gate{false};
  queue.post(logJob, new Item{&log, 10, &gate});
  while (!queue.busy()) std::this_thread::yield();
  for (auto [id, urgent] : {std::pair{1, false}, {2, false}, {3, true}, {4, true}, {5, false}})
    queue.post(logJob, new Item{&log, id, nullptr}, urgent);
  gate = true;
  while (queue.busy() || [&] { std::lock_guard g(log.lock); return log.ran.size() < 6; }()) std::this_thread::yield();
  EXPECT_EQ(log.ran, (std::vector<int>{10, 3, 4, 1, 2, 5}));
}

}  // namespace
}  // namespace rellisk
