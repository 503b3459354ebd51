#include "fake_midi.h"

#include <algorithm>
#include <cstring>

namespace rellisk::test {

struct FakeMidiCalls {
  using Port = FakeMidi::Port;
  static FakeMidi& of(void* queue) { return *static_cast<FakeMidi*>(queue); }
  static Port& port(void* p) { return *static_cast<Port*>(p); }

  static MidiEvent nextEvent(void* queue) {
    FakeMidi& f = of(queue);
    std::unique_lock lock(f.lock_);
    f.waiting_ = true;
    f.changed_.notify_all();
    f.changed_.wait(lock, [&] { return !f.events_.empty(); });
    f.waiting_ = false;
    MidiEvent event = f.events_.front();
    f.events_.pop_front();
    return event;
  }

  static void dropPortEvents(void* queue) {
    FakeMidi& f = of(queue);
    std::lock_guard lock(f.lock_);
    std::erase_if(f.events_, [](const MidiEvent& e) {
      return e.kind == MidiEventKind::shortData || e.kind == MidiEventKind::longData;
    });
  }

  static bool portName(void* queue, uint32_t index, char16_t* name, size_t capacity) {
    FakeMidi& f = of(queue);
    std::lock_guard lock(f.lock_);
    if (index >= f.ports_.size() || f.ports_[index].capabilitiesFail) return false;
    MidiName cut;
    cut.set(f.ports_[index].name);
    std::u16string_view view = cut.view().substr(0, capacity - 1);
    std::fill(std::copy(view.begin(), view.end(), name), name + capacity, u'\0');
    return true;
  }

  static void* openPort(void* queue, uint32_t index, uint32_t) {
    FakeMidi& f = of(queue);
    std::lock_guard lock(f.lock_);
    if (index >= f.ports_.size() || f.ports_[index].openFails) return nullptr;
    auto p = std::make_unique<Port>();
    p->fake = &f;
    p->index = index;
    f.opened_.push_back(std::move(p));
    return f.opened_.back().get();
  }

  static void resetPort(void* p) {
    Port& q = port(p);
    std::lock_guard lock(q.fake->lock_);
    for (int b = 0; b < kMidiSysExBuffers; ++b) {
      if (!q.queued[b]) continue;
      q.queued[b] = false;
      q.fake->push({MidiEventKind::longData, p, 0, b, 0});
    }
  }

  // The parser's output from a port, as the service would post it.
  static void shortMessage(void* p, uint32_t message) {
    port(p).fake->push({MidiEventKind::shortData, p, message});
  }
  static void sysEx(void* p, const uint8_t* bytes, uint32_t length) {
    Port& q = port(p);
    auto free = std::find(std::begin(q.queued), std::end(q.queued), true);
    if (free == std::end(q.queued)) {
      ++q.fake->sysExDropped_;
      return;
    }
    int b = int(free - std::begin(q.queued));
    q.queued[b] = false;
    std::memcpy(q.buffers[b], bytes, length);
    q.fake->push({MidiEventKind::longData, p, 0, b, length});
  }
};

void FakeMidi::push(const MidiEvent& event) {
  events_.push_back(event);
  changed_.notify_all();
}

MidiBackend FakeMidi::backend() {
  using C = FakeMidiCalls;
  MidiBackend b;
  b.state = this;
  b.openQueue = [](void* state, uint32_t) -> void* { return C::of(state).queueFails ? nullptr : state; };
  b.closeQueue = [](void*) {};
  b.postQuit = [](void* queue) {
    std::lock_guard lock(C::of(queue).lock_);
    C::of(queue).push({MidiEventKind::quit});
  };
  b.nextEvent = C::nextEvent;
  b.dropPortEvents = C::dropPortEvents;
  b.portCount = [](void* queue) {
    std::lock_guard lock(C::of(queue).lock_);
    return uint32_t(C::of(queue).ports_.size());
  };
  b.portName = C::portName;
  b.openPort = C::openPort;
  b.addBuffer = [](void* p, int index, uint8_t* bytes, uint32_t) {
    std::lock_guard lock(C::port(p).fake->lock_);
    C::port(p).buffers[index] = bytes;
    C::port(p).queued[index] = true;
    return true;
  };
  b.requeueBuffer = [](void* p, int index) {
    std::lock_guard lock(C::port(p).fake->lock_);
    C::port(p).queued[index] = true;
    return true;
  };
  b.startPort = [](void* p) {
    std::lock_guard lock(C::port(p).fake->lock_);
    C::port(p).started = true;
    return true;
  };
  b.stopPort = [](void* p) {
    std::lock_guard lock(C::port(p).fake->lock_);
    C::port(p).started = false;
  };
  b.resetPort = C::resetPort;
  b.unprepareBuffer = [](void* p, int index) {
    std::lock_guard lock(C::port(p).fake->lock_);
    C::port(p).buffers[index] = nullptr;
  };
  b.closePort = [](void* p) {
    std::lock_guard lock(C::port(p).fake->lock_);
    C::port(p).open = false;
  };
  return b;
}

void FakeMidi::setPorts(std::vector<FakePortInfo> ports) {
  std::lock_guard lock(lock_);
  ports_ = std::move(ports);
}

void FakeMidi::send(uint32_t index, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(lock_);
  for (auto& p : opened_) {
    if (p->index != index || !p->open || !p->started) continue;
    parseMidiBytes(p->parser, bytes.data(), bytes.size(), {p.get(), FakeMidiCalls::shortMessage, FakeMidiCalls::sysEx});
  }
}

void FakeMidi::tick() {
  std::lock_guard lock(lock_);
  push({MidiEventKind::timer});
}

void FakeMidi::sync() {
  std::unique_lock lock(lock_);
  changed_.wait(lock, [&] { return waiting_ && events_.empty(); });
}

int FakeMidi::openPorts() {
  std::lock_guard lock(lock_);
  return int(std::count_if(opened_.begin(), opened_.end(), [](const auto& p) { return p->open; }));
}

int FakeMidi::sysExDropped() {
  std::lock_guard lock(lock_);
  return sysExDropped_;
}

}  // namespace rellisk::test
