#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "test_support/temp_folder.h"

namespace rellisk {
namespace {

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Platform, ReplacesFilesWholeWithBytesUnchanged) {
  TempFolder folder;
  std::filesystem::path path = folder.path() / "a.txt";
  std::string bytes("line\r\nnext\n\0end", 15);
  ASSERT_EQ(replaceFileAtomic(path, "first"), 0u);
  ASSERT_EQ(replaceFileAtomic(path, bytes), 0u);
  EXPECT_EQ(readAll(path), bytes);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "a.txt.tmp"));
  // A folder in the way of the target: the move fails, the temporary file goes.
  std::filesystem::create_directory(folder.path() / "dir");
  std::filesystem::create_directory(folder.path() / "dir" / "inside");
  EXPECT_NE(replaceFileAtomic(folder.path() / "dir", "x"), 0u);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "dir.tmp"));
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
