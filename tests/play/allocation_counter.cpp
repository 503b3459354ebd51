// The replaced global operator new and delete behind test_support/allocation_counter.h, kept in a
// file of its own so that the compiler never pairs a free() it sees with the operator new here.
#include "test_support/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace rellisk {
thread_local bool allocationCountingArmed = false;
std::atomic<long> countedAllocations{0};
}  // namespace rellisk

namespace {

void* allocate(std::size_t size) noexcept {
  if (rellisk::allocationCountingArmed) rellisk::countedAllocations.fetch_add(1);
  return std::malloc(size ? size : 1);
}

void release(void* p) noexcept {
  if (rellisk::allocationCountingArmed && p) rellisk::countedAllocations.fetch_add(1);
  std::free(p);
}

}  // namespace

// Every form, so that no allocation of the process goes uncounted (nor pairs with another library's
// delete).
void* operator new(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
