#include <cerrno>
#include <ctime>

#include "platform/wake_signal.h"

namespace rellisk {

WakeSignal::WakeSignal() noexcept : made_(::sem_init(&semaphore_, 0, 0) == 0) {}

WakeSignal::~WakeSignal() {
  if (made_) ::sem_destroy(&semaphore_);
}

bool WakeSignal::valid() const noexcept { return made_; }

void WakeSignal::post() noexcept { ::sem_post(&semaphore_); }

bool WakeSignal::awaitPost(std::chrono::milliseconds timeout) noexcept {
  // On the monotonic clock, so that a change of the wall clock neither cuts nor stretches the wait.
  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  const auto ms = timeout.count();
  deadline.tv_sec += static_cast<time_t>(ms / 1000);
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (::sem_clockwait(&semaphore_, CLOCK_MONOTONIC, &deadline) != 0)
    if (errno != EINTR) return false;
  return true;
}

}  // namespace rellisk
