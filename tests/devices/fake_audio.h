#pragma once
// A scripted audio service for the session tests. Time is virtual: every wait returns at once (stop,
// a pending device change, the buffer event, or a time-out), after running the script's action for
// that wait, and logs the output's status with the wait's length. Past the last scripted wait the
// fake blocks until stop, so that a test reads a complete, deterministic log.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devices/audio_output.h"

namespace rellisk::test {

struct FakeEndpoint {
  std::string name;
  uint32_t bufferFrames = 441;
  uint32_t openCode = 0;   // the stream's initialisation fails with this when not 0
  uint32_t startCode = 0;  // starting it fails with this when not 0
};

class FakeAudio {
 public:
  // The world, changed by the script's actions (which run on the output thread, under the lock).
  bool serviceAvailable = true;
  std::optional<FakeEndpoint> endpoint;   // the default endpoint
  std::vector<uint32_t> paddings;         // one per padding query, then `padding`
  uint32_t padding = 0;
  uint32_t paddingCode = 0;
  uint32_t getBufferCode = 0;
  bool deviceChanged = false;
  std::map<int, std::function<void(FakeAudio&)>> script;  // by wait number, from 0
  int waits = 0;      // how many waits return; the next one blocks until stop
  // For the test's callback.
  std::function<void(float* left, float* right, uint32_t frames)> fill;

  AudioBackend backend();
  // Starts the output and returns it once attached; the log starts with its first wait.
  AudioOutput* start();
  // Blocks until the output thread sits in the wait past the script.
  void waitUntilDone();
  std::vector<std::string> log();
  std::vector<float> played();  // every released frame, interleaved
  int streamsOpen();            // streams opened and not yet closed

  // Output thread, from the callback.
  void callback(float* left, float* right, uint32_t frames);

 private:
  friend struct FakeAudioCalls;
  std::string status();
  std::mutex lock_;
  std::condition_variable changed_;
  AudioOutput* output_ = nullptr;
  bool stop_ = false;
  bool done_ = false;
  int waited_ = 0;
  size_t paddingIndex_ = 0;
  bool streamOpen_ = false;
  int openStreams_ = 0;
  std::vector<std::string> log_;
  std::vector<float> buffer_;
  std::vector<float> played_;
};

}  // namespace rellisk::test
