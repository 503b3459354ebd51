#pragma once
// Buffers that cross threads: an immutable value behind an atomic reference count, freed by whoever
// drops the last reference, and the one retire list through which a thread that must not free (the
// audio thread) hands its last references to a thread that may. Samples, soundboards, resonator sets,
// pluck-noise sets, preview buffers and device records all travel in this one form.
//
// A value is complete before its buffer is first shared and never changes afterwards; replacing it
// means publishing a new buffer.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace rellisk {

// The front of every shared buffer.
struct SharedHeader {
  std::atomic<int32_t> references{1};
  SharedHeader* nextRetired = nullptr;  // the link while the buffer waits in a RetireList
  void (*destroy)(SharedHeader*) noexcept = nullptr;
};

// Last references let go of where freeing is not allowed, waiting to be freed elsewhere. A retired
// buffer links itself in through its own header, so retiring never allocates, never blocks and never
// runs out of room, however long the freeing thread stays away.
class RetireList {
 public:
  RetireList() = default;
  RetireList(const RetireList&) = delete;
  RetireList& operator=(const RetireList&) = delete;
  ~RetireList() { freeAll(); }

  // Any thread, the audio thread included: lock-free.
  void retire(SharedHeader* header) noexcept {
    SharedHeader* head = head_.load(std::memory_order_relaxed);
    do {
      header->nextRetired = head;
    } while (!head_.compare_exchange_weak(head, header, std::memory_order_release, std::memory_order_relaxed));
  }

  // Frees every buffer retired so far and returns how many. Any thread but the audio thread; callers
  // may overlap, each frees what it took.
  size_t freeAll() noexcept {
    SharedHeader* header = head_.exchange(nullptr, std::memory_order_acquire);
    size_t freed = 0;
    while (header) {
      SharedHeader* next = header->nextRetired;
      header->destroy(header);
      header = next;
      ++freed;
    }
    return freed;
  }

  bool empty() const noexcept { return head_.load(std::memory_order_acquire) == nullptr; }

 private:
  std::atomic<SharedHeader*> head_{nullptr};
};

// One shared value behind its header.
template <class T>
struct Shared : SharedHeader {
  T value;
};

// A new buffer holding T(args...) with one reference, or null when memory runs out (in the buffer
// or in T's constructor). Not on the audio thread.
template <class T, class... Args>
Shared<T>* makeShared(Args&&... args) noexcept {
  try {
    auto* buffer = new Shared<T>{{}, T(std::forward<Args>(args)...)};
    buffer->destroy = [](SharedHeader* header) noexcept { delete static_cast<Shared<T>*>(header); };
    return buffer;
  } catch (...) {
    return nullptr;
  }
}

// Null is allowed in all three. Any thread.
template <class T>
void addReference(Shared<T>* buffer) noexcept {
  if (buffer) buffer->references.fetch_add(1, std::memory_order_relaxed);
}

// Drops a reference; the last one frees the buffer on the calling thread. Not on the audio thread.
template <class T>
void dropReference(Shared<T>* buffer) noexcept {
  if (buffer && buffer->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
    buffer->destroy(buffer);
}

// Drops a reference; the last one hands the buffer to `list`, so nothing is freed here. Any thread,
// the audio thread included.
template <class T>
void dropReference(Shared<T>* buffer, RetireList& list) noexcept {
  if (buffer && buffer->references.fetch_sub(1, std::memory_order_acq_rel) == 1) list.retire(buffer);
}

// The reference count now: only meaningful where no other thread can change it (tests, assertions).
template <class T>
int32_t referenceCount(const Shared<T>* buffer) noexcept {
  return buffer ? buffer->references.load(std::memory_order_acquire) : 0;
}

}  // namespace rellisk
