// A service without devices: the output thread finds no endpoint, says so and waits for stop. The
// offline renderer does not use it: it calls the output chain itself, block by block on its own
// thread, so that MIDI events land on exact frames and the samples go out undithered, as the
// recorder takes them.
#include <condition_variable>
#include <mutex>
#include <new>

#include "devices/audio_backend.h"

namespace rellisk {
namespace {

struct NullDevice {
  std::mutex lock;
  std::condition_variable stopped;
  bool stop = false;
};

NullDevice& null(void* device) { return *static_cast<NullDevice*>(device); }

AudioWake waitNull(void* device, bool, uint32_t milliseconds) {
  NullDevice& d = null(device);
  std::unique_lock lock(d.lock);
  return d.stopped.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return d.stop; })
             ? AudioWake::stop
             : AudioWake::timeout;
}

constexpr uint32_t kNoStream = 0x80004005u;  // E_FAIL: the calls below never come without an endpoint

const AudioBackend kNullBackend = {
    .state = nullptr,
    .create = [](void*) -> void* { return new (std::nothrow) NullDevice; },
    .destroy = [](void* device) { delete static_cast<NullDevice*>(device); },
    .requestStop =
        [](void* device) {
          NullDevice& d = null(device);
          std::lock_guard lock(d.lock);
          d.stop = true;
          d.stopped.notify_all();
        },
    .openService = [](void*) { return true; },
    .closeService = [](void*) {},
    .wait = waitNull,
    .openEndpoint = [](void*, char*, size_t) { return false; },
    .openStream = [](void*, uint32_t*) { return kNoStream; },
    .startStream = [](void*) { return kNoStream; },
    .stopStream = [](void*) {},
    .closeEndpoint = [](void*) {},
    .padding = [](void*, uint32_t*) { return kNoStream; },
    .getBuffer = [](void*, uint32_t, float**) { return kNoStream; },
    .releaseBuffer = [](void*, uint32_t) { return kNoStream; },
};

}  // namespace

const AudioBackend& nullAudioBackend() { return kNullBackend; }

}  // namespace rellisk
