// The host's audio thread playing notes while its main thread restores states that replace the
// instrument: the case ThreadSanitizer watches.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>

#include "lv2_host.h"

namespace rellisk {
namespace {

using test::Host;
using test::Instance;

// A file that can't be opened gives an empty string, which the test checks for before it starts
// the thread.
std::string fileText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PluginRace, NotesWhileARestoreReplacesTheInstrument) {
  Host host;
  Instance instance(host);
  ASSERT_TRUE(instance.valid());
  const uint32_t voicingKey = host.urids().map("urn:rellisk:harpsichord#voicing");
  const uint32_t stringType = host.urids().map(LV2_ATOM__String);
  const std::string documents[] = {fileText("presets/Italian Single.voicing"), fileText("presets/Flemish Double.voicing")};
  ASSERT_FALSE(documents[0].empty() || documents[1].empty());

  std::atomic<bool> stop{false};
  std::thread audio([&] {
    for (uint8_t i = 0; !stop.load(); ++i) {
      // Each run appends its block, so without clearing the buffers would grow until the thread
      // stops.
      instance.left.clear();
      instance.right.clear();
      const uint8_t key = static_cast<uint8_t>(48 + i % 24);
      // The note-off is for the key started three blocks earlier, so notes overlap: block 5 starts
      // 53 and releases 50, begun in block 2.
      instance.run(512, {{10, LV2_MIDI_MSG_NOTE_ON, key, 90}, {300, LV2_MIDI_MSG_NOTE_OFF, static_cast<uint8_t>(key - 3), 64}});
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  for (int round = 0; round < 4; ++round) {
    test::SavedState state;
    // The added zero byte counts in the stored size, as an LV2 string atom's does.
    state.values[voicingKey] = {stringType, documents[round % 2] + '\0'};
    // Not an ASSERT: returning early would destroy a joinable thread and terminate the program.
    EXPECT_EQ(instance.restore(state), LV2_STATE_SUCCESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  stop.store(true);
  audio.join();
}

}  // namespace
}  // namespace rellisk
