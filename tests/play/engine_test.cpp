// The engine end to end on the real OpenCL device: what gets rendered for a request, and what the
// voices make audible from it, measured from the output.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <string>

#include "engine_fixture.h"
#include "model/json.h"
#include "model/pitch.h"
#include "model/voicing.h"
#include "platform/platform.h"
#include "play/continuations.h"
#include "play/random.h"
#include "synth/release.h"
#include "synth/string_render.h"
#include "test_support/allocation_counter.h"

namespace rellisk {
namespace {

TEST_F(EngineTest, TwoEnginesRenderAndPlayIndependently) {
  SynthPtr second{createSynthEngine(nullptr, nullptr)};
  ASSERT_TRUE(second);
  Register reg = testRegister(2);
  render({reg});
  EXPECT_EQ(renderStatusText(renderStatus(*engine)), "Ready: 2 strings");
  EXPECT_EQ(renderStatus(*second).total, 0);  // the second engine was asked nothing
  noteOn(*engine, 60, 100, 1);
  noteOn(*second, 60, 100, 1);
  EXPECT_GT(peak(play(8192)), 1e-3f);
  std::vector<float> left(8192), right(8192);
  renderBlock(*second, left.data(), right.data(), 8192);
  EXPECT_EQ(peak(left), 0.0f);
}

TEST_F(EngineTest, OnlyChangedRenderInputsRenderAgain) {
  Register reg = testRegister(2);
  render({reg});
  auto* before = const_cast<SamplesBlob*>(mappedSamples(1, 60));
  ASSERT_NE(before, nullptr);
  addReference(before);  // kept for the comparison after it leaves the cache
  reg.strings[0].name = "renamed";
  reg.strings[0].offset = 5;
  render({reg});
  EXPECT_EQ(mappedSamples(1, 60), before) << "a new name renders nothing";
  {
    std::shared_lock guard(engine->engineLock);
    EXPECT_EQ(engine->keyMap->keys[0][60][0].string.name, "renamed");  // yet the map carries it
  }
  reg.strings[0].force = 0.5;
  render({reg});
  const SamplesBlob* after = mappedSamples(1, 60);
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after, before);
  EXPECT_LT(peak(std::vector<float>(after->value.left(), after->value.left() + after->value.count())),
            0.75 * peak(std::vector<float>(before->value.left(), before->value.left() + before->value.count())));
  EXPECT_EQ(renderStatus(*engine).remaining, 0);
  dropReference(before);
}

TEST_F(EngineTest, OfTwoQuickRequestsOnlyTheNewestRendersItsStrings) {
  Register first = testRegister(6), second = testRegister(6);
  for (size_t i = 0; i < 6; ++i) {
    first.strings[i].name = "a" + std::to_string(i);
    second.strings[i].name = "b" + std::to_string(i);
    second.strings[i].force = 0.5;
  }
  requestRender(*engine, &first, 1, kTestDuration, board);
  requestRender(*engine, &second, 1, kTestDuration, board);
  flush(engine->renderQueue);
  flush(engine->secondStage);
  std::set<std::string> older, newer;
  for (const std::string& name : renderedNames()) (name[0] == 'a' ? older : newer).insert(name);
  EXPECT_LE(older.size(), 1u) << "the older request stops after the string in hand";
  EXPECT_EQ(newer.size(), 6u);
  for (int key = 60; key < 66; ++key) {
    std::shared_lock guard(engine->engineLock);
    const auto& entries = engine->keyMap->keys[0][key];
    ASSERT_EQ(entries.size(), 1u) << key;
    EXPECT_EQ(entries[0].string.force, 0.5) << key;
  }
  EXPECT_EQ(renderStatus(*engine).total, 6);
}

// The delay in samples at which the output matches the note's own samples after its attack ramp.
struct Match {
  int delay = -1;
  double rampHalf = 0;  // output / note at the middle of the attack ramp
};
Match matchNote(const std::vector<float>& out, const SamplesBlob& note, int from, int to, int attackLength) {
  Match best;
  double bestError = std::numeric_limits<double>::infinity();
  const float* x = note.value.left();
  for (int d = from; d <= to; ++d) {
    double error = 0;
    for (int t = attackLength + 200; t < attackLength + 1200; ++t) error += std::fabs(out[d + t] - x[t]);
    if (error < bestError) bestError = error, best.delay = d;
  }
  // The ramp is measured where the note itself is strong.
  double num = 0, den = 0;
  int h = std::max(1, attackLength / 2);
  for (int t = h - 1; t <= h + 1; ++t) num += std::fabs(out[best.delay + t]), den += std::fabs(x[t]);
  best.rampHalf = den > 0 ? num / den : 0;
  return best;
}

TEST_F(EngineTest, VelocityMapsToPluckDelayAndAttackRamp) {
  Register reg = testRegister(1);
  reg.strings[0].attackRampMin = 250;
  reg.strings[0].attackRampMax = 5000;
  render({reg});
  const SamplesBlob* note = mappedSamples(1, 60);
  ASSERT_NE(note, nullptr);
  struct Case {
    int velocity;
    double delayMs;  // register delays: 10 ms at 127, 60 ms at 1 and below
    double rampUs;
  };
  for (Case c : {Case{127, 10, 250}, Case{1, 60, 5000}, Case{0, 60, 5000}, Case{64, 35, 250 * std::sqrt(20.0)}}) {
    noteOn(*engine, 60, c.velocity, 1);
    std::vector<float> out = play(8192);
    noteOff(*engine, 60, 64, 1);
    awaitReleases();
    play(20000);  // let the note and its tail end
    int delay = static_cast<int>(c.delayMs * 44.1);
    int attack = static_cast<int>(c.rampUs * 0.0441);
    Match m = matchNote(out, *note, delay - 2, delay + 46, attack);
    EXPECT_GE(m.delay, delay) << c.velocity;
    EXPECT_LE(m.delay, delay + 44) << c.velocity;  // a random extra delay of up to 44 samples
    // The ramp starts from 0, so the first sample that sounds is at most one later.
    EXPECT_LE(firstSound(out) - static_cast<size_t>(m.delay), attack > 0 ? 1u : 0u) << c.velocity;
    if (attack > 8) {
      EXPECT_NEAR(m.rampHalf, 0.5, 0.1) << c.velocity;
    }
  }
}

// The pluck-noise list outgrows the room it starts with (64 strings) and keeps every string's set.
TEST_F(EngineTest, EveryStringOfALargeRegisterGetsItsPluckNoises) {
  render({testRegister(68)});
  std::shared_lock guard(engine->engineLock);
  ASSERT_EQ(engine->pluckNoises.size(), 68u);
  std::set<uint8_t> strings;
  for (const PluckNoiseListEntry& entry : engine->pluckNoises) {
    EXPECT_GT(entry.set->value.variantCount, 0);
    strings.insert(entry.id.bytes[1]);
  }
  EXPECT_EQ(strings.size(), 68u);
}

TEST_F(EngineTest, AKeyReleasedBeforeItsPluckDelayMakesNoSound) {
  setReleaseNoise(*engine, true, 0, 0);
  setDamperNoise(*engine, true, 0);
  render({testRegister(1)});
  noteOn(*engine, 60, 1, 1);  // speaks after 60 ms
  std::vector<float> before = play(441);
  noteOff(*engine, 60, 127, 1);
  std::vector<float> after = play(20000);
  EXPECT_EQ(peak(before), 0.0f);
  EXPECT_EQ(peak(after), 0.0f);
  // The same key held past its delay does sound, and its release too.
  noteOn(*engine, 60, 1, 1);
  EXPECT_GT(peak(play(8192)), 1e-3f);
}

TEST_F(EngineTest, ARepluckedStringFadesItsEarlierVoiceWithin13ms) {
  Register reg = testRegister(1);
  render({reg});
  const SamplesBlob* note = mappedSamples(1, 60);
  ASSERT_NE(note, nullptr);
  noteOn(*engine, 60, 127, 1);
  std::vector<float> first = play(4096);
  noteOn(*engine, 60, 127, 1);
  std::vector<float> out = play(8192);
  Match m = matchNote(out, *note, 441, 441 + 44, 11);
  ASSERT_GE(m.delay, 441);
  // Until the new note starts, the earlier one plays on unfaded.
  EXPECT_GT(peak(out, 0, 300), 0.3f * peak(first, 2000));
  // From 13.3 ms after the new onset on, the output is the new note alone.
  const float* x = note->value.left();
  float residue = 0, level = 0;
  for (int t = 600; t < 3000; ++t) {
    residue = std::max(residue, std::fabs(out[m.delay + t] - x[t]));
    level = std::max(level, std::fabs(x[t]));
  }
  EXPECT_LT(residue, 2e-4f * level + 1e-6f);
  float early = 0;
  for (int t = 20; t < 100; ++t) early = std::max(early, std::fabs(out[m.delay + t] - x[t]));
  EXPECT_GT(early, 0.1f * level) << "the earlier voice still sounds right after the new onset";
}

TEST_F(EngineTest, The129thVoiceStealsTheOldestWhoseKeyStillGetsItsDamperNoise) {
  Register loud = testRegister(1, 1);
  Register silent = testRegister(2, 2);
  silent.keyboards = {false, true, false};
  silent.volume = -300;  // its voices hold slots without being heard
  render({loud, silent});
  setReleaseNoise(*engine, true, 0, -10);
  noteOn(*engine, 60, 127, 1);
  std::vector<float> sounding = play(4096);
  ASSERT_GT(peak(sounding, 2000), 1e-3f);
  for (int i = 0; i < kVoiceCount; ++i) noteOn(*engine, 61, 127, 2);
  std::vector<float> stolen = play(2048);
  EXPECT_LT(peak(stolen), 1e-6f) << "the stolen voice stops at once";
  noteOff(*engine, 60, 127, 1);
  std::vector<float> released = play(8192);
  EXPECT_LT(peak(released, 0, kReleaseLead - 1), 1e-6f);
  EXPECT_GT(peak(released, kReleaseLead, kReleaseLead + 4410), 1e-4f) << "the damper still lands on the string";
}

TEST_F(EngineTest, TheKeySignatureChoosesBetweenSplitStrings) {
  Register reg;
  reg.id.bytes[0] = 7;
  reg.keyboardA4 = 440;
  InstrumentString sharp = tunedString(440 * std::pow(2.0, -8 / 12.0), 300, 0.25, kBrass, 100, 1);
  InstrumentString flat = sharp;
  sharp.name = "C#4", sharp.id.bytes[0] = 1, sharp.isActive = true;
  flat.name = "Db4", flat.id.bytes[0] = 2, flat.isActive = false, flat.force = 0.1;  // the quiet one
  reg.strings = {sharp, flat};
  reg.strings.push_back(testRegister(1).strings[0]);
  render({reg});
  auto loudness = [&] {
    noteOn(*engine, 61, 127, 1);
    float p = peak(play(8192));
    noteOff(*engine, 61, 127, 1);
    awaitReleases();
    play(30000);
    return p;
  };
  const float asSharp = loudness();
  setKeySignature(*engine, -5, false);  // D-flat major spells it Db
  const float asFlat = loudness();
  EXPECT_LT(asFlat, 0.3f * asSharp);
  // A new key map keeps following the signature the document does not follow.
  reg.strings[2].force = 0.8;
  render({reg});
  EXPECT_NEAR(loudness(), asFlat, 0.05f * asFlat);
  setKeySignature(*engine, 2, false);  // D major spells it C#
  EXPECT_NEAR(loudness(), asSharp, 0.05f * asSharp);
}

TEST_F(EngineTest, ANonFiniteSampleNeverReachesTheRoom) {
  setReverb(*engine, true, 0);
  // A key map with a broken note, as no render would ever publish it.
  auto map = std::make_unique<KeyMap>();
  StereoBuffer buffer{std::make_unique<float[]>(2 * 4000), 4000};
  for (int i = 0; i < 8000; ++i) buffer.samples[i] = 0.1f;
  buffer.left()[1000] = std::numeric_limits<float>::quiet_NaN();
  buffer.right()[1001] = std::numeric_limits<float>::infinity();
  KeyMapEntry entry;
  entry.samples = makeShared<Samples>(Samples{std::move(buffer), 0, 0});
  entry.sounding = true;
  entry.delayMax = entry.delayMin = 0;
  map->keys[0][60].push_back(entry);
  {
    std::unique_lock guard(engine->engineLock);
    std::swap(map.get()->keys, engine->keyMap->keys);
  }
  noteOn(*engine, 60, 127, 1);
  std::vector<float> left(44100), right(44100);
  renderBlock(*engine, left.data(), right.data(), 44100);
  EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float v) { return std::isfinite(v); }));
  EXPECT_TRUE(std::all_of(right.begin(), right.end(), [](float v) { return std::isfinite(v); }));
  EXPECT_EQ(nonFiniteSampleCount(*engine), 2);
  EXPECT_GT(peak(left, 4100), 1e-4f) << "the room still rings from the finite part";
}

TEST_F(EngineTest, SilenceAfterTheRoomsTailIsExact) {
  setReverb(*engine, true, 0);
  setMasterVolume(*engine, -6);
  render({testRegister(1)});
  noteOn(*engine, 60, 127, 1);
  play(4096);
  noteOff(*engine, 60, 127, 1);
  play(static_cast<int>(kTestDuration * 44100) + roomTail(*engine->room) + 2048);
  std::vector<float> left(4096, 1.0f), right(4096, 1.0f);
  renderBlock(*engine, left.data(), right.data(), 4096);
  EXPECT_EQ(peak(left), 0.0f);
}


// ---- Keys held past the note ------------------------------------------------------------------

// The largest step between neighbouring samples in [from, to).
float largestStep(const std::vector<float>& x, size_t from, size_t to) {
  float step = 0;
  for (size_t i = std::max<size_t>(from, 1); i < std::min(to, x.size()); ++i)
    step = std::max(step, std::fabs(x[i] - x[i - 1]));
  return step;
}

// Plays `frames` in blocks of 512 as an offline render does, every continuation in before the next
// block; lets the keys go at `releaseAt` (a block boundary at or after it) and waits for their tails.
// Both channels, left then right.
std::vector<float> playHeld(Synth& engine, int64_t frames, const std::vector<int>& keys, int64_t releaseAt) {
  std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
  bool released = false;
  for (int64_t done = 0; done < frames; done += kMaxBlock) {
    if (!released && releaseAt >= 0 && done >= releaseAt) {
      for (int key : keys) noteOff(engine, key, 64, 1);
      while (engine.releaseJobsInFlight.load() > 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
      released = true;
    }
    auto n = static_cast<int32_t>(std::min<int64_t>(kMaxBlock, frames - done));
    renderBlock(engine, left.data() + done, right.data() + done, n);
    awaitContinuations(engine);
  }
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

TEST(HeldNotes, AChordHeldPastItsNotesRingsAsLongerNotesWouldAndIsDampedAlikeWhenLetGo) {
  if (!ensureOpenCL(nullptr)) GTEST_SKIP() << "no OpenCL device";
  std::string message;
  JsonPtr root = readJsonFile(programFolder() / "presets" / "Flemish Double.voicing", &message);
  ASSERT_TRUE(root) << message;
  std::optional<ParsedVoicing> read = parseVoicing(*root, &message);
  ASSERT_TRUE(read) << message;
  Document& flemish = read->document;
  scanSoundboards(programFolder() / "soundboards", std::nullopt);
  const Soundboard* board = soundboardOrFirst(flemish.soundboard.view());
  ASSERT_TRUE(board);
  // The back 8' reduced to the strings of the chord, so that only they render, at 12 s too.
  const std::vector<int> chord = {36, 43, 52, 60};
  Register reg = flemish.registers[0];
  ASSERT_TRUE(reg.keyboards[0]);
  std::erase_if(reg.strings, [&](const InstrumentString& s) {
    return std::find(chord.begin(), chord.end(), stringKey(reg, s)) == chord.end();
  });
  ASSERT_EQ(reg.strings.size(), chord.size());

  const int64_t frames = 10 * 44100;
  // The chord on an engine seeded alike, its notes `duration` long, with the document's noises and
  // resonance but no room.
  auto chordOutput = [&](double duration, int64_t releaseAt) {
    SynthPtr engine(createSynthEngine(nullptr, nullptr, 7));
    EXPECT_TRUE(engine);
    if (!engine) return std::vector<float>{};
    setPlaybackSettings(*engine, flemish);
    setReverb(*engine, false, 0);
    while (!engine->noiseReady.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    requestRender(*engine, &reg, 1, duration, *board);
    flush(engine->renderQueue);
    flush(engine->secondStage);
    for (int key : chord) noteOn(*engine, key, 90, 1);
    return playHeld(*engine, frames, chord, releaseAt);
  };
  struct Case {
    const char* name;
    int64_t releaseAt;
  };
  for (const Case& c : {Case{"held 10 s", -1}, Case{"let go at 8 s", 8 * 44100}}) {
    SCOPED_TRACE(c.name);
    std::vector<float> cached = chordOutput(3, c.releaseAt), longer = chordOutput(12, c.releaseAt);
    ASSERT_EQ(cached.size(), longer.size());
    float top = peak(longer), worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < cached.size(); ++i) {
      float difference = std::fabs(cached[i] - longer[i]);
      if (difference > worst) worst = difference, at = i;
    }
    EXPECT_LT(worst, 1e-4f * top) << "at sample " << at % frames << ": " << 20 * std::log10(worst / top) << " dB";
    // Not agreeing in silence: the continued chord still rings a second past its notes (some 47 dB down),
    // and falls silent once let go.
    if (c.releaseAt < 0)
      EXPECT_GT(peak(cached, 4 * 44100, 5 * 44100), 1e-3f * top);
    else
      EXPECT_LT(peak(cached, 9 * 44100, frames), 1e-5f * top);
  }
}

// A released voice's tail comes in stages and ends whole, the same as the tail rendered at once; where
// a stage runs out before the next has come, the voice goes back to its note, so the sound goes on
// rather than stopping.
TEST_F(EngineTest, ATailComesInStagesAndAStageThatRunsOutGivesWayToTheNote) {
  render({testRegister(1)});
  noteOn(*engine, 60, 127, 1);
  play(4096);  // past the pluck delay and the attack
  noteOff(*engine, 60, -1, 1);
  while (engine->releaseJobsInFlight.load() > 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
  SamplesBlob* first = nullptr;
  const Samples* note = nullptr;
  int32_t tailStart = 0;
  {
    std::unique_lock guard(engine->engineLock);
    Voice& v = engine->voices[0];
    ASSERT_TRUE(v.active && v.tail);
    EXPECT_FALSE(v.tailPartial);
    const Samples& tail = v.tail->value;
    EXPECT_EQ(tail.count(), releaseTailCount(v.entry.samples->value.count(), v.tailStart, v.entry.damping, 0.1));
    RenderContextPtr context(createRenderContext());
    auto atOnce = renderRelease(context.get(), tail.count(), v.tailStart, releaseSettings(v.entry.damping, false, 0, 0),
                                v.entry.string, v.entry.ramp, v.entry.soundboard->value);
    ASSERT_TRUE(atOnce);
    float largest = 0, top = 0;
    for (int32_t i = 0; i < tail.count(); ++i) {
      top = std::max({top, std::fabs(atOnce->left()[i]), std::fabs(atOnce->right()[i])});
      largest = std::max({largest, std::fabs(tail.left()[i] - atOnce->left()[i]),
                          std::fabs(tail.right()[i] - atOnce->right()[i])});
    }
    EXPECT_LT(largest, 1e-6f * top);
    // As if the next stage were late: the voice holds only the tail's first 256 samples.
    StereoBuffer stage;
    stage.count = 256;
    stage.samples.reset(new float[512]);
    std::copy_n(v.tail->value.left(), 256, stage.left());
    std::copy_n(v.tail->value.right(), 256, stage.right());
    first = makeSamplesBlob(std::move(stage));
    std::swap(first, v.tail);
    v.tailPartial = true;
    note = &v.entry.samples->value;
    tailStart = v.tailStart;
    ASSERT_EQ(v.position + kReleaseLead, tailStart);
  }
  dropReference(first);
  std::vector<float> out = play(kReleaseLead + 1024, 64);
  // After the stage (and its fade of 64), the note as it would have gone on.
  for (int j = kReleaseLead + 256; j < kReleaseLead + 1024; ++j)
    ASSERT_EQ(out[static_cast<size_t>(j)], note->left()[tailStart - kReleaseLead + j]) << j;
  EXPECT_LT(largestStep(out, 0, out.size()), 2 * largestStep(std::vector<float>(note->left() + tailStart - kReleaseLead,
                                                                                note->left() + tailStart + 1024),
                                                             0, static_cast<size_t>(kReleaseLead + 1024)));
}

TEST_F(EngineTest, ALateContinuationFadesOutAndBackWithoutAClick) {
  render({testRegister(1)});
  const int64_t frames = 44100;  // 0.6 s past the note's end
  auto output = [&](bool late) {
    std::atomic<bool> gate{!late};
    // The continuations' workers wait at the gate, so the segment comes only when it opens.
    auto wait = [](void*, void* data, RenderContext*, bool) {
      while (!static_cast<std::atomic<bool>*>(data)->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    for (JobQueue& worker : engine->continuers) worker.post(wait, &gate);
    noteOn(*engine, 60, 100, 1);
    std::vector<float> left(frames), right(frames);
    for (int64_t done = 0; done < frames; done += kMaxBlock) {
      if (done >= static_cast<int64_t>(0.55 * 44100)) gate = true;  // 0.15 s after the note's end
      renderBlock(*engine, left.data() + done, right.data() + done,
                  static_cast<int32_t>(std::min<int64_t>(kMaxBlock, frames - done)));
      if (gate) awaitContinuations(*engine);
    }
    noteOff(*engine, 60, -1, 1);
    play(44100);
    return left;
  };
  std::vector<float> onTime = output(false), late = output(true);
  // The late voice falls silent by the note's end (0.4 s, and a pluck delay of at most 61 ms) and comes
  // back once its segment is in.
  const size_t gap = static_cast<size_t>(0.47 * 44100), gapEnd = static_cast<size_t>(0.54 * 44100);
  const size_t tail = static_cast<size_t>(frames);
  EXPECT_LT(peak(late, gap, gapEnd), 1e-3f * peak(onTime, gap, gapEnd));
  EXPECT_GT(peak(late, tail - 4410, tail), 0.9f * peak(onTime, tail - 4410, tail));
  // Neither way steps further from one sample to the next than the note does in the same stretch.
  const size_t after = static_cast<size_t>(0.1 * 44100);
  EXPECT_LE(largestStep(late, after, tail), 1.1f * largestStep(onTime, after, tail));
}

TEST_F(EngineTest, BlockRendersAllocateNothingWhileHeldVoicesAreContinuedReleasedAndStolen) {
  setPluckNoise(*engine, true, -19);
  setReleaseNoise(*engine, true, -20, -10);
  setDamperNoise(*engine, true, -20);
  setSympatheticResonance(*engine, true, -10);
  render({testRegister(4)});
  std::vector<float> left(512), right(512);
  RandomState random;
  int continued = 0;
  for (int block = 0; block < 1200; ++block) {
    int key = 60 + static_cast<int>(4 * uniform(random));
    double u = uniform(random);
    if (block % 300 == 150) {
      for (int i = 0; i < 140; ++i) noteOn(*engine, 60 + i % 4, 90, 1);  // steals the held voices
    } else if (u < 0.02) {
      noteOn(*engine, key, 90, 1);
    } else if (u < 0.03) {
      noteOff(*engine, key, 64, 1);  // mostly long after the note's end
    } else if (u < 0.032) {
      allNotesOff(*engine);
    }
    allocationCountingArmed = true;
    renderBlock(*engine, left.data(), right.data(), 512);
    allocationCountingArmed = false;
    awaitContinuations(*engine);
    std::shared_lock guard(engine->engineLock);
    continued += static_cast<int>(std::count_if(std::begin(engine->voices), std::end(engine->voices),
                                                [](const Voice& v) { return v.more != nullptr; }));
  }
  EXPECT_GT(continued, 0) << "no voice was continued";
  EXPECT_EQ(countedAllocations.load(), 0);
  EXPECT_EQ(nonFiniteSampleCount(*engine), 0);
}

TEST(SeededEngine, TheSameSeedPlaysTheSameSoundAndAnotherDiffers) {
  if (!ensureOpenCL(nullptr)) GTEST_SKIP() << "no OpenCL device";
  Register reg = testRegister(3);
  reg.rampScatter = 0.3;
  auto output = [&](uint64_t seed) {
    SynthPtr engine(createSynthEngine(nullptr, nullptr, seed));
    EXPECT_TRUE(engine);
    if (!engine) return std::vector<float>{};
    setPluckNoise(*engine, true, -10);
    setReleaseNoise(*engine, true, -10, -10);
    setDamperNoise(*engine, true, -10);
    setSympatheticResonance(*engine, true, -10);
    while (!engine->noiseReady.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Soundboard board = plainBoard();
    requestRender(*engine, &reg, 1, kTestDuration, board);
    flush(engine->renderQueue);
    flush(engine->secondStage);
    std::vector<float> all;
    std::vector<float> left(512), right(512);
    for (int i = 0; i < 12; ++i) {
      noteOn(*engine, 60 + i % 3, 40 + 7 * i, 1);
      for (int b = 0; b < 4; ++b) {
        renderBlock(*engine, left.data(), right.data(), 512);
        all.insert(all.end(), left.begin(), left.end());
      }
      noteOff(*engine, 60 + i % 3, -1, 1);
      while (engine->releaseJobsInFlight.load() > 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return all;
  };
  std::vector<float> first = output(11);
  EXPECT_EQ(first, output(11));
  EXPECT_NE(first, output(12));
}

}  // namespace
}  // namespace rellisk
