#pragma once
// Waiting for an engine's worker queues, for tests and benchmarks.

#include <atomic>
#include <chrono>
#include <thread>

#include "synth/job_queue.h"

namespace rellisk {

inline void runFlag(void*, void* data, RenderContext*, bool) { static_cast<std::atomic<bool>*>(data)->store(true); }

// Returns once every job posted to the queue before this call has run.
inline void flush(JobQueue& queue) {
  std::atomic<bool> done{false};
  queue.post(runFlag, &done);
  while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace rellisk
