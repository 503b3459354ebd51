// The audio thread's calls allocate and free nothing in steady state, and the engine holds up under
// note events from several threads while render requests replace its key map (run it under
// ThreadSanitizer too).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <thread>

#include "engine_fixture.h"
#include "play/random.h"
#include "synth/opencl_device.h"
#include "test_support/allocation_counter.h"

namespace rellisk {
namespace {

TEST_F(EngineTest, BlockRendersAllocateNothingWhileVoicesComeAndGoAndKeyMapsChange) {
  setReverb(*engine, true, -6);
  setPluckNoise(*engine, true, -19);
  setReleaseNoise(*engine, true, -20, -10);
  setDamperNoise(*engine, true, -20);
  setSympatheticResonance(*engine, true, -10);
  Register reg = testRegister(4);
  render({reg});
  std::vector<float> left(256), right(256);
  RandomState random;
  long blocks = 0;
  for (int round = 0; round < 12; ++round) {
    for (int step = 0; step < 400; ++step, ++blocks) {
      int key = 60 + static_cast<int>(4 * uniform(random));
      double u = uniform(random);
      if (u < 0.15) {
        // Enough presses at once that voices are stolen.
        for (int i = 0; i < (step % 50 == 0 ? 140 : 1); ++i) noteOn(*engine, key, 1 + static_cast<int>(126 * u * 6), 1);
      } else if (u < 0.3) {
        noteOff(*engine, key, -1, 1);
      } else if (u < 0.31) {
        allNotesOff(*engine);
      }
      allocationCountingArmed = true;
      renderBlock(*engine, left.data(), right.data(), static_cast<int32_t>(left.size()));
      allocationCountingArmed = false;
    }
    // A changed string: a new key map, its old samples and resonator set let go while voices hold them.
    reg.strings[round % 4].force = 0.6 + 0.05 * round;
    requestRender(*engine, &reg, 1, kTestDuration, board);
  }
  flush(engine->renderQueue);
  EXPECT_EQ(countedAllocations.load(), 0) << "over " << blocks << " blocks";
  EXPECT_EQ(nonFiniteSampleCount(*engine), 0);
}

// The audio thread never waits for the engine lock: blocks rendered while another thread holds it play
// the voices on from where they stood, exactly as they would have sounded with the lock free, and the
// voices go on from there once it is let go.
TEST(LockedOut, BlocksRenderedWhileAnotherThreadHoldsTheEngineLockSoundAsIfItWereFree) {
  if (!ensureOpenCL(nullptr)) GTEST_SKIP() << "no OpenCL device";
  Register reg = testRegister(3);
  const int heldFrom = 10, heldTo = 14, blocks = 30;
  auto output = [&](bool lockedOut) {
    SynthPtr engine(createSynthEngine(nullptr, nullptr, 5));
    EXPECT_TRUE(engine);
    if (!engine) return std::vector<float>{};
    setPluckNoise(*engine, true, -10);
    setReleaseNoise(*engine, true, -10, -10);
    setSympatheticResonance(*engine, true, -10);
    while (!engine->noiseReady.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Soundboard board = plainBoard();
    requestRender(*engine, &reg, 1, 1.0, board);  // long enough that no held note is continued here
    flush(engine->renderQueue);
    flush(engine->secondStage);
    for (int key = 60; key < 63; ++key) noteOn(*engine, key, 100, 1);
    std::vector<float> all, left(512), right(512);
    for (int b = 0; b < blocks; ++b) {
      if (b == 8) {  // one string's tail comes in while the lock is held
        noteOff(*engine, 60, -1, 1);
        while (engine->releaseJobsInFlight.load() > 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      if (lockedOut && b >= heldFrom && b < heldTo) {
        std::promise<void> held, done;
        std::atomic<bool> gaveUp{false};
        std::thread holder([&] {
          std::unique_lock guard(engine->engineLock);
          held.set_value();
          // Lets go on its own only after long enough that a waiting renderBlock shows.
          if (done.get_future().wait_for(std::chrono::seconds(5)) != std::future_status::ready) gaveUp = true;
        });
        held.get_future().wait();
        renderBlock(*engine, left.data(), right.data(), 512);
        EXPECT_FALSE(gaveUp.load()) << "block " << b << " waited for the engine lock";
        done.set_value();
        holder.join();
      } else {
        renderBlock(*engine, left.data(), right.data(), 512);
      }
      all.insert(all.end(), left.begin(), left.end());
    }
    return all;
  };
  std::vector<float> free = output(false), lockedOut = output(true);
  ASSERT_EQ(free.size(), lockedOut.size());
  EXPECT_GT(peak(lockedOut, heldFrom * 512, heldTo * 512), 0.1f * peak(free));
  size_t differs = 0;
  while (differs < free.size() && free[differs] == lockedOut[differs]) ++differs;
  EXPECT_EQ(differs, free.size()) << "first differs at block " << differs / 512;
}

// Gains past any a document can hold (its reader keeps levels to the controls' range) still leave
// the engine with numbers: the check comes after the last gain, not before the room and master.
TEST_F(EngineTest, NoNonFiniteSampleLeavesTheEngineWhateverItsGains) {
  render({testRegister(1)});
  const struct {
    const char* what;
    double masterDb;
    double reverbDb;
  } cases[] = {{"master", 1e6, -6}, {"reverb", 0, 1e6}};
  for (const auto& c : cases) {
    setMasterVolume(*engine, c.masterDb);
    setReverb(*engine, true, c.reverbDb);
    const int64_t before = nonFiniteSampleCount(*engine);
    noteOn(*engine, 60, 100, 1);
    std::vector<float> left = play(8192);
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float x) { return std::isfinite(x); })) << c.what;
    EXPECT_GT(nonFiniteSampleCount(*engine), before) << c.what;
    allNotesOff(*engine);
    play(44100);
  }
}

TEST_F(EngineTest, NotesFromThreeThreadsWhileRenderRequestsReplaceTheKeyMap) {
  setReleaseNoise(*engine, true, -20, -10);
  setSympatheticResonance(*engine, true, -10);
  setPluckNoise(*engine, true, -19);
  Register reg = testRegister(3);
  render({reg});
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::vector<float> left(512), right(512);
    while (!stop.load()) renderBlock(*engine, left.data(), right.data(), 512);
  });
  std::vector<std::thread> players;
  for (int p = 0; p < 3; ++p) {
    players.emplace_back([&, p] {
      for (int i = 0; i < 300; ++i) {
        int key = 60 + (i + p) % 3;
        noteOn(*engine, key, 20 + i % 100, 1 + p % 3);
        if (i % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
        noteOff(*engine, key, i % 2 ? -1 : 64, 1 + p % 3);
        if (i % 50 == 0) setKeySignature(*engine, p - 1, false);
      }
    });
  }
  for (int r = 0; r < 4; ++r) {
    reg.strings[r % 3].force = 0.7 + 0.1 * r;
    requestRender(*engine, &reg, 1, kTestDuration, board);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (std::thread& t : players) t.join();
  flush(engine->renderQueue);
  stop = true;
  audio.join();
  EXPECT_EQ(nonFiniteSampleCount(*engine), 0);
  EXPECT_EQ(renderStatus(*engine).remaining, 0);
}

}  // namespace
}  // namespace rellisk
