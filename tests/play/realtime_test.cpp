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
#ifdef __linux__
#include "test_support/thread_sleeps.h"
#endif

namespace rellisk {
namespace {

// Note events come from another thread, or are posted for the blocks to play (then counted with them:
// a plug-in's run posts on the audio thread).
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
  for (bool posted : {false, true}) {
    auto play = [&](NoteEventKind kind, int key, int velocity) {
      NoteEvent event{kind, static_cast<int16_t>(key), static_cast<int16_t>(velocity), 1, 0};
      if (posted)
        postNoteEvent(*engine, event, static_cast<int32_t>(256 * uniform(random)));
      else if (kind == NoteEventKind::on)
        noteOn(*engine, key, velocity, 1);
      else if (kind == NoteEventKind::off)
        noteOff(*engine, key, velocity, 1);
      else
        allNotesOff(*engine);
    };
    const long before = countedAllocations.load();
    long blocks = 0;
    for (int round = 0; round < 12; ++round) {
      for (int step = 0; step < 400; ++step, ++blocks) {
        int key = 60 + static_cast<int>(4 * uniform(random));
        double u = uniform(random);
        allocationCountingArmed = posted;
        if (u < 0.15) {
          // Enough presses at once that voices are stolen.
          for (int i = 0; i < (step % 50 == 0 ? 140 : 1); ++i)
            play(NoteEventKind::on, key, 1 + static_cast<int>(126 * u * 6));
        } else if (u < 0.3) {
          play(NoteEventKind::off, key, -1);
        } else if (u < 0.31) {
          play(NoteEventKind::allOff, 0, 0);
        }
        allocationCountingArmed = true;
        renderBlock(*engine, left.data(), right.data(), static_cast<int32_t>(left.size()));
        allocationCountingArmed = false;
        if (posted) std::this_thread::sleep_for(std::chrono::microseconds(200));  // the release thread's turn
      }
      // A changed string: a new key map, its old samples and resonator set let go while voices hold them.
      reg.strings[round % 4].force = 0.6 + 0.05 * round;
      requestRender(*engine, &reg, 1, kTestDuration, board);
    }
    flush(engine->renderQueue);
    EXPECT_EQ(countedAllocations.load() - before, 0) << "over " << blocks << " blocks, posted " << posted;
  }
  EXPECT_EQ(nonFiniteSampleCount(*engine), 0);
}

// Events posted for a block land on exactly the frame they name: the samples are those of the same
// events made between blocks cut at those frames, the release noise that a release thread adds later
// included. Offline, so that both take the engine lock at every block.
TEST(PostedNoteEvents, LandOnTheirFrameWithinTheBlock) {
  if (!ensureOpenCL(nullptr)) GTEST_SKIP() << "no OpenCL device";
  const Register reg = testRegister(2);
  struct Event {
    int block;
    int32_t frame;
    NoteEventKind kind;
    int key;
    int times = 1;
  };
  const Event events[] = {{0, 300, NoteEventKind::on, 60},
                          {0, 301, NoteEventKind::on, 61},
                          {3, 900, NoteEventKind::off, 60},
                          // Presses enough to steal the voice of 61, whose release is then its noise alone.
                          {4, 100, NoteEventKind::on, 60, kVoiceCount},
                          {5, 700, NoteEventKind::off, 61},
                          {6, 517, NoteEventKind::allOff, 0}};
  auto output = [&](bool posted) {
    SynthPtr engine(createSynthEngine(nullptr, nullptr, 11));
    EXPECT_TRUE(engine);
    if (!engine) return std::vector<float>{};
    setOfflineRendering(*engine, true);
    setReleaseNoise(*engine, true, -10, -10);
    while (!engine->noiseReady.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Soundboard board = plainBoard();
    requestRender(*engine, &reg, 1, 1.0, board);
    flush(engine->renderQueue);
    flush(engine->secondStage);
    // The voice of the key, once its whole tail is in; the tail's start was fixed at the release.
    auto awaitTail = [&](int key) {
      for (bool whole = false; !whole; std::this_thread::sleep_for(std::chrono::microseconds(100))) {
        std::shared_lock guard(engine->engineLock);
        for (const Voice& v : engine->voices) whole = whole || (v.active && v.key == key && v.tail && !v.tailPartial);
      }
    };
    std::vector<float> all, left(1000), right(1000);
    for (int b = 0; b < 10; ++b) {
      int32_t done = 0;
      for (const Event& e : events) {
        if (e.block != b) continue;
        if (posted) {
          for (int i = 0; i < e.times; ++i)
            EXPECT_TRUE(postNoteEvent(*engine, {e.kind, static_cast<int16_t>(e.key), 90, 1, 0}, e.frame));
          continue;
        }
        renderBlock(*engine, left.data() + done, right.data() + done, e.frame - done);
        done = e.frame;
        for (int i = 0; i < e.times; ++i) {
          if (e.kind == NoteEventKind::on) noteOn(*engine, e.key, 90, 1);
          if (e.kind == NoteEventKind::off) noteOff(*engine, e.key, 90, 1);
          if (e.kind == NoteEventKind::allOff) allNotesOff(*engine);
        }
        if (e.kind == NoteEventKind::off) awaitTail(e.key);  // before the voice comes to its tail
      }
      renderBlock(*engine, left.data() + done, right.data() + done, 1000 - done);
      for (const Event& e : events)
        if (posted && e.block == b && e.kind == NoteEventKind::off) awaitTail(e.key);
      all.insert(all.end(), left.begin(), left.end());
    }
    return all;
  };
  const std::vector<float> between = output(false), posted = output(true);
  ASSERT_EQ(between.size(), posted.size());
  EXPECT_GT(peak(posted), 1e-3f);
  size_t differs = 0;
  while (differs < between.size() && between[differs] == posted[differs]) ++differs;
  EXPECT_EQ(differs, between.size()) << "first differs at frame " << differs;
}

// A full queue drops what comes, and never a note-off while a note-on could go instead: note-ons
// leave the last 64 slots to the note-offs.
TEST(PostedNoteEvents, AFullQueueKeepsRoomForNoteOffs) {
  SynthPtr engine(createSynthEngine(nullptr, nullptr, 3));
  ASSERT_TRUE(engine);
  auto post = [&](NoteEventKind kind, int key) {
    return postNoteEvent(*engine, {kind, static_cast<int16_t>(key % 128), 64, 1, 0}, 0);
  };
  int ons = 0, offs = 0;
  for (int i = 0; i < 300; ++i) ons += post(NoteEventKind::on, i);
  for (int i = 0; i < 100; ++i) offs += post(NoteEventKind::off, i);
  EXPECT_EQ(ons, 192);
  EXPECT_EQ(offs, 64);
  EXPECT_FALSE(post(NoteEventKind::allOff, 0));
  EXPECT_FALSE(postNoteEvent(*engine, {NoteEventKind::on, 128, 64, 1, 0}, 0)) << "no such key";
  EXPECT_FALSE(postNoteEvent(*engine, {NoteEventKind::off, 60, 64, 4, 0}, 0)) << "no such keyboard";
  std::vector<float> left(64), right(64);
  renderBlock(*engine, left.data(), right.data(), 64);  // plays them all
  EXPECT_TRUE(post(NoteEventKind::on, 60));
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

#ifdef __linux__
// An engine with nothing to play, asked for blocks of silence as a device asks, leaves its helper
// threads asleep: a few wake-ups of theirs in 300 ms, not one every millisecond or two.
TEST(EngineThreads, SleepWhileNothingPlays) {
  SynthPtr engine(createSynthEngine(nullptr, nullptr, 5));
  ASSERT_TRUE(engine);
  while (!engine->noiseReady.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (JobQueue& worker : engine->workers) flush(worker);  // their warm-ups done
  for (JobQueue& worker : engine->continuers) flush(worker);
  std::vector<float> left(441), right(441);
  const long before = test::otherThreadsSlept();
  for (int block = 0; block < 30; ++block) {
    renderBlock(*engine, left.data(), right.data(), 441);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_LE(test::otherThreadsSlept() - before, 20);
}
#endif

}  // namespace
}  // namespace rellisk
