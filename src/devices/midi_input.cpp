#include "devices/midi_input.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <system_error>

#include "model/text.h"
#include "platform/platform.h"

namespace rellisk {
namespace {

void notify(const MidiCallbacks& callbacks, void (*call)(void*)) {
  if (call) call(callbacks.context);
}

// "A, B, C" of every port whose name can be read, cut to the list's size (never inside a pair).
void buildDeviceList(MidiInput& input, char16_t* list) {
  size_t length = 0;
  uint32_t count = input.backend.portCount(input.queue);
  for (uint32_t i = 0; i < count; ++i) {
    MidiName name;
    if (!input.backend.portName(input.queue, i, name.units, kMidiNameSize)) continue;
    std::u16string_view part = name.view();
    for (std::u16string_view piece : {length ? std::u16string_view(u", ") : std::u16string_view(), part}) {
      size_t n = std::min(piece.size(), kMidiDeviceListSize - 1 - length);
      std::copy_n(piece.begin(), n, list + length);
      length += n;
    }
  }
  if (length == kMidiDeviceListSize - 1 && list[length - 1] >= 0xD800 && list[length - 1] < 0xDC00) --length;
  std::fill(list + length, list + kMidiDeviceListSize, u'\0');
}

void openAllInputs(MidiInput& input) {
  const MidiBackend& backend = input.backend;
  uint32_t count = backend.portCount(input.queue);
  for (uint32_t i = 0; i < count && input.inputCount < kMaxMidiInputs; ++i) {
    MidiInputRecord& record = input.inputs[input.inputCount];
    record = MidiInputRecord{};
    if (!backend.portName(input.queue, i, record.source.name.units, kMidiNameSize)) continue;
    record.port = backend.openPort(input.queue, i, uint32_t(input.inputCount));
    if (!record.port) continue;
    {
      std::shared_lock lock(input.shared.lock);
      record.source.sendsReleaseVelocity = inReleaseList(input.shared, record.source.name.view());
    }
    for (int b = 0; b < kMidiSysExBuffers; ++b)
      backend.addBuffer(record.port, b, record.buffers[b], kMidiSysExBufferSize);
    backend.startPort(record.port);
    ++input.inputCount;
  }
  char16_t list[kMidiDeviceListSize];
  buildDeviceList(input, list);
  std::unique_lock lock(input.shared.lock);
  std::memcpy(input.shared.deviceList, list, sizeof list);
  for (int i = 0; i < input.inputCount; ++i) input.shared.openNames[i] = input.inputs[i].source.name;
  input.shared.openCount = input.inputCount;
}

void closeAllInputs(MidiInput& input) {
  const MidiBackend& backend = input.backend;
  for (int i = 0; i < input.inputCount; ++i) {
    MidiInputRecord& record = input.inputs[i];
    record.closing = true;
    backend.stopPort(record.port);
    backend.resetPort(record.port);
    for (int b = 0; b < kMidiSysExBuffers; ++b) backend.unprepareBuffer(record.port, b);
    backend.closePort(record.port);
    record.port = nullptr;
  }
  input.inputCount = 0;
  {
    std::unique_lock lock(input.shared.lock);
    input.shared.openCount = 0;
  }
  backend.dropPortEvents(input.queue);
}

MidiInputRecord* recordOf(MidiInput& input, void* port) {
  if (!port) return nullptr;
  for (int i = 0; i < input.inputCount; ++i)
    if (input.inputs[i].port == port) return &input.inputs[i];
  return nullptr;
}

// Ports plugged in or out show as a different list: every note stops and the inputs open afresh.
void rescan(MidiInput& input) {
  char16_t list[kMidiDeviceListSize];
  buildDeviceList(input, list);
  if (std::memcmp(list, input.shared.deviceList, sizeof list) == 0) return;  // only this thread writes it
  closeAllInputs(input);
  notify(input.callbacks, input.callbacks.allNotesOff);
  openAllInputs(input);
  notify(input.callbacks, input.callbacks.inputsChanged);
}

void runMidiThread(MidiInput& input) {
  setCurrentThreadPriority(ThreadPriority::highest);
  const MidiBackend& backend = input.backend;
  void* queue = backend.openQueue(backend.state, kMidiRescanMs);
  {
    std::lock_guard lock(input.readyLock);
    input.queue = queue;
    input.ready = true;
    input.readyChanged.notify_all();
  }
  if (!queue) return;
  openAllInputs(input);
  notify(input.callbacks, input.callbacks.inputsChanged);
  for (;;) {
    MidiEvent event = backend.nextEvent(queue);
    if (event.kind == MidiEventKind::quit) break;
    if (event.kind == MidiEventKind::timer) {
      rescan(input);
      continue;
    }
    MidiInputRecord* record = recordOf(input, event.port);
    if (!record) continue;  // a port no longer open
    if (event.kind == MidiEventKind::shortData) {
      handleShortMessage(input.callbacks, input.shared, record->source, event.message);
    } else if (event.buffer >= 0 && event.buffer < kMidiSysExBuffers) {
      handleSysEx(input.callbacks, record->source, record->buffers[event.buffer],
                  std::min(event.length, kMidiSysExBufferSize));
      if (!record->closing) backend.requeueBuffer(record->port, event.buffer);
    }
  }
  closeAllInputs(input);
  backend.closeQueue(queue);
}

}  // namespace

MidiInput* startMidiInput(const MidiBackend& backend, const MidiCallbacks& callbacks) {
  auto* input = new (std::nothrow) MidiInput;
  if (!input) return nullptr;
  input->backend = backend;
  input->callbacks = callbacks;
  try {
    input->thread = std::thread(runMidiThread, std::ref(*input));
  } catch (const std::system_error&) {
    delete input;
    return nullptr;
  }
  std::unique_lock lock(input->readyLock);
  input->readyChanged.wait(lock, [&] { return input->ready; });
  if (!input->queue) {
    lock.unlock();
    input->thread.join();
    delete input;
    return nullptr;
  }
  return input;
}

void stopMidiInput(MidiInput* input) {
  if (!input) return;
  input->backend.postQuit(input->queue);
  input->thread.join();
  delete input;
}

void midiStatusText(const MidiInput* input, char* buffer, size_t size) {
  if (size == 0) return;
  // Three bytes of UTF-8 at most for each unit of the list.
  char text[8 + 3 * kMidiDeviceListSize] = "No MIDI inputs";
  if (input) {
    std::shared_lock lock(input->shared.lock);
    if (input->shared.deviceList[0]) {
      std::memcpy(text, "MIDI: ", 6);
      wideToUtf8(input->shared.deviceList, text + 6, sizeof text - 6);
    }
  }
  size_t n = utf8CutLength(text, size - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = 0;
}

int openMidiInputs(const MidiInput* input, MidiName* names, bool* sendsReleaseVelocity, int max) {
  if (!input) return 0;
  std::shared_lock lock(input->shared.lock);
  int count = std::min(max, input->shared.openCount);
  for (int i = 0; i < count; ++i) {
    names[i] = input->shared.openNames[i];
    sendsReleaseVelocity[i] = inReleaseList(input->shared, names[i].view());
  }
  return count;
}

bool sendsReleaseVelocity(const MidiInput* input, std::u16string_view name) {
  if (!input) return false;
  std::shared_lock lock(input->shared.lock);
  return inReleaseList(input->shared, name);
}

}  // namespace rellisk
