#pragma once
// Results from worker threads to the window thread, by type. A worker posts a std::unique_ptr<T>:
// the mailbox keeps it and wakes the window (on Windows a posted application message that carries
// nothing); the window thread then takes what waits. Once the window closes the mailbox, what waits
// is freed and later posts are refused and freed, so a result never outlives its window unowned.
//
// Threads: post from any thread; take and close on the window thread.

#include <deque>
#include <memory>
#include <mutex>

namespace rellisk {

template <class T>
class Mailbox {
 public:
  // Tells the window that something waits; false when it cannot be told (no window).
  using Wake = bool (*)(void* user);

  Mailbox(Wake wake, void* user) : wake_(wake), user_(user) {}
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  // False, with `item` freed, when the mailbox is closed or the window cannot be woken.
  bool post(std::unique_ptr<T> item) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Woken under the lock: a take that the wake-up brings on waits until the item is in.
    if (closed_ || !item || !wake_ || !wake_(user_)) return false;
    items_.push_back(std::move(item));
    return true;
  }

  // The oldest result, or null when none waits.
  std::unique_ptr<T> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (items_.empty()) return nullptr;
    std::unique_ptr<T> item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

  void close() {
    std::deque<std::unique_ptr<T>> left;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      left.swap(items_);
    }
  }

 private:
  Wake wake_;
  void* user_;
  std::mutex mutex_;
  std::deque<std::unique_ptr<T>> items_;
  bool closed_ = false;
};

}  // namespace rellisk
