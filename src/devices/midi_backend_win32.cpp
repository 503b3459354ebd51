// The legacy Windows MIDI input service. Ports notify the MIDI thread by thread messages (winmm's
// CALLBACK_THREAD) rather than a callback function: the service's callback thread may call almost
// nothing, while a thread message is handled on our own thread, in order with the timer and the quit
// request.
#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <new>

#include "devices/midi_backend.h"
#include "devices/midi_messages.h"

namespace rellisk {
namespace {

constexpr UINT kQuitMessage = WM_APP + 1;

struct WinmmPort {
  HMIDIIN handle = nullptr;  // null while the slot is free
  MIDIHDR headers[kMidiSysExBuffers] = {};
};

struct WinmmQueue {
  DWORD thread = 0;
  // Also set beside the quit message, which a queue flooded by a port may refuse: the next message
  // or the timer then ends the wait.
  std::atomic<bool> quit{false};
  UINT_PTR timer = 0;
  WinmmPort ports[kMaxMidiInputs];
};

WinmmQueue& winmm(void* queue) { return *static_cast<WinmmQueue*>(queue); }
WinmmPort& port(void* p) { return *static_cast<WinmmPort*>(p); }

void* openQueue(void*, uint32_t timerMs) {
  auto* q = new (std::nothrow) WinmmQueue;
  if (!q) return nullptr;
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // makes the thread's message queue
  q->thread = GetCurrentThreadId();
  q->timer = SetTimer(nullptr, 0, timerMs, nullptr);
  if (!q->timer) {
    delete q;
    return nullptr;
  }
  return q;
}

void closeQueue(void* queue) {
  KillTimer(nullptr, winmm(queue).timer);
  delete &winmm(queue);
}

WinmmPort* portOf(WinmmQueue& q, HMIDIIN handle) {
  for (WinmmPort& p : q.ports)
    if (handle && p.handle == handle) return &p;
  return nullptr;
}

MidiEvent nextEvent(void* queue) {
  WinmmQueue& q = winmm(queue);
  MSG msg;
  for (;;) {
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0 || q.quit.load()) return {MidiEventKind::quit};
    switch (msg.message) {
      case kQuitMessage: return {MidiEventKind::quit};
      case WM_TIMER: return {MidiEventKind::timer};
      case MM_MIM_DATA:
        return {MidiEventKind::shortData, portOf(q, reinterpret_cast<HMIDIIN>(msg.wParam)), uint32_t(msg.lParam)};
      case MM_MIM_LONGDATA:
      case MM_MIM_LONGERROR: {
        // A broken message still returns its buffer, which must go back to the port.
        WinmmPort* p = portOf(q, reinterpret_cast<HMIDIIN>(msg.wParam));
        auto* header = reinterpret_cast<MIDIHDR*>(msg.lParam);
        if (!p || header < p->headers || header >= p->headers + kMidiSysExBuffers) break;
        uint32_t length = msg.message == MM_MIM_LONGDATA ? uint32_t(header->dwBytesRecorded) : 0;
        return {MidiEventKind::longData, p, 0, int(header - p->headers), length};
      }
      default:
        break;
    }
  }
}

void dropPortEvents(void*) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, MM_MIM_OPEN, MM_MIM_MOREDATA, PM_REMOVE)) {
  }
}

bool portName(void*, uint32_t index, char16_t* name, size_t capacity) {
  MIDIINCAPSW caps = {};
  if (midiInGetDevCapsW(index, &caps, sizeof caps) != MMSYSERR_NOERROR) return false;
  MidiName cut;
  cut.set(std::u16string_view(reinterpret_cast<const char16_t*>(caps.szPname),
                              std::find(caps.szPname, std::end(caps.szPname), L'\0') - caps.szPname));
  std::u16string_view view = cut.view().substr(0, capacity - 1);
  std::fill(std::copy(view.begin(), view.end(), name), name + capacity, u'\0');
  return true;
}

void* openPort(void* queue, uint32_t index, uint32_t instance) {
  WinmmQueue& q = winmm(queue);
  auto free = std::find_if(std::begin(q.ports), std::end(q.ports), [](const WinmmPort& p) { return !p.handle; });
  if (free == std::end(q.ports)) return nullptr;
  HMIDIIN handle = nullptr;
  if (midiInOpen(&handle, index, q.thread, instance, CALLBACK_THREAD) != MMSYSERR_NOERROR) return nullptr;
  *free = WinmmPort{};
  free->handle = handle;
  return &*free;
}

bool addBuffer(void* p, int index, uint8_t* bytes, uint32_t size) {
  WinmmPort& w = port(p);
  MIDIHDR& header = w.headers[index];
  header = MIDIHDR{};
  header.lpData = reinterpret_cast<LPSTR>(bytes);
  header.dwBufferLength = size;
  if (midiInPrepareHeader(w.handle, &header, sizeof header) != MMSYSERR_NOERROR) return false;
  return midiInAddBuffer(w.handle, &header, sizeof header) == MMSYSERR_NOERROR;
}

bool requeueBuffer(void* p, int index) {
  WinmmPort& w = port(p);
  MIDIHDR& header = w.headers[index];
  header.dwBytesRecorded = 0;
  header.dwFlags &= ~MHDR_DONE;
  return midiInAddBuffer(w.handle, &header, sizeof header) == MMSYSERR_NOERROR;
}

const MidiBackend kWinmmBackend = {
    .state = nullptr,
    .openQueue = openQueue,
    .closeQueue = closeQueue,
    .postQuit =
        [](void* queue) {
          winmm(queue).quit.store(true);
          PostThreadMessageW(winmm(queue).thread, kQuitMessage, 0, 0);
        },
    .nextEvent = nextEvent,
    .dropPortEvents = dropPortEvents,
    .portCount = [](void*) { return uint32_t(midiInGetNumDevs()); },
    .portName = portName,
    .openPort = openPort,
    .addBuffer = addBuffer,
    .requeueBuffer = requeueBuffer,
    .startPort = [](void* p) { return midiInStart(port(p).handle) == MMSYSERR_NOERROR; },
    .stopPort = [](void* p) { midiInStop(port(p).handle); },
    .resetPort = [](void* p) { midiInReset(port(p).handle); },
    .unprepareBuffer =
        [](void* p, int index) {
          WinmmPort& w = port(p);
          if (w.headers[index].dwFlags & MHDR_PREPARED)
            midiInUnprepareHeader(w.handle, &w.headers[index], sizeof(MIDIHDR));
        },
    .closePort =
        [](void* p) {
          midiInClose(port(p).handle);
          port(p).handle = nullptr;
        },
};

}  // namespace

const MidiBackend& winmmMidiBackend() { return kWinmmBackend; }

}  // namespace rellisk
