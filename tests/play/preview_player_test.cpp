// The string preview as a user hears it: its result list and selection with notes made in the test,
// what it mixes into the output with renders from the real OpenCL device, and the audio thread's side
// (allocates nothing, skips a busy player and carries on where it was).

#include "play/preview_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "play/output_chain.h"
#include "play/random.h"
#include "synth/opencl_device.h"
#include "test_support/allocation_counter.h"

namespace rellisk {
namespace {

constexpr double kDuration = 0.5;
constexpr int32_t kBlock = 256;

InstrumentString stringWithId(uint8_t id, double frequency = 220) {
  InstrumentString s = tunedString(frequency, 600 * 220 / frequency, 0.35, kIron, 80, 1);
  s.id.bytes[0] = id;
  return s;
}

PreviewRender madeRender(const InstrumentString& string, int32_t count = 8000) {
  return madePreviewRender(string, kDuration, count);
}

// A level result carries the force 0.77 N.
PreviewResult resultOf(PreviewRender render, bool level = false) {
  PreviewResult result;
  result.level = level;
  result.render.reset(makeShared<PreviewRender>(std::move(render)));
  result.force = level ? 0.77 : NAN;
  return result;
}

PreviewResult madeResult(const InstrumentString& string, bool level = false, int32_t count = 8000) {
  return resultOf(madeRender(string, count), level);
}

// Collects what the service delivers, for the test thread (standing in for the window thread) to
// receive.
struct Inbox {
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<PreviewResult> results;

  static void deliver(void* value, PreviewResult result) {
    auto* inbox = static_cast<Inbox*>(value);
    std::lock_guard guard(inbox->lock);
    inbox->results.push_back(std::move(result));
    inbox->arrived.notify_all();
  }
  // The next result; none after a minute without one.
  PreviewResult next() {
    std::unique_lock guard(lock);
    if (!arrived.wait_for(guard, std::chrono::minutes(1), [&] { return !results.empty(); })) return {};
    PreviewResult result = std::move(results.front());
    results.erase(results.begin());
    return result;
  }
};

struct PreviewPlayerTest : ::testing::Test {
  Inbox inbox;
  PreviewPlayerPtr player{createPreviewPlayer(&Inbox::deliver, &inbox)};
  OutputChain chain;

  void SetUp() override {
    ASSERT_TRUE(player);
    chain.preview = previewMix;
    chain.previewUser = player.get();
  }

  // Stores a result made here and selects its string.
  void store(const InstrumentString& string, int32_t count = 8000) {
    previewReceive(*player, madeResult(string, false, count));
    previewSelect(*player, true, string.id);
  }

  // `frames` of output through the chain (nothing but the preview sounds), left then right.
  std::pair<std::vector<float>, std::vector<float>> output(int32_t frames) {
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    for (int32_t done = 0; done < frames; done += kBlock)
      runOutputChain(&chain, left.data() + done, right.data() + done, std::min(kBlock, frames - done));
    return {left, right};
  }
};

// ---- The result list and the selection -----------------------------------------------------------

TEST_F(PreviewPlayerTest, ReceiveSaysWhatTheResultWasAndStoresOnlyRenders) {
  struct Case {
    bool level;
    bool withRender;
    int answer;
  };
  const Case cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 1}, {true, true, 2}};
  InstrumentString s = stringWithId(9);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << ", render " << c.withRender);
    PreviewResult result = madeResult(s, c.level);
    if (!c.withRender) result.render.reset();
    Uuid id;
    double force = 0;
    player->pending = 1;
    EXPECT_EQ(previewReceive(*player, std::move(result), &id, &force), c.answer);
    EXPECT_EQ(player->pending, 0);
    EXPECT_FALSE(previewIsGenerating(*player));
    if (c.withRender) {
      EXPECT_EQ(id, s.id);
    }
    if (c.answer == 2) {
      EXPECT_EQ(force, 0.77);
    }
  }
  EXPECT_EQ(player->entries.size(), 1u);  // the second render of the string replaced the first
}

TEST_F(PreviewPlayerTest, TheSeventeenthStringPushesOutTheOldestAndARepeatReplacesItsOwn) {
  for (uint8_t id = 1; id <= kMaxPreviewEntries; ++id) previewReceive(*player, madeResult(stringWithId(id)));
  // A new render of string 1 replaces its entry and moves it to the newest place; nothing goes.
  previewReceive(*player, madeResult(stringWithId(1), false, 5000));
  ASSERT_EQ(player->entries.size(), static_cast<size_t>(kMaxPreviewEntries));
  previewSelect(*player, true, stringWithId(1).id);
  ASSERT_TRUE(previewSamples(*player));
  EXPECT_EQ(previewSamples(*player)->count, 5000);

  // A 17th string pushes out the oldest, which is now string 2, not the one just renewed.
  previewReceive(*player, madeResult(stringWithId(17)));
  EXPECT_EQ(player->entries.size(), static_cast<size_t>(kMaxPreviewEntries));
  for (uint8_t id = 1; id <= 17; ++id) {
    previewSelect(*player, true, stringWithId(id).id);
    EXPECT_EQ(previewSamples(*player).has_value(), id != 2) << "string " << int(id);
  }
}

TEST_F(PreviewPlayerTest, MatchesOnlyARenderFromTheSameInputs) {
  const InstrumentString s = stringWithId(3);
  const Soundboard board = plainBoard();
  RampSettings ramp;
  ramp.rampSeed = 7;
  PreviewRender render = madeRender(s);
  render.ramp = ramp;
  previewReceive(*player, resultOf(std::move(render)));

  struct Case {
    const char* change;
    InstrumentString string;
    double duration;
    RampSettings ramp;
    Soundboard board;
    bool matches;
  };
  auto with = [&](auto edit) {
    Case c{"", s, kDuration, ramp, board, false};
    edit(c);
    return c;
  };
  const Case cases[] = {
      with([](Case& c) { c.change = "nothing", c.matches = true; }),
      with([](Case& c) { c.change = "the name", c.string.name = FixedText<32>("other"), c.matches = true; }),
      with([](Case& c) { c.change = "the force", c.string.force += 0.01; }),
      with([](Case& c) { c.change = "the tension", c.string.tension += 1; }),
      with([](Case& c) { c.change = "another string", c.string.id.bytes[0] = 4; }),
      with([](Case& c) { c.change = "the duration", c.duration = 0.6; }),
      with([](Case& c) { c.change = "a duration that is not a number", c.duration = NAN; }),
      with([](Case& c) { c.change = "the ramp", c.ramp.rampScatter = 0.5; }),
      with([](Case& c) { c.change = "the seed", c.ramp.rampSeed = 8; }),
      with([](Case& c) { c.change = "the soundboard", c.board.left[2] = 1; }),
  };
  for (const Case& c : cases)
    EXPECT_EQ(previewMatches(*player, c.string, c.duration, c.ramp, c.board), c.matches) << c.change;
}

TEST_F(PreviewPlayerTest, ChangingTheSelectionSilencesThePreviewAndKeepingItDoesNot) {
  InstrumentString a = stringWithId(1), b = stringWithId(2);
  previewReceive(*player, madeResult(b));
  store(a);
  previewPlay(*player, 0.001, 0, false, 0, false, 0);
  ASSERT_GT(peak(output(kBlock).first), 0);
  previewSelect(*player, true, a.id);  // unchanged
  EXPECT_TRUE(previewIsPlaying(*player));
  EXPECT_GT(peak(output(kBlock).first), 0);

  previewSelect(*player, true, b.id);
  EXPECT_FALSE(previewIsPlaying(*player));
  EXPECT_EQ(previewPosition(*player), -1);
  EXPECT_EQ(peak(output(kBlock).first), 0);
  ASSERT_TRUE(previewSamples(*player));  // b's note is what the waveform now shows
  EXPECT_EQ(previewSamples(*player)->left[100], player->entries[0]->render->value.samples.left()[100]);

  previewSelect(*player, false, b.id);
  EXPECT_FALSE(previewSamples(*player));
  EXPECT_FALSE(previewLoudness(*player));
  previewPlay(*player, 0.001, 0, false, 0, false, 0);  // nothing selected: nothing plays
  EXPECT_FALSE(previewIsPlaying(*player));
}

// ---- What is mixed ------------------------------------------------------------------------------

TEST_F(PreviewPlayerTest, PlaysTheNoteAtItsGainUntilItsEndAndAgainFromItsStart) {
  InstrumentString s = stringWithId(1);
  const int32_t n = 3000;
  store(s, n);
  const float* note = previewSamples(*player)->left;
  previewPlay(*player, 0.001, -6, false, 0, false, 0);
  EXPECT_EQ(previewPosition(*player), 0);
  auto [left, right] = output(n + kBlock);
  const double gain = std::pow(10.0, -6 / 20.0);
  // Past the 1 ms fade-in and before the 10 ms fade-out, the note itself at the gain.
  for (int32_t i = 44; i < n - 441; i += 37) {
    ASSERT_NEAR(left[i], gain * note[i], 1e-6) << i;
    ASSERT_NEAR(right[i], -gain * note[i], 1e-6) << i;
  }
  EXPECT_EQ(left[0], 0);
  EXPECT_LT(std::fabs(left[20]), std::fabs(gain * note[20]));
  EXPECT_EQ(peak(left, n), 0);  // nothing past the note's end
  EXPECT_FALSE(previewIsPlaying(*player));

  // Played again, it starts over: the same first block.
  previewPlay(*player, 0.001, -6, false, 0, false, 0);
  EXPECT_EQ(output(kBlock).first, std::vector<float>(left.begin(), left.begin() + kBlock));
}

TEST_F(PreviewPlayerTest, StoppingEndsTheSoundAtTheNextBlock) {
  store(stringWithId(1));
  previewPlay(*player, 0.001, 0, true, -3, false, 0);
  output(4 * kBlock);
  EXPECT_DOUBLE_EQ(previewPosition(*player), 4.0 * kBlock / 44100);
  previewStop(*player);
  EXPECT_FALSE(previewIsPlaying(*player));
  EXPECT_EQ(peak(output(kBlock).first), 0);
}

TEST_F(PreviewPlayerTest, ABusyPlayerIsSkippedAndCarriesOnWhereItWas) {
  store(stringWithId(1));
  previewPlay(*player, 0.001, 0, true, -3, false, 0);
  const std::vector<float> expected = output(3 * kBlock).first;
  previewPlay(*player, 0.001, 0, true, -3, false, 0);
  output(kBlock);

  // The test thread holds the lock as the window thread would; the audio thread's mix must come back
  // without waiting and leave its block alone.
  std::vector<float> left(kBlock, 0.25f), right(kBlock, 0.25f);
  player->lock.lock();
  auto mixed = std::async(std::launch::async, [&] { previewMix(player.get(), left.data(), right.data(), kBlock); });
  bool returned = mixed.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  player->lock.unlock();
  mixed.wait();
  ASSERT_TRUE(returned) << "the mix waited for the lock";
  EXPECT_EQ(left, std::vector<float>(kBlock, 0.25f));
  EXPECT_EQ(right, std::vector<float>(kBlock, 0.25f));
  EXPECT_DOUBLE_EQ(previewPosition(*player), 1.0 * kBlock / 44100);

  // The next block is the one the skipped block would have been.
  std::vector<float> after = output(kBlock).first;
  EXPECT_EQ(after, std::vector<float>(expected.begin() + kBlock, expected.begin() + 2 * kBlock));
}

TEST_F(PreviewPlayerTest, AudioThreadMixesAllocateNothingWhileResultsArriveAndPlaysComeAndGo) {
  std::atomic<bool> stop{false};
  std::atomic<long> blocks{0};
  std::thread audio([&] {
    std::vector<float> left(kBlock), right(kBlock);
    while (!stop.load()) {
      allocationCountingArmed = true;
      previewMix(player.get(), left.data(), right.data(), kBlock);
      allocationCountingArmed = false;
      blocks.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  });
  RandomState random;
  for (int step = 0; step < 120; ++step) {
    InstrumentString s = stringWithId(static_cast<uint8_t>(1 + step % 20));
    double u = uniform(random);
    if (u < 0.2) {
      previewReceive(*player, madeResult(s, u < 0.07, 3000 + 50 * (step % 7)));
    } else if (u < 0.35) {
      previewSelect(*player, true, s.id);
    } else if (u < 0.8) {
      // The same fade reuses the entry's buffers, another makes new ones; the noise is fresh each time.
      previewPlay(*player, u < 0.4 ? 0.002 : 0.001, -3, u < 0.6, -6, u < 0.7, -15);
    } else if (u < 0.9) {
      previewSetGains(*player, -6 * u, u < 0.85, -3);
    } else {
      previewStop(*player);
    }
    if (step % 20 == 0) {
      // Let the audio thread play some of it out.
      long until = blocks.load() + 5;
      while (blocks.load() < until) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  stop = true;
  audio.join();
  EXPECT_EQ(countedAllocations.load(), 0) << "over " << blocks.load() << " blocks";
}

// ---- With the preview service on the device -----------------------------------------------------

struct PreviewPlayerOnDevice : PreviewPlayerTest {
  Soundboard board = plainBoard();
  RampSettings ramp;

  void SetUp() override {
    PreviewPlayerTest::SetUp();
    ASSERT_TRUE(ensureOpenCL(nullptr));
  }
  // Asks for the string's render and receives it as the window thread would.
  void generate(const InstrumentString& string) {
    ASSERT_TRUE(previewRequestRender(*player, string, kDuration, ramp, board));
    EXPECT_TRUE(previewIsGenerating(*player));
    Uuid id;
    ASSERT_EQ(previewReceive(*player, inbox.next(), &id), 1);
    EXPECT_EQ(id, string.id);
    EXPECT_FALSE(previewIsGenerating(*player));
  }
};

TEST_F(PreviewPlayerOnDevice, PlayStringSoundsTheRenderedNoteWithTheRoomAndThePluckNoiseAsSet) {
  InstrumentString s = stringWithId(1);
  generate(s);
  ASSERT_TRUE(previewMatches(*player, s, kDuration, ramp, board));
  const PreviewSamples note = *previewSamples(*player);
  ASSERT_EQ(note.count, 22050);
  EXPECT_NEAR(*previewLoudness(*player), noteLoudness(note.left, note.right, note.count), 1e-9);
  const int32_t n = note.count;

  auto play = [&](bool reverb, double reverbLevel, bool noise) {
    previewPlay(*player, 0.001, 0, reverb, reverbLevel, noise, -10);
    return output(n);
  };
  // Dry: the note from the first block on, at its render's level.
  auto [dry, dryRight] = play(false, 0, false);
  ASSERT_GT(peak(dry, 0, kBlock), 0);
  for (int32_t i = 44; i < n - 441; i += 101) ASSERT_EQ(dry[i], note.left[i]) << i;

  // The room adds a signal that grows with the document's reverb level and follows a change made
  // while the note plays.
  auto roomOf = [&](const std::vector<float>& x) {
    std::vector<float> d(x.size());
    for (size_t i = 0; i < x.size(); ++i) d[i] = x[i] - dry[i];
    return d;
  };
  std::vector<float> room0 = roomOf(play(true, 0, false).first);
  std::vector<float> room6 = roomOf(play(true, -6, false).first);
  ASSERT_GT(peak(room0), 1e-3);
  for (size_t i = 1000; i < room0.size(); i += 997) ASSERT_NEAR(room6[i], room0[i] * std::pow(10, -6 / 20.0), 1e-5);

  previewPlay(*player, 0.001, 0, false, 0, false, 0);
  auto first = output(n / 2).first;
  EXPECT_EQ(first, std::vector<float>(dry.begin(), dry.begin() + n / 2));
  previewSetGains(*player, 0, true, 0);
  auto second = output(kBlock).first;
  for (int32_t i = 0; i < kBlock; ++i) ASSERT_NEAR(second[i], dry[n / 2 + i] + room0[n / 2 + i], 1e-5);

  // The pluck noise: present from the start, scattered anew on every play, one shape at another level.
  std::vector<float> noise1 = roomOf(play(false, 0, true).first);
  std::vector<float> noise2 = roomOf(play(false, 0, true).first);
  ASSERT_GT(peak(noise1, 0, 441), 0);
  size_t at = 0;
  for (size_t i = 0; i < noise1.size(); ++i)
    if (std::fabs(noise1[i]) > std::fabs(noise1[at])) at = i;
  const double ratio = noise2[at] / noise1[at];
  EXPECT_NE(ratio, 1);
  for (size_t i = 0; i < noise1.size(); i += 53) ASSERT_NEAR(noise2[i], ratio * noise1[i], 1e-5 + 1e-3 * std::fabs(noise2[i]));
  EXPECT_EQ(peak(noise1, n - 441), 0) << "the dry noise is shorter than the note";
}

TEST_F(PreviewPlayerOnDevice, ANewRenderOfTheSelectedStringReplacesTheOldOneOthersStay) {
  InstrumentString a = stringWithId(1, 220), b = stringWithId(2, 330);
  generate(b);
  generate(a);
  const float before = previewSamples(*player)->left[5000];
  previewPlay(*player, 0.001, 0, false, 0, false, 0);
  a.force = 2;
  generate(a);  // the request stopped the note and the result took the old one's place
  EXPECT_FALSE(previewIsPlaying(*player));
  EXPECT_EQ(player->entries.size(), 2u);
  EXPECT_NEAR(previewSamples(*player)->left[5000], 2 * before, 1e-3 * std::fabs(before));  // the string is linear in force
  EXPECT_TRUE(previewMatches(*player, a, kDuration, ramp, board));
  EXPECT_TRUE(previewMatches(*player, b, kDuration, ramp, board));
}

TEST_F(PreviewPlayerOnDevice, LevellingUsesTheStoredLoudnessAtThePresentForce) {
  InstrumentString s = stringWithId(1);
  s.force = 0.5;
  // The list says the string is level at its present force; the search then confirms it with one
  // render and keeps the force, where a measurement of its own would have moved it.
  PreviewRender told = madeRender(s);
  told.loudness = kLoudnessTarget;
  previewReceive(*player, resultOf(std::move(told)));
  ASSERT_TRUE(previewMatches(*player, s, kDuration, ramp, board));
  ASSERT_TRUE(previewRequestLevel(*player, s, kDuration, ramp, board));
  double force = 0;
  ASSERT_EQ(previewReceive(*player, inbox.next(), nullptr, &force), 2);
  EXPECT_EQ(force, s.force);
  ASSERT_GT(std::fabs(*previewLoudness(*player) - kLoudnessTarget), 1) << "the string is not level at 0.5 N";

  // Without a matching entry the service measures first and moves the force.
  s.force = 0.51;
  ASSERT_TRUE(previewRequestLevel(*player, s, kDuration, ramp, board));
  ASSERT_EQ(previewReceive(*player, inbox.next(), nullptr, &force), 2);
  EXPECT_NE(force, s.force);
  s.force = force;
  EXPECT_TRUE(previewMatches(*player, s, kDuration, ramp, board)) << "the render kept is at the levelled force";
}

}  // namespace
}  // namespace rellisk
