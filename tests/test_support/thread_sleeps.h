#pragma once
// How often the process's threads other than this one went to sleep: each voluntary context switch is a
// thread that woke and slept again. A thread that polls shows as hundreds of them a second; one that
// waits for work, as none. Linux only (RUSAGE_THREAD).

#include <sys/resource.h>

namespace rellisk::test {

inline long otherThreadsSlept() {
  rusage process{}, self{};
  getrusage(RUSAGE_SELF, &process);
  getrusage(RUSAGE_THREAD, &self);
  return process.ru_nvcsw - self.ru_nvcsw;
}

}  // namespace rellisk::test
