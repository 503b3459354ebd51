#include "platform/wake_signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace rellisk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long enough that a wait which returns before it was woken, not timed out.
constexpr auto kNever = 20s;

TEST(WakeSignal, ASignalGivenBeforeTheWaitIsKeptAndSignalsMerge) {
  WakeSignal wake;
  ASSERT_TRUE(wake.valid());
  EXPECT_FALSE(wake.wait(0ms));
  const auto start = Clock::now();
  EXPECT_FALSE(wake.wait(30ms));
  EXPECT_GE(Clock::now() - start, 15ms) << "an unsignalled wait lasts its timeout";
  for (int i = 0; i < 3; ++i) wake.signal();
  EXPECT_TRUE(wake.wait(kNever));
  EXPECT_FALSE(wake.wait(0ms)) << "three signals before a wait are one";
  wake.signal();
  EXPECT_TRUE(wake.wait(kNever)) << "a signal after a wait wakes the next";
}

// A waiting thread is woken by another's signal, and what that thread did before it is seen; the
// thread waits again for each later signal. Run under ThreadSanitizer too.
TEST(WakeSignal, WakesAThreadWaitingForIt) {
  WakeSignal wake;
  int value = 0;  // plain: the signal carries it
  std::atomic<int> seen{0};
  std::promise<void> waiting;
  std::thread waiter([&] {
    waiting.set_value();
    for (int round = 1; round <= 3; ++round) {
      while (!wake.wait(kNever)) {
      }
      EXPECT_EQ(value, round);
      seen.store(round);
    }
  });
  waiting.get_future().wait();
  for (int round = 1; round <= 3; ++round) {
    value = round;
    wake.signal();
    while (seen.load() != round) std::this_thread::sleep_for(1ms);
  }
  waiter.join();
}

TEST(WakeSignal, AStopWakesTheWaiterAndEveryWaitAfter) {
  WakeSignal wake;
  std::promise<void> waiting;
  std::thread waiter([&] {
    waiting.set_value();
    EXPECT_TRUE(wake.wait(kNever));
  });
  waiting.get_future().wait();
  std::this_thread::sleep_for(10ms);  // most likely inside its wait by now; either way it must return
  wake.stop();
  waiter.join();
  EXPECT_TRUE(wake.stopped());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(wake.wait(kNever));
}

// The thread works at its start and at each signal, not otherwise: three signals a round apart are
// three more turns, and an idle stretch adds at most the turns of its longest sleep. Stopping joins.
TEST(SignalledThread, WorksAtEachSignalAndStopsWhenTold) {
  SignalledThread thread;
  std::atomic<int> turns{0};
  ASSERT_TRUE(thread.start(ThreadPriority::normal, [&] { turns.fetch_add(1); }));
  while (turns.load() < 1) std::this_thread::sleep_for(1ms);
  for (int round = 2; round <= 4; ++round) {
    thread.signal();
    while (turns.load() < round) std::this_thread::sleep_for(1ms);
  }
  std::this_thread::sleep_for(SignalledThread::kLongestSleep / 2);
  EXPECT_LE(turns.load(), 5) << "an idle thread that still polls";
  thread.stop();
  const int stopped = turns.load();
  thread.signal();
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(turns.load(), stopped);
}

}  // namespace
}  // namespace rellisk
