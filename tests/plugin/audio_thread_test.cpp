// The host's audio thread: run() with notes arriving, chords held and let go, allocates and frees
// nothing inside the plug-in, and a block's notes all sound.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "lv2_host.h"
#include "test_support/allocation_counter.h"

namespace rellisk {
namespace {

using test::Host;
using test::Instance;
using test::Note;

constexpr uint32_t kBlock = 1000;  // longer than the engine's block, so each run is cut in pieces
constexpr int kBlocks = 400;

TEST(PluginAudioThread, RunAllocatesNothingWhileNotesComeAndGo) {
  Host host;
  Instance instance(host);
  ASSERT_TRUE(instance.valid());
  ASSERT_TRUE(instance.waitUntilReady(300));
  // Room for every block, so that the host's own buffers never grow inside the counted calls.
  instance.left.reserve(kBlock * kBlocks);
  instance.right.reserve(kBlock * kBlocks);
  const uint8_t on = LV2_MIDI_MSG_NOTE_ON, off = LV2_MIDI_MSG_NOTE_OFF;
  long counted = 0;
  for (int b = 0; b < kBlocks; ++b) {
    // A three-note chord pressed at three frames of a block, and let go at three of a later one; now
    // and then every key of the keyboard at once, so that voices are stolen and tails get no job.
    std::vector<Note> notes;
    const auto key = static_cast<uint8_t>(48 + (b / 10) % 24);
    if (b % 100 == 50)
      for (uint8_t k = 0; k < 128; ++k) notes.push_back({static_cast<uint32_t>(k * 7), k % 2 ? on : off, k, 90});
    else if (b % 10 == 0)
      notes = {{10, on, key, 100}, {400, on, static_cast<uint8_t>(key + 4), 80}, {999, on, static_cast<uint8_t>(key + 7), 60}};
    else if (b % 10 == 5)
      notes = {{0, off, key, 64}, {500, on, key, 0}, {998, off, static_cast<uint8_t>(key + 7), 64}};
    const long before = countedAllocations.load();
    allocationCountingArmed = true;
    instance.run(kBlock, notes);
    allocationCountingArmed = false;
    counted += countedAllocations.load() - before;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the workers' tails come meanwhile
  }
  EXPECT_EQ(counted, 0) << "over " << kBlocks << " blocks";
  EXPECT_GT(*std::max_element(instance.left.begin(), instance.left.end()), 1e-3f);
  EXPECT_TRUE(std::all_of(instance.left.begin(), instance.left.end(), [](float x) { return std::isfinite(x); }));
}

}  // namespace
}  // namespace rellisk
