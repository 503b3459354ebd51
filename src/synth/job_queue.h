#pragma once
// A worker thread that runs jobs one at a time in the order they were posted (urgent ones before the
// rest, each kind in its own order), optionally with a render
// context of its own (made and destroyed on the worker thread, since a context belongs to one thread).
// Stopping lets the jobs still queued run with `cancelled` set, so that each only frees its data.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "synth/render_context.h"

namespace rellisk {

class JobQueue {
 public:
  // `owner` is the engine the queue works for; `context` the worker's render context or null.
  using Callback = void (*)(void* owner, void* data, RenderContext* context, bool cancelled);

  JobQueue() = default;
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;
  ~JobQueue() { stop(); }

  // Starts the worker at `priority`, with a render context of its own when `withContext` (none without
  // a current OpenCL device). False when the thread cannot be started. Owner's thread.
  bool start(void* owner, ThreadPriority priority, bool withContext);
  // Appends a job, `urgent` ones after the urgent jobs still queued but before all others, and wakes
  // the worker. When the job cannot be queued (out of memory, or the queue is not running) the callback
  // runs at once on this thread with `cancelled` set. Any thread but the audio thread.
  void post(Callback callback, void* data, bool urgent = false);
  // Sets the stop flag, lets the queued jobs run cancelled and waits for the thread to end. Owner's
  // thread; stopping a stopped queue does nothing.
  void stop();

  // A job is running now.
  bool busy() const;
  // The worker's context, for its own jobs: null before it is made, without OpenCL, or without one.
  bool hasContext() const;

 private:
  struct Job {
    Callback callback;
    void* data;
  };
  void run(ThreadPriority priority, bool withContext);

  void* owner_ = nullptr;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable contextReady_;
  std::deque<Job> jobs_;
  size_t urgent_ = 0;  // the urgent jobs at the front of jobs_
  bool stop_ = false;
  bool busy_ = false;
  bool running_ = false;
  bool started_ = false;  // the worker has made its context (or found it needs none)
  RenderContext* context_ = nullptr;
  std::thread thread_;
};

}  // namespace rellisk
