#pragma once
// Note events posted for the audio thread to play at their frames: a ring of fixed room between the
// one thread that posts (a plug-in's run, on the audio thread itself) and renderBlock, which plays
// them. Neither side waits, locks or allocates.
//
// And what a key release played there leaves for a thread that may allocate: its tails to post to the
// workers and the strings that get the release noise alone.

#include <atomic>
#include <cstdint>

namespace rellisk {

enum class NoteEventKind : uint8_t { on, off, allOff };

struct NoteEvent {
  NoteEventKind kind = NoteEventKind::on;
  int16_t key = 0;
  int16_t velocity = 0;  // of the release for `off`; negative when the sender has none
  int16_t keyboard = 1;
  int64_t frame = 0;  // the engine frame it lands on
};

class NoteEventQueue {
 public:
  static constexpr uint32_t kCapacity = 256;

  // Poster's thread. False, the event dropped, when no more than `keepFree` slots are free.
  bool push(const NoteEvent& event, uint32_t keepFree) noexcept {
    const uint32_t head = head_.load(std::memory_order_relaxed);
    if (kCapacity - (head - tail_.load(std::memory_order_acquire)) <= keepFree) return false;
    slots_[head % kCapacity] = event;
    head_.store(head + 1, std::memory_order_release);
    return true;
  }
  // renderBlock's thread: the oldest event, or null; pop lets it go.
  const NoteEvent* front() const noexcept {
    const uint32_t tail = tail_.load(std::memory_order_relaxed);
    return tail == head_.load(std::memory_order_acquire) ? nullptr : &slots_[tail % kCapacity];
  }
  void pop() noexcept { tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
  // renderBlock's thread: the oldest event that lands after `frame`, or null.
  const NoteEvent* firstAfter(int64_t frame) const noexcept {
    const uint32_t head = head_.load(std::memory_order_acquire);
    for (uint32_t i = tail_.load(std::memory_order_relaxed); i != head; ++i)
      if (slots_[i % kCapacity].frame > frame) return &slots_[i % kCapacity];
    return nullptr;
  }

  // The poster's own: the latest frame it posted for, so that events never go back in time.
  int64_t lastFrame = 0;

 private:
  NoteEvent slots_[kCapacity];
  std::atomic<uint32_t> head_{0}, tail_{0};
};

struct ReleaseJob;

struct ReleaseHandoff {
  ReleaseJob* job = nullptr;  // from the engine's spare jobs, with its references
  // The job only carries what the release-noise tail of its voice (by serial) is made of.
  bool noiseOnly = false;
};

}  // namespace rellisk
