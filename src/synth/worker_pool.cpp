#include "synth/worker_pool.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "platform/processors.h"

namespace rellisk {

namespace {

constexpr uint64_t kPartMask = 0xffffffff;
uint64_t runOf(uint64_t ticket) { return ticket >> 32; }

// How long a helper spins for the next run before it sleeps: the runs of one task follow each other
// within microseconds, and a sleeping helper takes tens of them to wake.
constexpr std::chrono::microseconds kSpin{100};

// A pause in a spin that lets the processor's other thread run.
inline void relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

WorkerPool::WorkerPool(int helpers) {
  try {
    helpers_.reserve(static_cast<size_t>(std::max(helpers, 0)));
    for (int i = 0; i < helpers; ++i) helpers_.emplace_back([this] { help(); });
  } catch (const std::exception&) {
    // Fewer helpers than asked for: the caller runs what they would have.
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void WorkerPool::run(int parts, Call call, void* context) {
  if (parts <= 0) return;
  if (helpers_.empty()) {
    for (int i = 0; i < parts; ++i) call(context, i);
    return;
  }
  // The last run closed first, so that no late claim of it can succeed once its fields change.
  const uint64_t last = runOf(ticket_.load(std::memory_order_relaxed));
  ticket_.store(last << 32 | kPartMask);
  call_.store(call, std::memory_order_release);
  context_.store(context, std::memory_order_release);
  parts_.store(parts, std::memory_order_release);
  finished_.store(0, std::memory_order_relaxed);
  const uint64_t ticket = (last + 1) << 32;
  ticket_.store(ticket);  // publishes the run's fields to whoever loads it
  if (sleepers_.load() > 0) {
    std::lock_guard<std::mutex> hold(lock_);
    wake_.notify_all();
  }
  claimParts(ticket);
  for (int spins = 0; finished_.load(std::memory_order_acquire) < parts; ++spins) {
    if (spins < 1000) {
      relax();
    } else {
      std::this_thread::yield();  // a helper was preempted in its part
    }
  }
}

void WorkerPool::claimParts(uint64_t ticket) {
  uint64_t now = ticket_.load(std::memory_order_acquire);
  while (runOf(now) == runOf(ticket)) {
    // Read before the claim. Fields of a later run are stored after this run was closed, so that
    // seeing any of them (acquired) makes the claim fail; a claim that succeeds used this run's own.
    const Call call = call_.load(std::memory_order_acquire);
    void* context = context_.load(std::memory_order_acquire);
    const uint64_t part = now & kPartMask;
    if (part >= static_cast<uint64_t>(parts_.load(std::memory_order_acquire))) return;
    if (ticket_.compare_exchange_weak(now, now + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
      call(context, static_cast<int>(part));
      finished_.fetch_add(1, std::memory_order_release);
      now = ticket_.load(std::memory_order_acquire);
    }
  }
}

void WorkerPool::help() {
  uint64_t seen = 0;  // the last run taken part in
  for (;;) {
    uint64_t ticket = ticket_.load(std::memory_order_acquire);
    const auto giveUp = std::chrono::steady_clock::now() + kSpin;
    for (int spins = 0; runOf(ticket) == seen && !stop_.load(std::memory_order_relaxed); ++spins) {
      if (spins % 64 == 63 && std::chrono::steady_clock::now() > giveUp) {
        std::unique_lock<std::mutex> hold(lock_);
        ++sleepers_;
        wake_.wait(hold, [&] { return stop_ || runOf(ticket_.load()) != seen; });
        --sleepers_;
      }
      relax();
      ticket = ticket_.load(std::memory_order_acquire);
    }
    if (stop_) return;
    seen = runOf(ticket);
    claimParts(ticket);
  }
}

int helpersFor(int most) { return std::clamp(availableProcessors() - 1, 0, most); }

}  // namespace rellisk
