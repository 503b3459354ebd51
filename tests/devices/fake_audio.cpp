#include "fake_audio.h"

#include <cstdio>
#include <cstring>

namespace rellisk::test {

struct FakeAudioCalls {
  static FakeAudio& of(void* device) { return *static_cast<FakeAudio*>(device); }

  static AudioWake wait(void* device, bool forStream, uint32_t milliseconds) {
    FakeAudio& f = of(device);
    std::unique_lock lock(f.lock_);
    // The log begins once the test holds the output, so that the status can be read.
    f.changed_.wait(lock, [&] { return f.output_ || f.stop_; });
    if (f.stop_) return AudioWake::stop;
    f.log_.push_back(f.status() + "; wait " + std::to_string(milliseconds));
    if (f.waited_ >= f.waits) {
      f.done_ = true;
      f.changed_.notify_all();
      f.changed_.wait(lock, [&] { return f.stop_; });
      return AudioWake::stop;
    }
    auto action = f.script.find(f.waited_++);
    if (action != f.script.end()) action->second(f);
    if (!forStream) return AudioWake::timeout;
    if (f.deviceChanged) {
      f.deviceChanged = false;
      return AudioWake::deviceChange;
    }
    return AudioWake::buffer;
  }

  static bool openEndpoint(void* device, char* name, size_t size) {
    FakeAudio& f = of(device);
    std::lock_guard lock(f.lock_);
    f.deviceChanged = false;
    if (!f.endpoint) return false;
    std::snprintf(name, size, "%s", f.endpoint->name.c_str());
    return true;
  }

  static uint32_t openStream(void* device, uint32_t* frames) {
    FakeAudio& f = of(device);
    std::lock_guard lock(f.lock_);
    if (f.endpoint->openCode) return f.endpoint->openCode;
    f.streamOpen_ = true;
    ++f.openStreams_;
    *frames = f.endpoint->bufferFrames;
    return 0;
  }

  static uint32_t startStream(void* device) {
    FakeAudio& f = of(device);
    std::lock_guard lock(f.lock_);
    return f.endpoint ? f.endpoint->startCode : 1;
  }

  static void stopStream(void* device) {
    FakeAudio& f = of(device);
    std::lock_guard lock(f.lock_);
    f.log_.push_back("stop stream");
  }

  static void closeEndpoint(void* device) {
    FakeAudio& f = of(device);
    std::lock_guard lock(f.lock_);
    if (f.streamOpen_) --f.openStreams_;
    f.streamOpen_ = false;
  }

  static uint32_t padding(void* device, uint32_t* frames) {
    FakeAudio& f = of(device);
    std::lock_guard lock(f.lock_);
    *frames = f.paddingIndex_ < f.paddings.size() ? f.paddings[f.paddingIndex_++] : f.padding;
    return f.paddingCode;
  }

  static uint32_t getBuffer(void* device, uint32_t frames, float** interleaved) {
    FakeAudio& f = of(device);
    std::lock_guard lock(f.lock_);
    if (f.getBufferCode) return f.getBufferCode;
    f.buffer_.assign(2 * size_t(frames), 0.0f);
    *interleaved = f.buffer_.data();
    return 0;
  }

  static uint32_t releaseBuffer(void* device, uint32_t frames) {
    FakeAudio& f = of(device);
    std::lock_guard lock(f.lock_);
    f.played_.insert(f.played_.end(), f.buffer_.begin(), f.buffer_.begin() + 2 * size_t(frames));
    return 0;
  }
};

AudioBackend FakeAudio::backend() {
  AudioBackend b;
  b.state = this;
  b.create = [](void* state) { return state; };
  b.destroy = [](void*) {};
  b.requestStop = [](void* device) {
    FakeAudio& f = FakeAudioCalls::of(device);
    std::lock_guard lock(f.lock_);
    f.stop_ = true;
    f.changed_.notify_all();
  };
  b.openService = [](void* device) {
    FakeAudio& f = FakeAudioCalls::of(device);
    std::lock_guard lock(f.lock_);
    return f.serviceAvailable;
  };
  b.closeService = [](void*) {};
  b.wait = FakeAudioCalls::wait;
  b.openEndpoint = FakeAudioCalls::openEndpoint;
  b.openStream = FakeAudioCalls::openStream;
  b.startStream = FakeAudioCalls::startStream;
  b.stopStream = FakeAudioCalls::stopStream;
  b.closeEndpoint = FakeAudioCalls::closeEndpoint;
  b.padding = FakeAudioCalls::padding;
  b.getBuffer = FakeAudioCalls::getBuffer;
  b.releaseBuffer = FakeAudioCalls::releaseBuffer;
  return b;
}

AudioOutput* FakeAudio::start() {
  AudioOutput* output = startAudioOutput(
      backend(),
      [](void* value, float* left, float* right, uint32_t frames) noexcept {
        static_cast<FakeAudio*>(value)->callback(left, right, frames);
      },
      this);
  std::lock_guard lock(lock_);
  output_ = output;
  changed_.notify_all();
  return output;
}

void FakeAudio::waitUntilDone() {
  std::unique_lock lock(lock_);
  changed_.wait(lock, [&] { return done_; });
}

void FakeAudio::callback(float* left, float* right, uint32_t frames) {
  std::lock_guard lock(lock_);
  log_.push_back("callback " + std::to_string(frames));
  if (fill) {
    fill(left, right, frames);
  } else {
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
  }
}

std::string FakeAudio::status() {
  char text[256];
  audioStatusText(output_, text, sizeof text);
  return text;
}

std::vector<std::string> FakeAudio::log() {
  std::lock_guard lock(lock_);
  return log_;
}

std::vector<float> FakeAudio::played() {
  std::lock_guard lock(lock_);
  return played_;
}

int FakeAudio::streamsOpen() {
  std::lock_guard lock(lock_);
  return openStreams_;
}

}  // namespace rellisk::test
