// The worker pool hands out every part of a run exactly once, run after run, whether its helpers are
// spinning for the next run or asleep, and joins them when destroyed.

#include "synth/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace rellisk {
namespace {

TEST(WorkerPool, EveryPartOfEveryRunRunsOnce) {
  for (int helpers : {0, 1, 3, 7}) {
    WorkerPool pool(helpers);
    EXPECT_EQ(pool.threads(), helpers + 1);
    // Runs of few and of many parts back to back, with gaps long enough for the helpers to sleep:
    // a helper late for a run must not take a part of the next, nor leave one untaken.
    for (int round = 0; round < 400; ++round) {
      const int parts = round % 7 == 0 ? 0 : 1 + (round * 13) % 40;
      std::vector<std::atomic<int>> ran(static_cast<size_t>(parts));
      pool.run(parts, [&](int part) { ran[static_cast<size_t>(part)]++; });
      for (int part = 0; part < parts; ++part) ASSERT_EQ(ran[static_cast<size_t>(part)], 1) << helpers << " " << round;
      if (round % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

// A run of many parts followed at once by one of fewer: a helper that read the end of the first run
// just as the next began must not run the next run's work with the first run's part numbers.
TEST(WorkerPool, NoPartRunsUnderTheNumberOfAnotherRun) {
  WorkerPool pool(3);
  std::atomic<int> outside{0};
  for (int round = 0; round < 20000; ++round) {
    const int parts = round % 2 ? 2 : 16;
    pool.run(parts, [&](int part) { outside += part < 0 || part >= parts; });
  }
  EXPECT_EQ(outside, 0);
}

TEST(WorkerPool, HelpersTakePartsWhileTheCallerWaitsOnOne) {
  WorkerPool pool(2);
  // A part the caller takes waits there until the other two ran elsewhere (spinning helpers may
  // also take all three first).
  std::atomic<int> elsewhere{0};
  const std::thread::id caller = std::this_thread::get_id();
  pool.run(3, [&](int) {
    if (std::this_thread::get_id() != caller) {
      elsewhere++;
      return;
    }
    while (elsewhere < 2) std::this_thread::yield();
  });
  EXPECT_GE(elsewhere, 2);
}

}  // namespace
}  // namespace rellisk
