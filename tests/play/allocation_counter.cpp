// The replaced global operator new and delete behind test_support/allocation_counter.h, kept in a
// file of its own so that the compiler never pairs a free() it sees with the operator new here.
#include "test_support/allocation_counter.h"

#include <cstdlib>
#include <new>
#ifdef _WIN32
#include <malloc.h>
#endif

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

// The forms for types aligned beyond what malloc gives (alignas(64) scratch, for one).
void* allocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
  if (rellisk::allocationCountingArmed) rellisk::countedAllocations.fetch_add(1);
  const auto align = static_cast<std::size_t>(alignment);
#ifdef _WIN32
  return _aligned_malloc(size ? size : 1, align);
#else
  return std::aligned_alloc(align, ((size ? size : 1) + align - 1) / align * align);  // whole alignments
#endif
}

void releaseAligned(void* p) noexcept {
  if (rellisk::allocationCountingArmed && p) rellisk::countedAllocations.fetch_add(1);
#ifdef _WIN32
  _aligned_free(p);
#else
  std::free(p);
#endif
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

void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* p = allocateAligned(size, alignment)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateAligned(size, alignment);
}
void operator delete(void* p, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned(p); }
