#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#endif

#include "test_support/small_disk.h"
#include "test_support/temp_folder.h"

namespace rellisk {
namespace {

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// False where the system or the test's rights do not allow links (Windows without developer mode).
bool makeLink(const std::filesystem::path& to, const std::filesystem::path& link) {
  std::error_code error;
  std::filesystem::create_symlink(to, link, error);
  return !error;
}

// Tokens for the temporary names a save will try, in order.
std::function<uint32_t()> tokens(std::vector<uint32_t> list) {
  return [list, next = size_t(0)]() mutable { return list[std::min(next++, list.size() - 1)]; };
}

TEST(Platform, ReplacesFilesWholeWithBytesUnchanged) {
  TempFolder folder;
  std::filesystem::path path = folder.path() / "a.txt";
  std::string bytes("line\r\nnext\n\0end", 15);
  ASSERT_EQ(replaceFileAtomic(path, "first"), 0u);
  ASSERT_EQ(replaceFileAtomic(path, bytes), 0u);
  EXPECT_EQ(readAll(path), bytes);
  EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"a.txt"});  // no temporary left
  // A folder in the way of the target: the move fails, the temporary file goes.
  std::filesystem::create_directory(folder.path() / "dir");
  std::filesystem::create_directory(folder.path() / "dir" / "inside");
  EXPECT_NE(replaceFileAtomic(folder.path() / "dir", "x"), 0u);
  EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"a.txt", "dir"}));
}

TEST(Platform, TemporaryNamesAreNewFilesBesideTheTarget) {
  std::filesystem::path target = std::filesystem::path("folder") / "a.voicing";
  EXPECT_EQ(temporaryPathFor(target, 0x1234abcd), std::filesystem::path("folder") / "a.voicing.1234abcd.tmp");
  EXPECT_EQ(temporaryPathFor(target, 7), std::filesystem::path("folder") / "a.voicing.00000007.tmp");
}

TEST(Platform, NeverWritesThroughAFileOrLinkAtATemporaryName) {
  TempFolder folder;
  std::filesystem::path target = folder.path() / "doc.voicing";
  std::filesystem::path victim = folder.path() / "victim";
  std::ofstream(victim, std::ios::binary) << "precious";
  ASSERT_EQ(replaceFileAtomic(target, "old"), 0u);
  if (!makeLink(victim, folder.path() / "probe")) GTEST_SKIP() << "this system does not let the test make links";
  std::filesystem::remove(folder.path() / "probe");
  std::vector<std::filesystem::path> planted = {folder.path() / "doc.voicing.tmp", *temporaryPathFor(target, 1),
                                                *temporaryPathFor(target, 2)};
  for (const auto& name : planted) ASSERT_TRUE(makeLink(victim, name)) << name;
  std::ofstream(*temporaryPathFor(target, 3), std::ios::binary) << "another save's";
  planted.push_back(*temporaryPathFor(target, 3));

  // Every name a save tries is taken: it fails and leaves everything as it was.
  unsigned long error = replaceFileAtomic(target, "new", tokens({1, 2, 3}));
  EXPECT_NE(error, 0u);
  EXPECT_EQ(readAll(target), "old");
  EXPECT_EQ(readAll(victim), "precious");
  EXPECT_EQ(readAll(planted[3]), "another save's");
  for (const auto& name : planted) EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(name)));

  // With a free name further on it succeeds; what it stepped over is cleared as stale, links unfollowed.
  ASSERT_EQ(replaceFileAtomic(target, "new", tokens({1, 2, 3, 4})), 0u);
  EXPECT_EQ(readAll(target), "new");
  EXPECT_FALSE(std::filesystem::is_symlink(target));
  EXPECT_EQ(readAll(victim), "precious");
  EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"doc.voicing", "victim"}));
}

TEST(Platform, ATargetThatIsALinkStaysOneAndItsFileGetsTheBytes) {
  TempFolder folder;
  std::filesystem::create_directory(folder.path() / "real");
  std::filesystem::path file = folder.path() / "real" / "dest.voicing";
  std::ofstream(file, std::ios::binary) << "old";
  std::filesystem::path link = folder.path() / "doc.voicing", hop = folder.path() / "hop.voicing";
  if (!makeLink(std::filesystem::path("real") / "dest.voicing", hop) || !makeLink("hop.voicing", link))
    GTEST_SKIP() << "this system does not let the test make links";
  ASSERT_EQ(replaceFileAtomic(link, "new"), 0u);
  EXPECT_EQ(readAll(file), "new");
  EXPECT_EQ(std::filesystem::read_symlink(link), "hop.voicing");
  EXPECT_EQ(std::filesystem::read_symlink(hop), std::filesystem::path("real") / "dest.voicing");
  EXPECT_EQ(namesIn(folder.path() / "real"), std::vector<std::string>{"dest.voicing"});
  EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"doc.voicing", "hop.voicing", "real"}));
}

#ifndef _WIN32
TEST(Platform, KeepsTheTargetsPermissionBits) {
  using std::filesystem::perms;
  TempFolder folder;
  for (perms mode : {perms(0600), perms(0640), perms(0755), perms(0444), perms(0604)}) {
    std::filesystem::path target = folder.path() / "doc.voicing";
    std::ofstream(target) << "old";
    std::filesystem::permissions(target, mode);
    ASSERT_EQ(replaceFileAtomic(target, "new"), 0u);
    EXPECT_EQ(std::filesystem::status(target).permissions(), mode) << std::oct << int(mode);
    std::filesystem::remove(target);
  }
  // A new file gets what any new file gets: 0666 less the umask.
  mode_t mask = ::umask(027);
  ASSERT_EQ(replaceFileAtomic(folder.path() / "new.voicing", "x"), 0u);
  ::umask(mask);
  EXPECT_EQ(std::filesystem::status(folder.path() / "new.voicing").permissions(), perms(0640));
}
#endif

TEST(Platform, ASuccessfulSaveClearsOnlyItsOwnStaleTemporaries) {
  TempFolder folder;
  std::filesystem::path target = folder.path() / "a.voicing";
  struct Entry {
    const char* name;
    bool stale;
  } entries[] = {
      {"a.voicing.tmp", true},             // the fixed name of earlier versions
      {"a.voicing.1234abcd.tmp", true},
      {"a.voicing.00000000.tmp", true},
      {"a.voicing", false},
      {"a.voicing.x.voicing.tmp", false},  // another document's temporary
      {"b.voicing.1234abcd.tmp", false},
      {"xa.voicing.1234abcd.tmp", false},
      {"a.voicing.1234abc.tmp", false},
      {"a.voicing.1234abcd.tmp.bak", false},
      {"a.voicing.1234ABCG.tmp", false},
      {"a.voicingX1234abcdXtmp", false},
  };
  for (const Entry& e : entries) std::ofstream(folder.path() / e.name, std::ios::binary) << e.name;
  std::filesystem::create_directory(folder.path() / "a.voicing.ffffffff.tmp");  // a folder is nobody's temporary
  std::filesystem::path victim = folder.path() / "victim";
  std::ofstream(victim) << "precious";
  bool linked = makeLink(victim, folder.path() / "a.voicing.deadbeef.tmp");

  ASSERT_EQ(replaceFileAtomic(target, "saved"), 0u);
  for (const Entry& e : entries) {
    EXPECT_EQ(std::filesystem::exists(folder.path() / e.name), !e.stale) << e.name;
    if (!e.stale && std::string_view(e.name) != "a.voicing") {
      EXPECT_EQ(readAll(folder.path() / e.name), e.name);
    }
  }
  EXPECT_EQ(readAll(target), "saved");
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "a.voicing.ffffffff.tmp"));
  EXPECT_EQ(readAll(victim), "precious");
  if (linked) {
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder.path() / "a.voicing.deadbeef.tmp")));
  }
}

// Two threads save one file over and over while a third reads it. Each call's text is its own, so
// the reader can tell whose bytes it saw: it must always see one whole text, and only ever the text
// of a call that reported success (a call that failed must not have put its bytes in place).
TEST(Platform, ConcurrentSavesOfOneFileReportHonestly) {
  TempFolder folder;
  std::filesystem::path target = folder.path() / "doc.voicing";
  constexpr int kSaves = 150;
  auto text = [](int thread, int save) {
    std::string head = std::to_string(thread) + " " + std::to_string(save) + "\n";
    std::string body(thread == 0 ? 120000 : 30000, static_cast<char>('a' + (thread * 7 + save) % 26));
    return head + body + head;
  };
  ASSERT_EQ(replaceFileAtomic(target, text(0, -1)), 0u);
  std::vector<unsigned long> results[2] = {std::vector<unsigned long>(kSaves), std::vector<unsigned long>(kSaves)};
  std::atomic<bool> done{false};
  std::vector<std::string> wrong;  // what the reader saw that is not a whole text
  std::vector<std::pair<int, int>> seen;
  std::thread reader([&] {
    while (!done) {
      std::ifstream in(target, std::ios::binary);
      if (!in) {
        // Windows refuses an open for the instant a file is being replaced; it never shows part of one.
#ifndef _WIN32
        wrong.push_back("the file could not be opened");
#endif
        continue;
      }
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      int thread = -1, save = -2;
      if (std::sscanf(bytes.c_str(), "%d %d", &thread, &save) != 2 || thread < 0 || thread > 1 ||
          bytes != text(thread, save)) {
        wrong.push_back(bytes.substr(0, 40) + "... (" + std::to_string(bytes.size()) + " bytes)");
        continue;
      }
      if (seen.empty() || seen.back() != std::pair(thread, save)) seen.emplace_back(thread, save);
    }
  });
  std::thread writers[2];
  for (int t = 0; t < 2; ++t)
    writers[t] = std::thread([&, t] {
      for (int i = 0; i < kSaves; ++i) results[t][i] = replaceFileAtomic(target, text(t, i));
    });
  for (std::thread& w : writers) w.join();
  done = true;
  reader.join();

  EXPECT_TRUE(wrong.empty()) << wrong.size() << " partial or mixed reads, the first: " << wrong.front();
  std::string last = readAll(target);
  int thread = -1, save = -2;
  ASSERT_EQ(std::sscanf(last.c_str(), "%d %d", &thread, &save), 2);
  ASSERT_EQ(last, text(thread, save));
  seen.emplace_back(thread, save);
  for (auto [t, i] : seen) {
    if (i >= 0) {
      EXPECT_EQ(results[t][i], 0u) << "thread " << t << " save " << i << " failed, yet its text was in place";
    }
  }
  int successes = 0;
  for (const auto& r : results) successes += static_cast<int>(std::count(r.begin(), r.end(), 0u));
  EXPECT_GT(successes, 0);
  EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"doc.voicing"});
}

TEST(Platform, ALinkThatLeadsNowhereIsRefusedInWords) {
  TempFolder folder;
  std::filesystem::create_directory(folder.path() / "real");
  std::filesystem::path link = folder.path() / "doc.voicing";
  if (!makeLink(std::filesystem::path("real") / "missing.voicing", link))
    GTEST_SKIP() << "this system does not let the test make links";
  unsigned long error = replaceFileAtomic(link, "new");
  EXPECT_EQ(error, danglingLinkError());
  EXPECT_EQ(fileWriteMessage(error), "The file could not be written. The name is a link to a file that does not exist.");
  EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "real"));
  EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"doc.voicing", "real"}));
}

TEST(Platform, WriteFailuresSayWhatHappened) {
  TempFolder folder;
  unsigned long error = replaceFileAtomic(folder.path() / "missing" / "doc.voicing", "x");
  EXPECT_EQ(fileWriteMessage(error),
            "The file could not be written (error " + std::to_string(error) + "). The folder does not exist.");
#ifndef _WIN32
  // The failures a save meets, by the system's codes; those a test cannot make as root are told apart
  // only here.
  struct Case {
    unsigned long error;
    const char* reason;
  };
  for (Case c : {Case{ENOSPC, "The disk is full."}, Case{EROFS, "The disk is read-only."},
                 Case{EACCES, "Permission was denied (the folder or the file is read-only for this user)."},
                 Case{ENAMETOOLONG, "The name is too long."}, Case{ENOTDIR, "A part of the path is not a folder."}})
    EXPECT_EQ(fileErrorReason(c.error), c.reason) << c.error;
  EXPECT_EQ(fileErrorReason(EHOSTDOWN).rfind("The system reports: ", 0), 0u);

  std::ofstream(folder.path() / "file") << "x";
  error = replaceFileAtomic(folder.path() / "file" / "doc.voicing", "x");
  EXPECT_EQ(fileWriteMessage(error), "The file could not be written (error " + std::to_string(ENOTDIR) +
                                         "). A part of the path is not a folder.");
#endif
#ifdef __linux__
  // A disk that fills for real: a small tmpfs, where the system allows mounting one.
  std::filesystem::path small = folder.path() / "small";
  SmallDisk disk(small);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.problem();
  ASSERT_EQ(replaceFileAtomic(small / "doc.voicing", "old"), 0u);
  error = replaceFileAtomic(small / "doc.voicing", std::string(256 * 1024, 'x'));
  EXPECT_EQ(fileWriteMessage(error), "The file could not be written (error " + std::to_string(ENOSPC) +
                                         "). The disk is full.");
  EXPECT_EQ(readAll(small / "doc.voicing"), "old");
  EXPECT_EQ(namesIn(small), std::vector<std::string>{"doc.voicing"});
#endif
}

#ifndef _WIN32
// Any bytes but '/' and NUL make a name here, up to the system's own limit for one name.
TEST(Platform, SavesUnderAnyNameTheSystemAllows) {
  TempFolder folder;
  const std::string notUtf8 = "bad\xff\xfe.voicing";
  ASSERT_EQ(replaceFileAtomic(folder.path() / notUtf8, "first"), 0u);
  ASSERT_EQ(replaceFileAtomic(folder.path() / notUtf8, "second"), 0u);
  std::string bytes;
  EXPECT_EQ(readFileBytes(folder.path() / notUtf8, 100, bytes), FileRead::kOk);
  EXPECT_EQ(bytes, "second");

  // A name with no room left for the temporary's suffix saves too: the temporary's name is cut to the
  // limit, and a stale one of that form is cleared like any other.
  const std::string stale = std::string(NAME_MAX - 13, 'n') + ".0123abcd.tmp";
  for (size_t length : {size_t(244), size_t(NAME_MAX)}) {
    SCOPED_TRACE(length);
    std::filesystem::path target = folder.path() / std::string(length, 'n');
    std::ofstream(folder.path() / stale) << "stale";
    ASSERT_EQ(replaceFileAtomic(target, "long"), 0u);
    EXPECT_EQ(readAll(target), "long");
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{notUtf8, target.filename().string()}));
    std::filesystem::remove(target);
  }
  // One byte more is a name no file can have: refused before anything is touched, in words.
  unsigned long error = replaceFileAtomic(folder.path() / std::string(NAME_MAX + 1, 'n'), "x");
  EXPECT_EQ(error, pathTooLongError());
  EXPECT_EQ(fileWriteMessage(error), "The file could not be written (error " + std::to_string(ENAMETOOLONG) +
                                         "). The name is too long.");
  EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{notUtf8});
}
#endif

// Whole-file reads take regular files only, and tell a folder apart; a pipe or a device is refused
// without waiting for a writer that never comes.
TEST(Platform, ReadsOnlyRegularFilesAndNeverWaits) {
  TempFolder folder;
  std::ofstream(folder.path() / "doc.json", std::ios::binary) << "{}";
  struct Case {
    std::filesystem::path path;
    uint64_t limit;
    FileRead result;
    const char* bytes;
  };
  const Case cases[] = {{folder.path() / "doc.json", 2, FileRead::kOk, "{}"},
                        {folder.path() / "doc.json", 1, FileRead::kTooLarge, ""},
                        {folder.path() / "missing.json", 100, FileRead::kUnreadable, ""},
                        {folder.path(), 100, FileRead::kFolder, ""}};
  for (const Case& c : cases) {
    std::string bytes = "left over";
    EXPECT_EQ(readFileBytes(c.path, c.limit, bytes), c.result) << c.path;
    EXPECT_EQ(bytes, c.bytes) << c.path;
  }
  EXPECT_EQ(fileReadMessage("The file could not be read.", FileRead::kFolder),
            "The file could not be read. It is a folder.");
  EXPECT_EQ(fileReadMessage("The file could not be read.", FileRead::kUnreadable), "The file could not be read.");
  EXPECT_EQ(fileReadMessage("The file could not be read.", FileRead::kNotAFile),
            "The file could not be read. It is not a regular file but a pipe, a device or a socket.");
  std::string bytes;
#ifdef _WIN32
  EXPECT_EQ(readFileBytes("NUL", 100, bytes), FileRead::kNotAFile);
#else
  EXPECT_EQ(readFileBytes("/dev/null", 100, bytes), FileRead::kNotAFile);
  std::filesystem::path fifo = folder.path() / "pipe.voicing";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto reading = std::async(std::launch::async, [&] {
    std::string piped;
    return readFileBytes(fifo, 100, piped);
  });
  if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the read waits for a writer";
    // Lets the blocked read go, so that the test ends.
    while (reading.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
  }
  EXPECT_EQ(reading.get(), FileRead::kNotAFile);
#endif
}

TEST(Platform, ListsFilesByPattern) {
  TempFolder folder;
  for (const char* name : {"b.soundboard", "a.soundboard", "c.voicing", "soundboard"})
    std::ofstream(folder.path() / name) << "x";
  std::filesystem::create_directory(folder.path() / "d.soundboard");
  std::vector<std::filesystem::path> found = listFiles(folder.path(), "*.soundboard");
  std::vector<std::string> names;
  for (const auto& p : found) names.push_back(p.filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.soundboard", "b.soundboard"}));
  EXPECT_TRUE(listFiles(folder.path() / "missing", "*").empty());
}

TEST(Platform, CountersAndGuids) {
  int64_t a = performanceCounter();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  int64_t b = performanceCounter();
  EXPECT_GT(performanceFrequency(), 0);
  EXPECT_GE(static_cast<double>(b - a) / static_cast<double>(performanceFrequency()), 0.004);
  auto g1 = systemGuid(), g2 = systemGuid();
  ASSERT_TRUE(g1 && g2);
  EXPECT_NE(*g1, *g2);
  EXPECT_EQ((*g1)[6] >> 4, 4);  // a random (version 4) GUID, in standard byte order
}

TEST(Platform, LoadsLibrariesAndResolvesNames) {
  EXPECT_EQ(loadLibrary("no-such-library-rellisk"), nullptr);
  EXPECT_EQ(librarySymbol(nullptr, "x"), nullptr);
  EXPECT_TRUE(std::filesystem::exists(programFolder()));
}

}  // namespace
}  // namespace rellisk
