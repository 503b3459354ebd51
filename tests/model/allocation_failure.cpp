// The replaced global operator new behind test_support/allocation_failure.h, kept in a file of its
// own so that the compiler never sees a new and its delete together.
#include "test_support/allocation_failure.h"

#include <cstdlib>
#include <new>

namespace rellisk {
thread_local long allocationsBeforeFailure = -1;
}  // namespace rellisk

void* operator new(size_t size) {
  if (rellisk::allocationsBeforeFailure >= 0 && rellisk::allocationsBeforeFailure-- == 0) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
