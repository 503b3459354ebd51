#pragma once
// The MIDI input service behind the MIDI thread, as one small table of functions that a backend fills:
// winmm on Windows, fakes in the tests. The service delivers each port's notifications to the MIDI
// thread's own queue (winmm posts them to the thread), together with a periodic timer and the quit
// request; the parsing, the scan and the status live in midi_input.cpp.
//
// Threads: `postQuit` on any thread once the queue exists; everything else on the MIDI thread.

#include <cstddef>
#include <cstdint>

namespace rellisk {

enum class MidiEventKind { quit, timer, shortData, longData };

struct MidiEvent {
  MidiEventKind kind = MidiEventKind::quit;
  void* port = nullptr;   // short and long data: the open port it came from (null when unknown)
  uint32_t message = 0;   // short data: status | first data byte << 8 | second data byte << 16
  int buffer = -1;        // long data: which of the port's buffers came back
  uint32_t length = 0;    // long data: the bytes recorded in it
};

struct MidiBackend {
  void* state = nullptr;  // the backend's own value, given to `openQueue`

  // Makes the calling thread's notification queue with a timer every `timerMs`; null on failure.
  void* (*openQueue)(void* state, uint32_t timerMs) = nullptr;
  void (*closeQueue)(void* queue) = nullptr;
  void (*postQuit)(void* queue) = nullptr;
  // The next notification, waiting as long as it takes.
  MidiEvent (*nextEvent)(void* queue) = nullptr;
  // Drops every port notification still waiting (after the ports were closed).
  void (*dropPortEvents)(void* queue) = nullptr;

  // The system's input ports, in its order; a port's product name (false when its capabilities
  // cannot be read), cut to `capacity` units with the terminating zero.
  uint32_t (*portCount)(void* queue) = nullptr;
  bool (*portName)(void* queue, uint32_t index, char16_t* name, size_t capacity) = nullptr;

  // Opens port `index` with its notifications going to the queue; null on failure.
  void* (*openPort)(void* queue, uint32_t index, uint32_t instance) = nullptr;
  // Prepares and queues buffer `index` of the port (its bytes stay valid until it is unprepared);
  // queues it again after it came back.
  bool (*addBuffer)(void* port, int index, uint8_t* bytes, uint32_t size) = nullptr;
  bool (*requeueBuffer)(void* port, int index) = nullptr;
  bool (*startPort)(void* port) = nullptr;
  void (*stopPort)(void* port) = nullptr;
  // Returns every queued buffer (as long data of length 0 or what was recorded).
  void (*resetPort)(void* port) = nullptr;
  void (*unprepareBuffer)(void* port, int index) = nullptr;
  void (*closePort)(void* port) = nullptr;
};

#ifdef _WIN32
// The legacy Windows MIDI input service (winmm, notifications to the MIDI thread).
const MidiBackend& winmmMidiBackend();
#endif

}  // namespace rellisk
