#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/wake_signal.h"

namespace rellisk {

// Auto-reset: a wait that the event ends sets it back, so that one wait answers each signal.
WakeSignal::WakeSignal() noexcept : event_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

WakeSignal::~WakeSignal() {
  if (event_) ::CloseHandle(event_);
}

bool WakeSignal::valid() const noexcept { return event_ != nullptr; }

void WakeSignal::post() noexcept { ::SetEvent(event_); }

bool WakeSignal::awaitPost(std::chrono::milliseconds timeout) noexcept {
  return ::WaitForSingleObject(event_, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

}  // namespace rellisk
