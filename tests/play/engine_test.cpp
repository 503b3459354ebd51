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
#include "model/pitch.h"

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

}  // namespace
}  // namespace rellisk
