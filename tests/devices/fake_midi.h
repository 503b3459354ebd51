#pragma once
// A MIDI service with a port list the test sets. Bytes sent from a port go through the byte parser
// into the notification queue, system-exclusive data into the port's queued buffers as the service
// would; the re-scan timer fires only when the test says so, and `sync` waits until the MIDI thread
// has handled everything, so that each step of a test is deterministic.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/midi_backend.h"
#include "devices/midi_messages.h"

namespace rellisk::test {

struct FakePortInfo {
  std::u16string name;
  bool capabilitiesFail = false;
  bool openFails = false;
};

class FakeMidi {
 public:
  bool queueFails = false;

  MidiBackend backend();
  void setPorts(std::vector<FakePortInfo> ports);
  // Bytes from system port `index`; dropped when that port is not open.
  void send(uint32_t index, const std::vector<uint8_t>& bytes);
  void tick();  // the re-scan timer
  void sync();  // until the MIDI thread waits with nothing left to handle
  int openPorts();
  int sysExDropped();  // pieces that found no buffer queued

 private:
  friend struct FakeMidiCalls;
  struct Port {
    FakeMidi* fake = nullptr;
    uint32_t index = 0;
    bool open = true;
    bool started = false;
    uint8_t* buffers[kMidiSysExBuffers] = {};
    bool queued[kMidiSysExBuffers] = {};
    MidiByteParser parser;
  };
  void push(const MidiEvent& event);  // under the lock
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<MidiEvent> events_;
  bool waiting_ = false;
  std::vector<FakePortInfo> ports_;
  std::vector<std::unique_ptr<Port>> opened_;
  int sysExDropped_ = 0;
};

}  // namespace rellisk::test
