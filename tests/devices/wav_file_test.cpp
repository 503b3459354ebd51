#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devices/wav_file.h"
#include "platform/platform.h"
#include "test_support/temp_folder.h"

namespace rellisk {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

size_t entries(const fs::path& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// The system's files on a disk that takes `budget` bytes in all, then fails as a full one does after
// writing what fits; creating or closing may fail too.
struct FillingDisk {
  size_t budget = SIZE_MAX;
  bool refuseOpen = false;
  bool failClose = false;
  void* systemFile = nullptr;

  static FillingDisk& of(void* context) { return *static_cast<FillingDisk*>(context); }

  RecordingFileBackend backend() {
    RecordingFileBackend b;
    b.context = this;
    // The disk itself travels as the file, holding the system's file.
    b.create = [](void* context, const fs::path& path, const fs::path& like, void** file) -> unsigned long {
      FillingDisk& disk = of(context);
      if (disk.refuseOpen) return 13;
      *file = context;
      return systemRecordingFile().create(nullptr, path, like, &disk.systemFile);
    };
    b.write = [](void* file, const void* bytes, size_t size, size_t* written) -> unsigned long {
      FillingDisk& disk = of(file);
      size_t fits = std::min(size, disk.budget);
      unsigned long error = systemRecordingFile().write(disk.systemFile, bytes, fits, written);
      disk.budget -= *written;
      return error ? error : fits < size ? 28 : 0;
    };
    b.seek = [](void* file, uint64_t offset) { return systemRecordingFile().seek(of(file).systemFile, offset); };
    b.truncate = [](void* file, uint64_t size) { return systemRecordingFile().truncate(of(file).systemFile, size); };
    b.sync = [](void* file) { return systemRecordingFile().sync(of(file).systemFile); };
    b.close = [](void* file) -> unsigned long {
      unsigned long error = systemRecordingFile().close(of(file).systemFile);
      return of(file).failClose ? 5 : error;
    };
    return b;
  }
};

constexpr int32_t kFrames = 10000;

// Writes kFrames frames in blocks of 512 and finishes; false at the first step that fails.
bool writeWhole(WavFileWriter& writer, const fs::path& target, const RecordingFileBackend& backend,
                std::string& message) {
  std::vector<float> left(512), right(512);
  for (int i = 0; i < 512; ++i) {
    left[i] = 0.5f;
    right[i] = -1.5f;  // clipped to full scale
  }
  if (!openWavFile(writer, target, &message, backend)) return false;
  for (int32_t done = 0; done < kFrames; done += 512)
    if (!writeWavFrames(writer, left.data(), right.data(), std::min(512, kFrames - done), &message)) return false;
  return finishWavFile(writer, &message);
}

TEST(WavFile, AFinishedFileReplacesTheTargetWhole) {
  TempFolder folder;
  const fs::path target = folder.path() / "out.wav";
  writeFile(target, "old");
  FillingDisk disk;
  WavFileWriter writer;
  std::string message;
  ASSERT_TRUE(writeWhole(writer, target, disk.backend(), message)) << message;
  std::string wav = readFile(target);
  ASSERT_EQ(wav.size(), 44u + 6u * kFrames);
  auto le32 = [&](size_t at) {
    return uint32_t(uint8_t(wav[at])) | uint32_t(uint8_t(wav[at + 1])) << 8 | uint32_t(uint8_t(wav[at + 2])) << 16 |
           uint32_t(uint8_t(wav[at + 3])) << 24;
  };
  EXPECT_EQ(le32(40), 6u * kFrames);
  EXPECT_EQ(le32(4), 36u + 6u * kFrames);
  // The last frame: 0.5 and -1.5 as the recorder converts them.
  const size_t last = wav.size() - 6;
  EXPECT_EQ(le32(last) & 0xFFFFFF, 4194304u);  // nearest of 0.5 × 8388607, half to even
  EXPECT_EQ(le32(last + 2) >> 8, 0x800001u);   // -8388607
  EXPECT_EQ(entries(folder.path()), 1u);
}

// Whatever step fails, the run says so, the target keeps what it held and no temporary is left.
TEST(WavFile, AFailureAnywhereLeavesTheTargetAsItWas) {
  struct Case {
    const char* what;
    FillingDisk disk;
    std::string message;
  };
  // The stand-in disk fails with these codes on every system; what they mean is the system's.
  const std::string full = fileWriteMessage(28);
  const std::string cannotOpen = "The file could not be opened for writing. ";
  const Case cases[] = {
      {"open refused", {SIZE_MAX, true, false}, cannotOpen + fileErrorReason(13)},
      {"no room for the header", {20, false, false}, cannotOpen + fileErrorReason(28)},
      {"full part-way through the frames", {44 + 6 * 3000 + 3, false, false}, full},
      {"full when the header is rewritten", {44 + 6 * kFrames, false, false}, full},
      {"close fails", {SIZE_MAX, false, true}, fileWriteMessage(5)},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const fs::path target = folder.path() / "out.wav";
    writeFile(target, "old");
    std::string message;
    WavFileWriter writer;
    EXPECT_FALSE(writeWhole(writer, target, c.disk.backend(), message));
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(entries(folder.path()), 1u);
  }
}

TEST(WavFile, AWriterGivenUpPartWayLeavesNothing) {
  TempFolder folder;
  const fs::path target = folder.path() / "out.wav";
  std::string message;
  {
    WavFileWriter writer;
    ASSERT_TRUE(openWavFile(writer, target, &message)) << message;
    float frame[1] = {0.25f};
    ASSERT_TRUE(writeWavFrames(writer, frame, frame, 1, &message)) << message;
    EXPECT_EQ(entries(folder.path()), 1u);  // the temporary
  }
  EXPECT_EQ(entries(folder.path()), 0u);
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// False where the system or the test's rights do not allow links (Windows without developer mode).
bool makeLink(const fs::path& to, const fs::path& link) {
  std::error_code error;
  fs::create_symlink(to, link, error);
  return !error;
}

// A render given a link as its output writes where the link leads and leaves the link, as a document
// save does; a link that leads nowhere is refused with the reason, and nothing is made at its end.
TEST(WavFile, ALinkAsTheTargetIsWrittenThroughAndStaysALink) {
  TempFolder folder;
  fs::create_directory(folder.path() / "real");
  writeFile(folder.path() / "real" / "dest.wav", "old");
  const fs::path link = folder.path() / "out.wav", dangling = folder.path() / "dangling.wav";
  if (!makeLink(fs::path("real") / "dest.wav", link) || !makeLink(fs::path("real") / "missing.wav", dangling))
    GTEST_SKIP() << "this system does not let the test make links";
  FillingDisk disk;
  WavFileWriter writer;
  std::string message;
  ASSERT_TRUE(writeWhole(writer, link, disk.backend(), message)) << message;
  EXPECT_EQ(readFile(folder.path() / "real" / "dest.wav").size(), 44u + 6u * kFrames);
  EXPECT_EQ(fs::read_symlink(link), fs::path("real") / "dest.wav");

  EXPECT_FALSE(openWavFile(writer, dangling, &message, disk.backend()));
  EXPECT_EQ(message, "The file could not be opened for writing. The name is a link to a file that does not exist.");
  EXPECT_EQ(namesIn(folder.path() / "real"), std::vector<std::string>{"dest.wav"});
  EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"dangling.wav", "out.wav", "real"}));
}

// Links planted at the names the writer tries are stepped over, never written through, and cleared
// once the file is in place.
TEST(WavFile, NeverWritesThroughALinkAtATemporaryName) {
  TempFolder folder;
  const fs::path target = folder.path() / "song.wav";
  writeFile(folder.path() / "victim", "precious");
  if (!makeLink("victim", folder.path() / "song.wav.00000001.tmp") ||
      !makeLink("victim", folder.path() / "song.wav.00000002.tmp"))
    GTEST_SKIP() << "this system does not let the test make links";
  uint32_t next = 1;
  FillingDisk disk;
  WavFileWriter writer;
  std::string message;
  ASSERT_TRUE(openWavFile(writer, target, &message, disk.backend(), [&] { return next++; })) << message;
  EXPECT_EQ(writer.temporary.filename(), "song.wav.00000003.tmp");
  float frame[1] = {0.25f};
  ASSERT_TRUE(writeWavFrames(writer, frame, frame, 1, &message)) << message;
  ASSERT_TRUE(finishWavFile(writer, &message)) << message;
  EXPECT_EQ(readFile(folder.path() / "victim"), "precious");
  EXPECT_EQ(readFile(target).size(), 44u + 6u);
  EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"song.wav", "victim"}));
}

// A render killed while it wrote leaves its temporary behind; the next good write of the same file
// clears such leftovers, removing a link at such a name without following it.
TEST(WavFile, AGoodWriteClearsTheTemporariesOfKilledRuns) {
  TempFolder folder;
  const fs::path target = folder.path() / "song.wav";
  {  // a run that dies part-way: its file closes, but nothing removes its temporary
    WavFileWriter killed;
    std::string message;
    ASSERT_TRUE(openWavFile(killed, target, &message)) << message;
    systemRecordingFile().close(killed.file);
    killed.file = nullptr;
  }
  writeFile(folder.path() / "song.wav.0123abcd.tmp", "stale");
  writeFile(folder.path() / "song.wav.tmp", "stale");
  writeFile(folder.path() / "song.wav.notatoken.tmp", "someone's");
  writeFile(folder.path() / "victim", "precious");
  bool linked = makeLink("victim", folder.path() / "song.wav.deadbeef.tmp");
  EXPECT_EQ(namesIn(folder.path()).size(), linked ? 6u : 5u);

  FillingDisk disk;
  WavFileWriter writer;
  std::string message;
  ASSERT_TRUE(writeWhole(writer, target, disk.backend(), message)) << message;
  EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"song.wav", "song.wav.notatoken.tmp", "victim"}));
  EXPECT_EQ(readFile(folder.path() / "victim"), "precious");
}

}  // namespace
}  // namespace rellisk
