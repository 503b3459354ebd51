/*
 * Runs posted callbacks on one worker thread, with the queue, flags and context pointer shared
 * under `lock_`. A caller posts only after `start`. `stop` lets the worker drain what is queued as
 * cancelled before joining it, so each callback still gets its data once.
 */
#include "synth/job_queue.h"

#include <cstddef>
#include <new>
#include <system_error>

namespace rellisk {

bool JobQueue::start(void* owner, ThreadPriority priority, bool withContext) {
  std::unique_lock guard(lock_);
  if (running_) return true;
  owner_ = owner;
  stop_ = false;
  started_ = false;
  try {
    // The new thread blocks on `lock_` in `run` until the wait below releases it.
    thread_ = std::thread([this, priority, withContext] { run(priority, withContext); });
  } catch (const std::system_error&) {
    return false;
  }
  running_ = true;
  // Wait for the context, so that a job posted next finds the worker ready and hasContext() is settled.
  contextReady_.wait(guard, [this] { return started_; });
  return true;
}

void JobQueue::post(Callback callback, void* data, bool urgent) {
  {
    std::lock_guard guard(lock_);
    if (running_ && !stop_) {
      try {
        if (urgent) {
          // With U1 U2 N1 queued and `urgent_` at 2, a new urgent job goes in at index 2, giving
          // U1 U2 U3 N1.
          jobs_.insert(jobs_.begin() + static_cast<std::ptrdiff_t>(urgent_), {callback, data});
          ++urgent_;
        } else {
          jobs_.push_back({callback, data});
        }
        wake_.notify_one();
        return;
      } catch (const std::bad_alloc&) {
      }
    }
  }
  // Reached with the lock released, so the callback may itself use the queue.
  callback(owner_, data, nullptr, true);
}

void JobQueue::stop() {
  {
    std::lock_guard guard(lock_);
    if (!running_) return;
    stop_ = true;
    wake_.notify_all();
  }
  // Joined without the lock, which the worker needs to drain the queue.
  thread_.join();
  std::lock_guard guard(lock_);
  running_ = false;
}

bool JobQueue::busy() const {
  std::lock_guard guard(lock_);
  return busy_;
}

bool JobQueue::hasContext() const {
  std::lock_guard guard(lock_);
  return context_ != nullptr;
}

void JobQueue::run(ThreadPriority priority, bool withContext) {
  setCurrentThreadPriority(priority);
  RenderContext* context = withContext ? createRenderContext() : nullptr;
  std::unique_lock guard(lock_);
  context_ = context;
  started_ = true;
  contextReady_.notify_all();
  for (;;) {
    wake_.wait(guard, [this] { return stop_ || !jobs_.empty(); });
    if (jobs_.empty()) break;  // stopping, and nothing left to cancel
    Job job = jobs_.front();
    jobs_.pop_front();
    // Urgent jobs are at the front, so while the count is above zero the job just taken was one of
    // them.
    if (urgent_ > 0) --urgent_;
    bool cancelled = stop_;
    busy_ = true;
    guard.unlock();
    job.callback(owner_, job.data, context, cancelled);
    guard.lock();
    busy_ = false;
  }
  // Cleared under the lock before the context is destroyed, so `hasContext` does not report one
  // that is going away.
  context_ = nullptr;
  guard.unlock();
  destroyRenderContext(context);
}

}  // namespace rellisk
