// The replaced global operator new behind test_support/allocation_failure.h, kept in a file of its
// own so that the compiler never sees a new and its delete together.
#include "test_support/allocation_failure.h"

#include <cstdlib>
#include <new>

namespace rellisk {
thread_local long allocationsBeforeFailure = -1;
}  // namespace rellisk

namespace {

void* allocate(size_t size) noexcept {
  if (rellisk::allocationsBeforeFailure >= 0 && rellisk::allocationsBeforeFailure-- == 0) return nullptr;
  return std::malloc(size ? size : 1);
}

}  // namespace

// Every form, so that no allocation of the process goes past the count (nor pairs with another
// library's delete).
void* operator new(size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
