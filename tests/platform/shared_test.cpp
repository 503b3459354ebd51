#include "platform/shared.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace rellisk {
namespace {

// Counts its own destructions, so a test sees every free and never a second one.
struct Counted {
  std::atomic<int>* destroyed;
  explicit Counted(std::atomic<int>* counter) : destroyed(counter) {}
  Counted(Counted&& other) noexcept : destroyed(other.destroyed) { other.destroyed = nullptr; }
  ~Counted() {
    if (destroyed) destroyed->fetch_add(1);
  }
};

TEST(SharedBuffer, TheLastReferenceFreesOnce) {
  std::atomic<int> destroyed{0};
  Shared<Counted>* buffer = makeShared<Counted>(&destroyed);
  ASSERT_NE(buffer, nullptr);
  addReference(buffer);
  EXPECT_EQ(referenceCount(buffer), 2);
  dropReference(buffer);
  EXPECT_EQ(destroyed.load(), 0);
  dropReference(buffer);
  EXPECT_EQ(destroyed.load(), 1);
  dropReference<Counted>(nullptr);  // null is allowed
}

TEST(SharedBuffer, ALastReferenceRetiredWaitsForTheFreeingThread) {
  std::atomic<int> destroyed{0};
  RetireList list;
  Shared<Counted>* kept = makeShared<Counted>(&destroyed);
  Shared<Counted>* last = makeShared<Counted>(&destroyed);
  addReference(kept);
  dropReference(kept, list);  // not the last: nothing retired
  dropReference(last, list);
  EXPECT_EQ(destroyed.load(), 0);
  EXPECT_FALSE(list.empty());
  EXPECT_EQ(list.freeAll(), 1u);
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_TRUE(list.empty());
  dropReference(kept);
  EXPECT_EQ(destroyed.load(), 2);
}

TEST(SharedBuffer, AConstructorOutOfMemoryGivesNoBuffer) {
  struct Hungry {
    Hungry() { throw std::bad_alloc(); }
  };
  EXPECT_EQ(makeShared<Hungry>(), nullptr);
}

// Several threads retire while another keeps freeing: every buffer is freed exactly once, and the list
// never refuses one, however many wait.
TEST(SharedBuffer, RetiringFromManyThreadsLosesAndRepeatsNothing) {
  constexpr int kThreads = 4;
  constexpr int kEach = 20000;
  std::atomic<int> destroyed{0};
  std::vector<std::vector<Shared<Counted>*>> made(kThreads);
  for (auto& buffers : made) {
    for (int i = 0; i < kEach; ++i) buffers.push_back(makeShared<Counted>(&destroyed));
  }
  RetireList list;
  std::atomic<bool> done{false};
  std::atomic<size_t> freed{0};
  std::thread freeing([&] {
    while (!done.load()) freed += list.freeAll();
  });
  std::vector<std::thread> retiring;
  for (auto& buffers : made) {
    retiring.emplace_back([&buffers, &list] {
      for (Shared<Counted>* buffer : buffers) dropReference(buffer, list);
    });
  }
  for (std::thread& thread : retiring) thread.join();
  done = true;
  freeing.join();
  freed += list.freeAll();
  EXPECT_EQ(freed.load(), size_t{kThreads} * kEach);
  EXPECT_EQ(destroyed.load(), kThreads * kEach);
}

}  // namespace
}  // namespace rellisk
