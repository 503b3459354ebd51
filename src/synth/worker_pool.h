#pragma once
// A few helper threads that their owner lends to work it splits into parts: `run` hands the parts
// out to the helpers and to the calling thread alike, and returns once every part has run. Which
// thread runs a part is left to chance, so a part writes only results of its own, and the caller
// combines them in a fixed order afterwards: the result is then the same with or without a pool.
//
// The owner makes the pool for a run of work and destroys it after (the destructor joins the
// helpers), so that no helper outlives its owner or is ended by a static or thread-local destructor.
// Between runs the helpers spin a short while, since the parts of one task follow each other closely,
// and then sleep until the next run.
//
// Threads: made, run and destroyed on one owner thread; the parts run on it and on the helpers.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace rellisk {

class WorkerPool {
 public:
  // Starts up to `helpers` threads (fewer when the system refuses more).
  explicit WorkerPool(int helpers);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  // The threads that run parts: the helpers and the caller.
  int threads() const { return static_cast<int>(helpers_.size()) + 1; }

  // Runs part(i) for i in [0, parts), each once. The parts must not throw.
  template <class Part>
  void run(int parts, Part&& part) {
    using Body = std::remove_reference_t<Part>;  // const for a const part, which is called as such
    run(parts, [](void* p, int i) { (*static_cast<Body*>(p))(i); }, const_cast<void*>(static_cast<const void*>(&part)));
  }

 private:
  using Call = void (*)(void* context, int part);
  void run(int parts, Call call, void* context);
  void help();
  // Runs parts of the run that `ticket` belongs to while any remain unclaimed.
  void claimParts(uint64_t ticket);

  // The run's number in the high half and the next part to claim in the low: a part is claimed by
  // advancing it. Before the next run's fields are written the last run is closed (its part set past
  // any count), so that a claim by a helper late for a run fails rather than take a part of the next.
  std::atomic<uint64_t> ticket_{0};
  std::atomic<Call> call_{nullptr};
  std::atomic<void*> context_{nullptr};
  std::atomic<int> parts_{0};
  std::atomic<int> finished_{0};  // parts of this run done
  std::atomic<int> sleepers_{0};
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<std::thread> helpers_;
};

// The helpers worth starting for work split across the processors this process may use: one fewer
// than they are (the caller is the last), at most `most`.
int helpersFor(int most);

}  // namespace rellisk
