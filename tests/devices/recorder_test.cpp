#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devices/recorder.h"
#include "platform/platform.h"
#include "test_support/small_disk.h"
#include "test_support/temp_folder.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace rellisk {
namespace {

constexpr unsigned long kDiskFull = 112;
const char* const kOpenFailed = "The file could not be opened for writing.";

// A disk in memory that holds `capacity` bytes; writes past it fail with kDiskFull after writing
// what fits. While `held`, writes of frames (not of the header) wait, as a very slow disk would.
struct FakeDisk {
  std::string bytes;
  size_t position = 0;
  size_t capacity = std::numeric_limits<size_t>::max();
  bool refuseOpen = false;
  std::mutex lock;
  std::condition_variable released;
  bool held = false;

  void release() {
    {
      std::lock_guard hold(lock);
      held = false;
    }
    released.notify_all();
  }

  RecordingFileBackend backend() {
    RecordingFileBackend b;
    b.context = this;
    b.open = [](void* context, const std::filesystem::path&, void** file) -> unsigned long {
      auto* disk = static_cast<FakeDisk*>(context);
      if (disk->refuseOpen) return 5;
      disk->bytes.clear();
      disk->position = 0;
      *file = disk;
      return 0;
    };
    b.write = [](void* file, const void* data, size_t size, size_t* written) -> unsigned long {
      auto* disk = static_cast<FakeDisk*>(file);
      if (disk->position >= 44) {
        std::unique_lock hold(disk->lock);
        disk->released.wait(hold, [&] { return !disk->held; });
      }
      size_t room = disk->capacity > disk->position ? disk->capacity - disk->position : 0;
      *written = std::min(size, room);
      if (disk->bytes.size() < disk->position + *written) disk->bytes.resize(disk->position + *written);
      std::memcpy(disk->bytes.data() + disk->position, data, *written);
      disk->position += *written;
      return *written < size ? kDiskFull : 0;
    };
    b.seek = [](void* file, uint64_t offset) -> unsigned long {
      static_cast<FakeDisk*>(file)->position = offset;
      return 0;
    };
    b.truncate = [](void* file, uint64_t size) -> unsigned long {
      static_cast<FakeDisk*>(file)->bytes.resize(size);
      return 0;
    };
    b.close = [](void*) -> unsigned long { return 0; };
    return b;
  }
};

uint32_t le(const std::string& bytes, size_t offset, int size) {
  uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[offset + i]);
  return v;
}

// The 24-bit samples after the header, left and right interleaved, sign-extended.
std::vector<int32_t> samples(const std::string& wav) {
  std::vector<int32_t> values;
  for (size_t p = 44; p + 3 <= wav.size(); p += 3) {
    uint32_t v = le(wav, p, 3);
    values.push_back(static_cast<int32_t>(v << 8) >> 8);
  }
  return values;
}

// Checks the header against the frames it holds.
void expectHeader(const std::string& wav, uint32_t frames) {
  ASSERT_EQ(wav.size(), 44 + 6 * size_t(frames));
  struct Field {
    size_t offset;
    int size;
    uint32_t value;
  };
  for (Field f : {Field{4, 4, 36 + 6 * frames}, Field{16, 4, 16}, Field{20, 2, 1}, Field{22, 2, 2},
                  Field{24, 4, 44100}, Field{28, 4, 264600}, Field{32, 2, 6}, Field{34, 2, 24},
                  Field{40, 4, 6 * frames}}) {
    EXPECT_EQ(le(wav, f.offset, f.size), f.value) << "at offset " << f.offset;
  }
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(wav.substr(36, 4), "data");
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Frame k carries k in both channels (negated on the right), exactly representable in 24 bits.
float indexSample(int64_t k) { return static_cast<float>(double(k) / 8388607.0); }

// Records frames first..first+count, retrying what the ring cannot take yet.
void recordIndexed(Recorder* recorder, int64_t first, int64_t count) {
  std::vector<float> left(1000), right(1000);
  for (int64_t k = first; k < first + count;) {
    int32_t n = static_cast<int32_t>(std::min<int64_t>(1000, first + count - k));
    for (int32_t i = 0; i < n; ++i) {
      left[i] = indexSample(k + i);
      right[i] = -left[i];
    }
    int32_t taken = recordFrames(recorder, left.data(), right.data(), n);
    if (taken == 0) std::this_thread::yield();
    k += taken;
  }
}

void expectIndexed(const std::vector<int32_t>& values, size_t at, int64_t first, int64_t count) {
  ASSERT_GE(values.size(), at + 2 * size_t(count));
  for (int64_t k = 0; k < count; ++k) {
    if (values[at + 2 * k] != first + k || values[at + 2 * k + 1] != -(first + k)) {
      ADD_FAILURE() << "frame " << k << " reads " << values[at + 2 * k] << ", expected " << first + k;
      return;
    }
  }
}

// Samples as a float can hold them, and what the file must say. The one tie a float can make is
// ±0.5 (4194303.5), where rounding to even and rounding halves away agree.
struct Conversion {
  float sample;
  int32_t value;
};
const Conversion kConversions[] = {
    {0.0f, 0},
    {0.5f, 4194304},
    {std::nextafter(0.5f, 0.0f), 4194303},
    {static_cast<float>(3.4 / 8388607), 3},
    {static_cast<float>(2.6 / 8388607), 3},
    {1e-7f, 1},
    {1.0f, 8388607},
    {1.5f, 8388607},
    {std::numeric_limits<float>::infinity(), 8388607},
    {std::numeric_limits<float>::quiet_NaN(), 0},
};

void recordConversions(Recorder* recorder) {
  std::vector<float> left, right;
  for (Conversion c : kConversions) {
    left.push_back(c.sample);
    right.push_back(-c.sample);
  }
  ASSERT_EQ(recordFrames(recorder, left.data(), right.data(), int32_t(left.size())), int32_t(left.size()));
}

void expectConversions(const std::vector<int32_t>& values) {
  ASSERT_EQ(values.size(), 2 * std::size(kConversions));
  for (size_t i = 0; i < std::size(kConversions); ++i) {
    SCOPED_TRACE(kConversions[i].sample);
    EXPECT_EQ(values[2 * i], kConversions[i].value);
    EXPECT_EQ(values[2 * i + 1], -kConversions[i].value);
  }
}

TEST(Recorder, OneSecondMakesTheHeaderAndSixBytesAFrame) {
  TempFolder folder;
  std::filesystem::path path = folder.path() / "one second.wav";
  std::string message;
  Recorder* recorder = startRecorder(path, &message);
  ASSERT_NE(recorder, nullptr) << message;
  recordIndexed(recorder, 0, 44100);
  EXPECT_TRUE(stopRecorder(recorder, &message)) << message;
  std::string wav = readFile(path);
  expectHeader(wav, 44100);
  expectIndexed(samples(wav), 0, 0, 44100);
}

TEST(Recorder, SamplesBecomeTheNearest24BitValueClippedAtFullScale) {
  FakeDisk disk;
  Recorder* recorder = startRecorder("fake.wav", nullptr, disk.backend());
  ASSERT_NE(recorder, nullptr);
  recordConversions(recorder);
  EXPECT_TRUE(stopRecorder(recorder));
  expectHeader(disk.bytes, std::size(kConversions));
  expectConversions(samples(disk.bytes));
}

// Read back by sox, which knows nothing of how we write.
#ifndef _WIN32
std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

bool haveSox() { return std::system("command -v sox >/dev/null 2>&1 && command -v soxi >/dev/null 2>&1") == 0; }

// sox's own reading of the file: sample count per channel and the samples as 32-bit integers.
struct SoxReading {
  std::string format;
  int64_t frames = -1;
  std::vector<int32_t> values;
};

SoxReading soxRead(const std::filesystem::path& path) {
  SoxReading reading;
  std::string quoted = "'" + path.string() + "'";
  reading.format = run("soxi -t " + quoted + " && soxi -r " + quoted + " && soxi -c " + quoted +
                       " && soxi -b " + quoted + " && soxi -e " + quoted);
  std::string frames = run("soxi -s " + quoted);
  if (!frames.empty()) reading.frames = std::stoll(frames);
  std::string raw = run("sox " + quoted + " -t raw -e signed-integer -b 32 -L - 2>/dev/null");
  for (size_t p = 0; p + 4 <= raw.size(); p += 4) reading.values.push_back(static_cast<int32_t>(le(raw, p, 4)) >> 8);
  return reading;
}

TEST(Recorder, SoxReadsTheRecordingAsStereo24BitAt44100) {
  if (!haveSox()) GTEST_SKIP() << "sox is not installed";
  TempFolder folder;
  std::filesystem::path path = folder.path() / "conversions.wav";
  Recorder* recorder = startRecorder(path, nullptr);
  ASSERT_NE(recorder, nullptr);
  recordConversions(recorder);
  ASSERT_TRUE(stopRecorder(recorder));
  SoxReading reading = soxRead(path);
  EXPECT_EQ(reading.format, "wav\n44100\n2\n24\nSigned Integer PCM\n");
  EXPECT_EQ(reading.frames, int64_t(std::size(kConversions)));
  expectConversions(reading.values);
}
#endif

TEST(Recorder, AFileThatCannotBeStartedGivesNoRecorder) {
  TempFolder folder;
  FakeDisk refusing, tiny;
  refusing.refuseOpen = true;
  tiny.capacity = 20;  // not even the header fits
  struct Case {
    const char* name;
    std::filesystem::path path;
    RecordingFileBackend backend;
  };
  std::vector<Case> cases = {{"refused", "x.wav", refusing.backend()},
                             {"header does not fit", "x.wav", tiny.backend()},
                             {"missing folder", folder.path() / "missing" / "x.wav", systemRecordingFile()}};
#ifdef __linux__
  cases.push_back({"a device that is always full", "/dev/full", systemRecordingFile()});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message;
    EXPECT_EQ(startRecorder(c.path, &message, c.backend), nullptr);
    EXPECT_EQ(message, kOpenFailed);
  }
#ifndef _WIN32
  // A pipe that nobody reads: refused at once, not waited on with the window thread held.
  std::filesystem::path fifo = folder.path() / "pipe.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto starting = std::async(std::launch::async, [&] {
    std::string message;
    return std::pair(startRecorder(fifo, &message), message);
  });
  if (starting.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    std::fprintf(stderr, "startRecorder waits for a reader of a pipe\n");
    std::_Exit(1);  // the blocked open cannot be joined
  }
  EXPECT_EQ(starting.get(), std::pair(static_cast<Recorder*>(nullptr), std::string(kOpenFailed)));
#endif
}

// Waits for the writer thread to notice the failure; a recording that never fails times out.
bool waitForFailure(Recorder* recorder, std::string* message) {
  for (int i = 0; i < 20000 && !recorderFailed(recorder, message); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return recorderFailed(recorder, message);
}

// The disk fills in the middle of a frame, at the end of a chunk, and in a later chunk: the
// recording stops, says why, and the file holds a valid WAV of the whole frames that were written.
TEST(Recorder, AFullDiskStopsTheRecordingAndLeavesAValidShorterFile) {
  struct Case {
    size_t capacity;
    int64_t recorded;
    int64_t kept;
  };
  const std::string expected = "The recording stopped: the file could not be written (error 112). " + fileErrorReason(112);
  for (Case c : {Case{44 + 6 * 1000 + 3, 5000, 1000}, Case{44 + 6 * 4096, 9000, 4096},
                 Case{44 + 6 * 5000, 9000, 5000}}) {
    SCOPED_TRACE(c.capacity);
    FakeDisk disk;
    disk.capacity = c.capacity;
    Recorder* recorder = startRecorder("fake.wav", nullptr, disk.backend());
    ASSERT_NE(recorder, nullptr);
    recordIndexed(recorder, 0, c.recorded);
    std::string message;
    EXPECT_TRUE(waitForFailure(recorder, &message));
    EXPECT_EQ(message, expected);
    // The file is whole already, before anyone stops the recording.
    expectHeader(disk.bytes, uint32_t(c.kept));
    message.clear();
    EXPECT_FALSE(stopRecorder(recorder, &message));
    EXPECT_EQ(message, expected);
    expectHeader(disk.bytes, uint32_t(c.kept));
    expectIndexed(samples(disk.bytes), 0, 0, c.kept);
  }
}

// While the disk is slow the ring takes exactly its size and drops the rest; once it drains, what
// follows goes on in order across the ring's end.
TEST(Recorder, FramesThatDoNotFitTheRingAreDroppedAndTheRestKeepTheirOrder) {
  FakeDisk disk;
  disk.held = true;
  Recorder* recorder = startRecorder("fake.wav", nullptr, disk.backend());
  ASSERT_NE(recorder, nullptr);
  std::vector<float> left(1000), right(1000);
  int64_t taken = 0;
  for (int64_t k = 0; k < 300000; k += 1000) {
    for (int i = 0; i < 1000; ++i) {
      left[i] = indexSample(k + i);
      right[i] = -left[i];
    }
    taken += recordFrames(recorder, left.data(), right.data(), 1000);
  }
  EXPECT_EQ(taken, kRecorderRingFrames);
  disk.release();
  recordIndexed(recorder, 300000, 100000);
  ASSERT_TRUE(stopRecorder(recorder));
  expectHeader(disk.bytes, uint32_t(kRecorderRingFrames + 100000));
  std::vector<int32_t> values = samples(disk.bytes);
  expectIndexed(values, 0, 0, kRecorderRingFrames);
  expectIndexed(values, 2 * kRecorderRingFrames, 300000, 100000);
}

// The Record command's swap: while the tap holds the recorder the output chain's blocks reach the
// file; after the stop nothing does.
TEST(Recording, TheTapFeedsTheRecorderUntilItIsStopped) {
  FakeDisk disk;
  RecordingTap tap;
  OutputChain chain;
  chain.recording = &tap;
  std::vector<float> left(512), right(512);
  std::string message;
  ASSERT_TRUE(startRecording(tap, "fake.wav", &message, disk.backend())) << message;
  EXPECT_NE(tappedRecorder(tap), nullptr);
  for (int i = 0; i < 10; ++i) runOutputChain(&chain, left.data(), right.data(), 512);
  EXPECT_TRUE(stopRecording(tap, &message)) << message;
  EXPECT_EQ(tappedRecorder(tap), nullptr);
  runOutputChain(&chain, left.data(), right.data(), 512);
  expectHeader(disk.bytes, 5120);
  EXPECT_EQ(samples(disk.bytes), std::vector<int32_t>(2 * 5120, 0));

  FakeDisk refusing;
  refusing.refuseOpen = true;
  EXPECT_FALSE(startRecording(tap, "x.wav", &message, refusing.backend()));
  EXPECT_EQ(message, kOpenFailed);
  EXPECT_EQ(tappedRecorder(tap), nullptr);
  EXPECT_TRUE(stopRecording(tap));
}

#ifdef __linux__
// A real file system that fills up: a small tmpfs, where the system allows mounting one.
TEST(Recorder, AFullFileSystemStopsTheRecordingWithAValidFile) {
  TempFolder folder;
  std::filesystem::path mountPoint = folder.path() / "small";
  SmallDisk disk(mountPoint);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.problem();
  std::filesystem::path path = mountPoint / "full.wav";
  Recorder* recorder = startRecorder(path, nullptr);
  ASSERT_NE(recorder, nullptr);
  recordIndexed(recorder, 0, 20000);  // 120 kB
  std::string message;
  EXPECT_TRUE(waitForFailure(recorder, &message));
  EXPECT_FALSE(stopRecorder(recorder, &message));
  EXPECT_EQ(message, "The recording stopped: the file could not be written (error 28). The disk is full.");
  std::string wav = readFile(path);
  ASSERT_GT(wav.size(), 44u);
  uint32_t frames = le(wav, 40, 4) / 6;
  EXPECT_GT(frames, 0u);
  EXPECT_LT(frames, 20000u);
  expectHeader(wav, frames);
  expectIndexed(samples(wav), 0, 0, frames);
  if (haveSox()) {
    EXPECT_EQ(soxRead(path).frames, int64_t(frames));
  }
}
#endif

}  // namespace
}  // namespace rellisk
