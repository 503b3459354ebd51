#include "devices/recorder.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "devices/wav_format.h"
#include "platform/platform.h"

namespace rellisk {

namespace {

constexpr int64_t kRingMask = kRecorderRingFrames - 1;
static_assert((kRecorderRingFrames & kRingMask) == 0, "frame k sits at k mod the ring size");
constexpr int64_t kChunkFrames = 4096;
constexpr auto kDrainInterval = std::chrono::milliseconds(50);

}  // namespace

struct Recorder {
  RecordingFileBackend backend;
  void* file = nullptr;
  std::unique_ptr<float[]> ring;  // interleaved left, right
  std::atomic<int64_t> writeCount{0};  // frames ever put into the ring, by the audio thread
  std::atomic<int64_t> readCount{0};   // frames ever taken out, by the writer thread
  int64_t framesWritten = 0;           // whole frames in the file: the writer thread's
  std::atomic<unsigned long> failure{0};  // the error that stopped writing, 0 while none did
  bool finished = false;  // the header holds framesWritten (set on a failure by the writer thread)
  std::mutex stopLock;
  std::condition_variable stopSignal;
  bool stopping = false;
  std::thread writer;
  uint8_t chunk[kChunkFrames * kWavFrameBytes];
};

namespace {

unsigned long writeHeader(Recorder& recorder, int64_t frames) {
  return writeWavHeader(recorder.backend, recorder.file, frames);
}

// Cuts off a torn frame and writes the header for the whole frames in the file.
unsigned long finishFile(Recorder& recorder) {
  recorder.finished = true;
  unsigned long error = recorder.backend.truncate(recorder.file, kWavHeaderBytes + recorder.framesWritten * kWavFrameBytes);
  unsigned long headerError = writeHeader(recorder, recorder.framesWritten);
  return error ? error : headerError;
}

// Writes everything in the ring. False once writing has failed: the file is then finished as it
// stands and nothing more is written.
bool drain(Recorder& recorder) {
  int64_t read = recorder.readCount.load(std::memory_order_relaxed);
  for (;;) {
    int64_t available = recorder.writeCount.load(std::memory_order_acquire) - read;
    if (available <= 0) return true;
    int64_t count = std::min(available, kChunkFrames);
    uint8_t* out = recorder.chunk;
    for (int64_t k = read; k < read + count; ++k) {
      const float* frame = &recorder.ring[static_cast<size_t>((k & kRingMask) * 2)];
      putWavFrame(out, frame[0], frame[1]);
      out += kWavFrameBytes;
    }
    size_t written = 0;
    unsigned long error = recorder.backend.write(recorder.file, recorder.chunk, count * kWavFrameBytes, &written);
    if (error) {
      recorder.framesWritten += static_cast<int64_t>(written / kWavFrameBytes);
      // The header goes in now, so that the file is whole even if the program never stops it.
      finishFile(recorder);
      recorder.failure.store(error, std::memory_order_release);
      return false;
    }
    recorder.framesWritten += count;
    read += count;
    recorder.readCount.store(read, std::memory_order_release);
  }
}

void runWriter(Recorder& recorder) {
  std::unique_lock hold(recorder.stopLock);
  bool writing = true;
  for (;;) {
    bool stop = recorder.stopSignal.wait_for(hold, kDrainInterval, [&] { return recorder.stopping; });
    hold.unlock();
    // After a failure the ring fills up and the audio thread's frames are dropped.
    if (writing) writing = drain(recorder);
    if (stop) return;
    hold.lock();
  }
}

void sinkFrames(void* sink, const float* left, const float* right, int32_t n) noexcept {
  recordFrames(static_cast<Recorder*>(sink), left, right, n);
}

void setMessage(std::string* message, const char* text) {
  if (message) *message = text;
}

std::string failureMessage(unsigned long error) {
  char text[128];
  std::snprintf(text, sizeof text, "The recording stopped: the file could not be written (error %lu). ", error);
  return text + fileErrorReason(error);
}

}  // namespace

Recorder* startRecorder(const std::filesystem::path& path, std::string* message,
                        const RecordingFileBackend& backend) {
  std::unique_ptr<Recorder> recorder(new (std::nothrow) Recorder);
  if (recorder) {
    recorder->backend = backend;
    recorder->ring.reset(new (std::nothrow) float[kRecorderRingFrames * 2]);
  }
  if (!recorder || !recorder->ring || backend.open(backend.context, path, &recorder->file) != 0) {
    setMessage(message, "The file could not be opened for writing.");
    return nullptr;
  }
  bool started = writeHeader(*recorder, 0) == 0;
  if (started) {
    try {
      Recorder& r = *recorder;
      recorder->writer = std::thread([&r] { runWriter(r); });
    } catch (...) {
      started = false;
    }
  }
  if (!started) {
    backend.close(recorder->file);
    setMessage(message, "The file could not be opened for writing.");
    return nullptr;
  }
  return recorder.release();
}

bool stopRecorder(Recorder* recorder, std::string* message) {
  if (!recorder) return true;
  {
    std::lock_guard hold(recorder->stopLock);
    recorder->stopping = true;
  }
  recorder->stopSignal.notify_one();
  recorder->writer.join();
  unsigned long error = recorder->failure.load(std::memory_order_acquire);
  if (!recorder->finished) error = finishFile(*recorder);
  if (unsigned long closeError = recorder->backend.close(recorder->file); !error) error = closeError;
  delete recorder;
  if (error) {
    if (message) *message = failureMessage(error);
    return false;
  }
  return true;
}

int32_t recordFrames(Recorder* recorder, const float* left, const float* right, int32_t n) noexcept {
  if (!recorder || n <= 0) return 0;
  int64_t write = recorder->writeCount.load(std::memory_order_relaxed);
  int64_t used = write - recorder->readCount.load(std::memory_order_acquire);
  int32_t taken = static_cast<int32_t>(std::min<int64_t>(n, kRecorderRingFrames - used));
  float* ring = recorder->ring.get();
  for (int32_t i = 0; i < taken; ++i) {
    float* frame = ring + ((write + i) & kRingMask) * 2;
    frame[0] = left[i];
    frame[1] = right[i];
  }
  recorder->writeCount.store(write + taken, std::memory_order_release);
  return taken;
}

bool recorderFailed(const Recorder* recorder, std::string* message) {
  unsigned long error = recorder ? recorder->failure.load(std::memory_order_acquire) : 0;
  if (error && message) *message = failureMessage(error);
  return error != 0;
}

bool startRecording(RecordingTap& tap, const std::filesystem::path& path, std::string* message,
                    const RecordingFileBackend& backend) {
  stopRecording(tap);
  Recorder* recorder = startRecorder(path, message, backend);
  if (!recorder) return false;
  std::unique_lock hold(tap.lock);
  tap.sink = recorder;
  tap.record = sinkFrames;
  return true;
}

bool stopRecording(RecordingTap& tap, std::string* message) {
  Recorder* recorder = nullptr;
  {
    std::unique_lock hold(tap.lock);
    recorder = static_cast<Recorder*>(tap.sink);
    tap.sink = nullptr;
    tap.record = nullptr;
  }
  return stopRecorder(recorder, message);
}

Recorder* tappedRecorder(RecordingTap& tap) {
  std::shared_lock hold(tap.lock);
  return static_cast<Recorder*>(tap.sink);
}

}  // namespace rellisk
