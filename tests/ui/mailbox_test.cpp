#include "ui/mailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace rellisk {
namespace {

// A result that counts how many of its kind are alive, and a window that counts its wake-ups.
struct Result {
  static inline std::atomic<int> alive = 0;  // made and freed on several threads
  int value;
  explicit Result(int v) : value(v) { ++alive; }
  ~Result() { --alive; }
};

struct Window {
  bool open = true;
  int wakes = 0;
};

bool wake(void* user) {
  auto* window = static_cast<Window*>(user);
  if (!window->open) return false;
  ++window->wakes;
  return true;
}

TEST(Mailbox, ResultsArriveInOrderWithAWakeUpEach) {
  Window window;
  {
    Mailbox<Result> box(wake, &window);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(box.post(std::make_unique<Result>(i)));
    EXPECT_EQ(window.wakes, 3);
    for (int i = 0; i < 3; ++i) {
      std::unique_ptr<Result> taken = box.take();
      ASSERT_TRUE(taken);
      EXPECT_EQ(taken->value, i);
    }
    EXPECT_FALSE(box.take());
  }
  EXPECT_EQ(Result::alive, 0);
}

// A result for a window that is closing or gone is freed, not leaked: whether it waits as the window
// closes, is posted after it closed, or finds no window to wake.
TEST(Mailbox, AResultForAClosingWindowIsFreed) {
  Window window;
  Mailbox<Result> box(wake, &window);
  ASSERT_TRUE(box.post(std::make_unique<Result>(1)));
  EXPECT_EQ(Result::alive, 1);
  box.close();
  EXPECT_EQ(Result::alive, 0) << "what waited is freed as the window closes";
  EXPECT_FALSE(box.post(std::make_unique<Result>(2)));
  EXPECT_EQ(Result::alive, 0) << "a post after closing is freed";
  EXPECT_FALSE(box.take());

  Window gone;
  gone.open = false;
  Mailbox<Result> orphan(wake, &gone);
  EXPECT_FALSE(orphan.post(std::make_unique<Result>(3)));
  EXPECT_EQ(Result::alive, 0) << "a post that wakes no window is freed";
}

// Workers post while the window thread takes and then closes: every result is taken or freed.
TEST(Mailbox, WorkersRacingTheCloseLoseNothing) {
  Window window;
  Mailbox<Result> box(wake, &window);
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&box] {
      for (int i = 0; i < 500; ++i) box.post(std::make_unique<Result>(i));
    });
  int taken = 0;
  while (taken < 200)
    if (box.take()) ++taken;
  box.close();
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(Result::alive, 0);
}

}  // namespace
}  // namespace rellisk
