#pragma once
// Waking a helper thread from the audio thread, so that the helper sleeps until there is work instead
// of polling: a short sleep lasts a whole 15.6 ms timer tick on Windows unless the timer resolution is
// raised, and a poll wakes an idle machine hundreds of times a second. An auto-reset event on Windows
// (wake_signal_win32.cpp), an unnamed semaphore elsewhere (wake_signal_posix.cpp; sem_post is
// async-signal-safe).

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#ifndef _WIN32
#include <semaphore.h>
#endif

#include "platform/platform.h"

namespace rellisk {

// Signals given while one is pending merge into it, as with an auto-reset event: the next wait returns
// once for them all, and a signal given after a wait has returned wakes the one after it.
class WakeSignal {
 public:
  WakeSignal() noexcept;
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  // False when the system could not make the signal.
  bool valid() const noexcept;

  // Any thread, the audio thread included: never allocates, locks or blocks, and makes no system call
  // while a signal is pending already.
  void signal() noexcept {
    if (!pending_.exchange(true, std::memory_order_acq_rel)) post();
  }
  // The one waiting thread: returns at a signal, at a stop or after `timeout`; true unless it timed out
  // (now and then a wait returns true for a signal that an earlier one had seen). Whatever the
  // signalling thread did before signal() is visible after a wait that returns true.
  bool wait(std::chrono::milliseconds timeout) noexcept {
    if (stopped()) return true;
    const bool posted = awaitPost(timeout);
    return pending_.exchange(false, std::memory_order_acq_rel) || posted;
  }

  // Any thread: a waiting thread returns, and every later wait returns at once.
  void stop() noexcept {
    stopped_.store(true);
    signal();
  }
  bool stopped() const noexcept { return stopped_.load(); }

 private:
  void post() noexcept;
  bool awaitPost(std::chrono::milliseconds timeout) noexcept;

  std::atomic<bool> pending_{false}, stopped_{false};
#ifdef _WIN32
  void* event_ = nullptr;
#else
  sem_t semaphore_;
  bool made_ = false;
#endif
};

// A helper thread that does its work each time it is signalled, and at the latest every
// kLongestSleep should a signal have been missed, until it is stopped. The work looks for itself
// whether there is anything to do.
class SignalledThread {
 public:
  static constexpr std::chrono::milliseconds kLongestSleep{100};

  SignalledThread() = default;
  SignalledThread(const SignalledThread&) = delete;
  SignalledThread& operator=(const SignalledThread&) = delete;
  ~SignalledThread() { stop(); }

  // Starts the thread, which runs `work` once at once. False when the signal or the thread cannot be
  // made. Any thread but the audio thread, once.
  template <class Work>
  bool start(ThreadPriority priority, Work work) {
    if (!wake_.valid()) return false;
    try {
      thread_ = std::thread([this, priority, work = std::move(work)]() mutable {
        setCurrentThreadPriority(priority);
        while (!wake_.stopped()) {
          work();
          wake_.wait(kLongestSleep);
        }
      });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }
  // Any thread, the audio thread included (see WakeSignal::signal).
  void signal() noexcept { wake_.signal(); }
  // Lets the work in hand finish, then joins the thread. Any thread but the audio thread and this one.
  void stop() {
    wake_.stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  WakeSignal wake_;
  std::thread thread_;
};

}  // namespace rellisk
