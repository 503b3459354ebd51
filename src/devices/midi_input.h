#pragma once
// MIDI input: one thread opens every input port of the system, turns their messages into the
// callbacks (midi_messages.h), re-scans the ports every 3 s and keeps the status text and the lists the
// MIDI Routing window shows.
//
// Threads: start and stop on the window thread; the queries on any thread (under the shared MIDI
// lock). The callbacks run on the MIDI thread alone.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

#include "devices/midi_backend.h"
#include "devices/midi_messages.h"

namespace rellisk {

inline constexpr uint32_t kMidiRescanMs = 3000;

// One open input, touched by the MIDI thread alone.
struct MidiInputRecord {
  void* port = nullptr;  // the backend's open port
  MidiSource source;     // name and release-velocity learning
  uint8_t buffers[kMidiSysExBuffers][kMidiSysExBufferSize] = {};
  bool closing = false;  // set before the port closes, so that returned buffers are not queued again
};

struct MidiInput {
  MidiBackend backend;
  MidiCallbacks callbacks;
  std::thread thread;
  void* queue = nullptr;  // the MIDI thread's notification queue, once it is made
  std::mutex readyLock;
  std::condition_variable readyChanged;
  bool ready = false;
  MidiShared shared;
  MidiInputRecord inputs[kMaxMidiInputs];
  int inputCount = 0;
};

// Starts the MIDI thread and waits until its queue exists; null when it could not start.
MidiInput* startMidiInput(const MidiBackend& backend, const MidiCallbacks& callbacks);
// Ends the thread (closing every input) and frees the object. Null is allowed.
void stopMidiInput(MidiInput* input);
// "MIDI: " and the ports the system lists, or "No MIDI inputs"; cut to `size` bytes with the zero.
void midiStatusText(const MidiInput* input, char* buffer, size_t size);
// The open inputs' names (at most `max`) and whether each is known to send release velocity.
int openMidiInputs(const MidiInput* input, MidiName* names, bool* sendsReleaseVelocity, int max);
bool sendsReleaseVelocity(const MidiInput* input, std::u16string_view name);

}  // namespace rellisk
