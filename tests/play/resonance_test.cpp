#include "play/resonance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

#include "model/material.h"
#include "test_support/decay.h"

namespace rellisk {
namespace {

constexpr double kRate = 44100;
constexpr int kBlock = 512;
constexpr double kAllNotesOffRate = 300 / 8.685889638065037;  // 300 dB/s in 1/s

InstrumentString stringAt(double frequency, uint8_t tag, double length = 1000, double diameter = 0.4,
                          int32_t code = kIron) {
  InstrumentString s;
  s.id.bytes[0] = tag;
  s.material = code;
  s.length = length;
  s.diameter = diameter;
  s.tension = tensionForFrequency(frequency, length, diameter, code);
  s.frequency = frequency;
  return s;
}

// The string's partials below 5 kHz (at most 48), from its physics evaluated here: f·n·sqrt(1 + B·n²).
std::vector<double> partialsBelow5kHz(const InstrumentString& s) {
  const Material& wire = material(s.material);
  double d = s.diameter / 1000, L = s.length / 1000;
  double c = std::sqrt(s.tension / (wire.density * std::numbers::pi * d * d / 4));
  double B = std::pow(std::numbers::pi, 3) * wire.youngsModulus * std::pow(d, 4) / (64 * s.tension * L * L);
  std::vector<double> partials;
  for (int n = 1; n <= 48; ++n) {
    double f = c / (2 * L) * n * std::sqrt(1 + B * n * n);
    if (!(f < 5000)) break;
    partials.push_back(f);
  }
  return partials;
}

double fastModeOf(double f) { return f + 1.71 + 0.31 * f / 1000; }

struct SetDeleter {
  void operator()(ResonatorSet* set) const { dropReference(set); }
};
using SetRef = std::unique_ptr<ResonatorSet, SetDeleter>;

struct ResonatorDeleter {
  void operator()(SympatheticResonator* r) const { destroySympatheticResonator(r); }
};
using ResonatorRef = std::unique_ptr<SympatheticResonator, ResonatorDeleter>;

// What a resonator added to the blocks it rendered, left and right.
struct Ringing {
  std::vector<float> left, right;
};

// One block whose drive is `impulse` in its first sample and silence after; appends what the
// resonator added to `out`.
void impulseBlock(SympatheticResonator& r, float impulse, Ringing& out) {
  std::vector<float> left(kBlock), right(kBlock);
  left[0] = right[0] = impulse;
  beginBlock(r, kBlock);
  renderResonance(r, left.data(), right.data(), kBlock, 1.0f);
  left[0] -= impulse;
  right[0] -= impulse;
  out.left.insert(out.left.end(), left.begin(), left.end());
  out.right.insert(out.right.end(), right.begin(), right.end());
}

struct Resonance : ::testing::TestWithParam<bool> {
  ResonatorRef resonator{createSympatheticResonator()};
  std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
  long long sample = 0;  // running time of the drive signal

  void SetUp() override {
    ASSERT_TRUE(resonator);
    if (useWideResonanceVectors(GetParam()) != GetParam()) GTEST_SKIP() << "no AVX2 and FMA here";
  }
  void TearDown() override { useWideResonanceVectors(true); }

  void hold(const InstrumentString& s, ResonatorSet* set) { holdString(*resonator, s.id, set); }

  // One block: the drive (a sine of `hz`, or silence) as the instrument's output, then the resonance.
  // Returns the energy the resonator added.
  double block(double hz, float amplitude = 0.1f) {
    std::vector<float> dry(kBlock);
    for (int i = 0; i < kBlock; ++i, ++sample)
      dry[i] = hz > 0 ? amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * sample / kRate)) : 0;
    left = dry;
    right = dry;
    beginBlock(*resonator, kBlock);
    renderResonance(*resonator, left.data(), right.data(), kBlock, 1.0f);
    double energy = 0;
    for (int i = 0; i < kBlock; ++i) energy += std::pow(left[i] - dry[i], 2) + std::pow(right[i] - dry[i], 2);
    return energy;
  }
};

// |H| of one mode at `hz` in double precision, from its stored coefficients.
double modeGain(const ResonatorBank& set, int m, double hz) {
  std::complex<double> z = std::polar(1.0, -2 * std::numbers::pi * hz / kRate);
  std::complex<double> num = double(set.b0[m]) * (1.0 - z * z);
  std::complex<double> den = 1.0 + double(set.a1[m]) * z + double(set.a2[m]) * z * z;
  return std::abs(num / den);
}

TEST(ResonatorSet, HasTwoModesPerPartialBelow5kHzWithUnitGainAtEachCentre) {
  InstrumentString s = stringAt(220, 1);
  SetRef set{makeResonatorSet(s)};
  ASSERT_TRUE(set);
  EXPECT_EQ(referenceCount(set.get()), 1);
  const ResonatorBank& bank = set->value;
  // The render loads every array whole into 32-byte vector registers.
  for (const float* array : {bank.b0, bank.a1, bank.a2, bank.gainLeft, bank.gainRight})
    EXPECT_EQ(reinterpret_cast<uintptr_t>(array) % 32, 0u);
  const std::vector<double> partials = partialsBelow5kHz(s);
  const int count = static_cast<int>(partials.size());
  ASSERT_EQ(bank.modeCount, 2 * count);
  for (int n = 1; n <= count; ++n) {
    double f = partials[n - 1];
    EXPECT_NEAR(modeGain(bank, 2 * (n - 1), f), 1.0, 0.02) << "slow mode of partial " << n;
    EXPECT_NEAR(modeGain(bank, 2 * n - 1, fastModeOf(f)), 1.0, 0.02) << "fast mode of partial " << n;
    // Half a partial away the band-pass lets through almost nothing.
    EXPECT_LT(modeGain(bank, 2 * (n - 1), f + 110), 0.01);
    if (f < 1000) {
      EXPECT_EQ(bank.gainLeft[2 * (n - 1)], 1.0f);
      EXPECT_EQ(bank.gainRight[2 * (n - 1)], 1.0f);
    }
  }
  for (int m = bank.modeCount; m < kMaxResonatorModes; ++m) EXPECT_EQ(bank.b0[m], 0.0f);
}

// Above 1 kHz each channel's gain is a normal draw of its own mixed with a part common to both, the
// common share falling from all of it at 1 kHz to none at 2 kHz. So over many sets the uncentred
// correlation of a mode's left and right gains is 1 − min(log2(f / 1 kHz), 1), and each channel's
// mean square is 1.
TEST(ResonatorSet, LeftAndRightGainsGrowIndependentFrom1To2kHz) {
  InstrumentString s = stringAt(100, 1);
  std::vector<double> frequencies;  // of each mode, slow then fast of each partial
  for (double f : partialsBelow5kHz(s)) frequencies.insert(frequencies.end(), {f, fastModeOf(f)});
  struct Band {
    double low, high;  // Hz
    double sums[3] = {};  // left·right, left², right² over every set
    std::vector<double> batchCorrelations;
    double expected = 0;  // the correlation the rule gives, averaged over the band's modes
    int modes = 0;
  };
  Band bands[] = {{1000, 1414}, {1414, 2000}, {2000, 5000}};
  for (Band& band : bands) {
    for (double f : frequencies) {
      if (f < band.low || f >= band.high) continue;
      band.expected += 1 - std::min(std::log2(f / 1000), 1.0);
      ++band.modes;
    }
    ASSERT_GE(band.modes, 8) << band.low;
    band.expected /= band.modes;
  }
  constexpr int kBatches = 50, kSetsPerBatch = 40;
  const auto correlation = [](const double (&sums)[3]) { return sums[0] / std::sqrt(sums[1] * sums[2]); };
  for (int batch = 0; batch < kBatches; ++batch) {
    double batchSums[std::size(bands)][3] = {};
    for (int k = 0; k < kSetsPerBatch; ++k) {
      SetRef set{makeResonatorSet(s)};
      ASSERT_TRUE(set);
      ASSERT_EQ(set->value.modeCount, static_cast<int>(frequencies.size()));
      for (size_t m = 0; m < frequencies.size(); ++m) {
        double l = set->value.gainLeft[m], r = set->value.gainRight[m];
        for (size_t b = 0; b < std::size(bands); ++b) {
          if (frequencies[m] < bands[b].low || frequencies[m] >= bands[b].high) continue;
          const double terms[3] = {l * r, l * l, r * r};
          for (int t = 0; t < 3; ++t) batchSums[b][t] += terms[t];
        }
      }
    }
    for (size_t b = 0; b < std::size(bands); ++b) {
      for (int t = 0; t < 3; ++t) bands[b].sums[t] += batchSums[b][t];
      bands[b].batchCorrelations.push_back(correlation(batchSums[b]));
    }
  }
  for (const Band& band : bands) {
    SCOPED_TRACE(testing::Message() << band.low << " to " << band.high << " Hz");
    // The scatter of the whole estimate, from that of the batches.
    double mean = 0, square = 0;
    for (double c : band.batchCorrelations) mean += c / kBatches;
    for (double c : band.batchCorrelations) square += (c - mean) * (c - mean) / (kBatches - 1);
    const double scatter = std::sqrt(square / kBatches);
    EXPECT_NEAR(correlation(band.sums), band.expected, 5 * scatter);
    // Each gain's mean square is 1 (its draws scatter by at most sqrt(2·w·(2 − w)) ≤ sqrt(2) each).
    const double draws = double(kBatches) * kSetsPerBatch * band.modes;
    EXPECT_NEAR(band.sums[1] / draws, 1.0, 5 * std::sqrt(2 / draws));
    EXPECT_NEAR(band.sums[2] / draws, 1.0, 5 * std::sqrt(2 / draws));
  }
}

TEST(ResonatorSet, ModeCountCases) {
  struct Case {
    const char* what;
    InstrumentString string;
    int modes;
  };
  InstrumentString slack = stringAt(100, 1);
  slack.tension = 0;
  InstrumentString noLength = stringAt(100, 2);
  noLength.length = 0;
  const Case cases[] = {
      {"bass string: all 48 partials below 5 kHz", stringAt(50, 3, 1600, 0.6, kBrass), 96},
      {"fundamental above 5 kHz", stringAt(6000, 4, 60, 0.2), 0},
      {"no tension", slack, 0},
      {"no length", noLength, 0},
  };
  for (const Case& c : cases) {
    SetRef set{makeResonatorSet(c.string)};
    ASSERT_TRUE(set) << c.what;
    EXPECT_EQ(set->value.modeCount, c.modes) << c.what;
  }
}

TEST_P(Resonance, HeldStringRingsAtItsPartialsWhenItsOctaveIsPlayed) {
  InstrumentString held = stringAt(110, 1);
  SetRef set{makeResonatorSet(held)};
  hold(held, set.get());
  double octave = 0;
  for (int k = 0; k < 20; ++k) octave += block(held.frequency * 2);  // near the second partial
  // It goes on ringing once the octave stops: a held string is undamped.
  double after = block(0);
  EXPECT_GT(after, 0.1 * octave / 20);

  // The same drive between two partials barely excites it.
  ResonatorRef fresh{createSympatheticResonator()};
  resonator.swap(fresh);
  hold(held, set.get());
  double between = 0;
  for (int k = 0; k < 20; ++k) between += block(held.frequency * 1.5);
  EXPECT_GT(octave, 100 * between);
}

TEST_P(Resonance, HeldChordWithNothingPlayingStaysSilent) {
  SetRef a{makeResonatorSet(stringAt(110, 1))}, b{makeResonatorSet(stringAt(165, 2))};
  hold(stringAt(110, 1), a.get());
  hold(stringAt(165, 2), b.get());
  for (int k = 0; k < 10; ++k) EXPECT_EQ(block(0), 0.0);
  EXPECT_TRUE(resonatorActive(*resonator));
}

TEST_P(Resonance, StringIsNotDrivenByItsOwnVoice) {
  InstrumentString own = stringAt(110, 1), other = stringAt(220, 2);
  SetRef ownSet{makeResonatorSet(own)}, otherSet{makeResonatorSet(other)};
  hold(own, ownSet.get());
  hold(other, otherSet.get());
  int slot = slotOf(*resonator, own.id);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(slotOf(*resonator, stringAt(330, 3).id), -1);

  auto playOwnVoice = [&](std::vector<float>& l, std::vector<float>& r) {
    for (int k = 0; k < 10; ++k) {
      std::fill(l.begin(), l.end(), 0.0f);
      std::fill(r.begin(), r.end(), 0.0f);
      beginBlock(*resonator, kBlock);
      ScratchPair pair = scratch(*resonator);
      for (int i = 0; i < kBlock; ++i, ++sample)
        pair.left[i] = pair.right[i] = 0.1f * static_cast<float>(std::sin(2 * std::numbers::pi * 220 * sample / kRate));
      takeScratch(*resonator, slot, kBlock, l.data(), r.data());
      for (int i = 0; i < kBlock; ++i) ASSERT_EQ(l[i], pair.left[i]);
      renderResonance(*resonator, l.data(), r.data(), kBlock, 1.0f);
    }
  };
  // The 220 Hz voice of the first string reaches the block and drives the second string only.
  playOwnVoice(left, right);
  double ownRinging = 0, bothRinging = 0;
  releaseString(*resonator, other.id, 1e6);  // damp the other string fast
  for (int k = 0; k < 20; ++k) block(0);
  ASSERT_EQ(slotOf(*resonator, other.id), -1);
  ownRinging = block(0);
  EXPECT_EQ(ownRinging, 0.0) << "the string rang from its own voice";

  // Control: without its slot number the voice counts as someone else's, and the string rings.
  hold(other, otherSet.get());
  slot = -1;
  playOwnVoice(left, right);
  releaseString(*resonator, other.id, 1e6);
  for (int k = 0; k < 20; ++k) block(0);
  bothRinging = block(0);
  EXPECT_GT(bothRinging, 1e-6);
}

TEST_P(Resonance, SecondOfTwoReleasesDampsAndFreesTheSlot) {
  InstrumentString s = stringAt(110, 1);
  SetRef set{makeResonatorSet(s)};
  hold(s, set.get());
  hold(s, set.get());  // the same string held from a second keyboard
  EXPECT_EQ(referenceCount(set.get()), 2);
  for (int k = 0; k < 10; ++k) block(220);
  double ringing = block(0);
  const double rate = 700 / 8.685889638065037;  // the register's damping
  releaseString(*resonator, s.id, rate);
  EXPECT_GT(block(0), 0.5 * ringing) << "one key still holds the string";
  releaseString(*resonator, s.id, rate);
  int blocks = 0;
  while (resonatorActive(*resonator) && blocks < 100) {
    block(0);
    ++blocks;
  }
  EXPECT_FALSE(resonatorActive(*resonator));
  EXPECT_GT(blocks, 4410 / kBlock) << "freed before the damper's 0.1 s";
  EXPECT_EQ(referenceCount(set.get()), 1) << "the slot's reference was not dropped";
  EXPECT_EQ(block(0), 0.0);
}

TEST_P(Resonance, AllNotesOffSilencesAndFreesEverySlot) {
  std::vector<SetRef> sets;
  for (int k = 0; k < 8; ++k) {
    InstrumentString s = stringAt(55.0 * (k + 1), static_cast<uint8_t>(k + 1));
    sets.emplace_back(makeResonatorSet(s));
    hold(s, sets.back().get());
  }
  for (int k = 0; k < 20; ++k) block(330, 0.5f);
  dampAll(*resonator, kAllNotesOffRate);
  double first = block(0);
  int blocks = 1;
  double twentieth = 0;
  while (resonatorActive(*resonator) && blocks < 200) {
    double energy = block(0);
    if (++blocks == 20) twentieth = energy;
  }
  // The damping comes in over 0.1 s (9 blocks), then takes 300 dB/s (3.5 dB a block): 50 dB or more
  // by the twentieth block, before the strings' own decay.
  EXPECT_LT(twentieth, first * 1e-5);
  EXPECT_FALSE(resonatorActive(*resonator));
  EXPECT_LT(blocks, 100);  // 300 dB/s: well under a second and a half
  for (const SetRef& set : sets) EXPECT_EQ(referenceCount(set.get()), 1);
}

TEST_P(Resonance, SlotsFillThenTheOldestRingingSlotIsTaken) {
  std::vector<SetRef> sets;
  auto s = [](int k) { InstrumentString x = stringAt(100 + k, static_cast<uint8_t>(k)); x.id.bytes[1] = 7; return x; };
  for (int k = 0; k < kResonatorSlots + 1; ++k) sets.emplace_back(makeResonatorSet(s(k)));
  for (int k = 0; k < kResonatorSlots; ++k) hold(s(k), sets[k].get());
  hold(s(64), sets[64].get());  // the 65th held string is not modelled
  EXPECT_EQ(slotOf(*resonator, s(64).id), -1);
  EXPECT_EQ(referenceCount(sets[64].get()), 1);

  releaseString(*resonator, s(3).id, 1.0);
  block(0);
  releaseString(*resonator, s(9).id, 1.0);
  hold(s(64), sets[64].get());
  EXPECT_EQ(slotOf(*resonator, s(64).id), 3) << "not the slot released longest ago";
  EXPECT_EQ(slotOf(*resonator, s(3).id), -1);
  EXPECT_EQ(referenceCount(sets[3].get()), 1);
  EXPECT_GE(slotOf(*resonator, s(9).id), 0);
}

TEST_P(Resonance, QueuedCommandsRunInOrderAndDropTheirReferences) {
  InstrumentString s = stringAt(110, 1);
  SetRef first{makeResonatorSet(s)}, rerendered{makeResonatorSet(s)};
  auto queue = std::make_unique<ResonanceCommandQueue>();
  auto push = [&](ResonanceCommandKind kind, ResonatorSet* set, double rate) {
    addReference(set);  // what a note event hands over with a hold
    queue->commands[queue->count++] = ResonanceCommand{kind, s.id, set, rate};
  };
  push(ResonanceCommandKind::hold, first.get(), 0);
  executeResonanceCommands(*resonator, *queue);
  EXPECT_EQ(queue->count, 0);
  EXPECT_EQ(referenceCount(first.get()), 2);  // ours and the slot's
  for (int k = 0; k < 5; ++k) block(220);

  // A hold with a re-rendered set restarts the string from silence on the new bank.
  push(ResonanceCommandKind::hold, rerendered.get(), 0);
  executeResonanceCommands(*resonator, *queue);
  EXPECT_EQ(referenceCount(first.get()), 1);
  EXPECT_EQ(referenceCount(rerendered.get()), 2);
  EXPECT_EQ(block(0), 0.0);

  // Two holds, then a release and a damp-all: the damp-all ends the second hold too.
  queue->commands[queue->count++] = ResonanceCommand{ResonanceCommandKind::release, s.id, nullptr, 5.0};
  queue->commands[queue->count++] = ResonanceCommand{ResonanceCommandKind::dampAll, {}, nullptr, 50.0};
  executeResonanceCommands(*resonator, *queue);
  int slot = slotOf(*resonator, s.id);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(resonator->slots[slot].holdCount, 0);
  EXPECT_EQ(resonator->slots[slot].releaseRate, 50.0);
}

// The key map has let go of these sets (the strings were re-rendered) while the resonator still held
// them: its last references drop on the audio side, which must leave the freeing to another thread.
TEST_P(Resonance, SetsLetGoOfOnTheAudioSideWaitToBeFreedElsewhere) {
  InstrumentString ringing = stringAt(110, 1), rerendered = stringAt(220, 2);
  ResonatorSet* ringingSet = makeResonatorSet(ringing);
  ResonatorSet* oldSet = makeResonatorSet(rerendered);
  ResonatorSet* newSet = makeResonatorSet(rerendered);
  hold(ringing, ringingSet);
  hold(rerendered, oldSet);
  dropReference(ringingSet);
  dropReference(oldSet);

  // A hold with the new set replaces the old one, whose last reference was the slot's.
  auto queue = std::make_unique<ResonanceCommandQueue>();
  queue->commands[queue->count++] = ResonanceCommand{ResonanceCommandKind::hold, rerendered.id, newSet, 0};
  executeResonanceCommands(*resonator, *queue);
  EXPECT_EQ(referenceCount(oldSet), 0);  // let go of, not yet freed
  EXPECT_EQ(freeRetiredResonatorSets(*resonator), 1u);

  // A released string falls silent and its slot empties.
  releaseString(*resonator, ringing.id, 1e3);
  for (int k = 0; k < 100 && slotOf(*resonator, ringing.id) >= 0; ++k) block(0);
  ASSERT_EQ(slotOf(*resonator, ringing.id), -1);
  EXPECT_EQ(referenceCount(ringingSet), 0);
  EXPECT_EQ(freeRetiredResonatorSets(*resonator), 1u);
  EXPECT_TRUE(resonator->retired.empty());
  EXPECT_EQ(referenceCount(newSet), 1);  // the slot's, dropped with the resonator
}

// A held string rung by a click keeps ringing on its own: each of its partials' two modes dies away
// at its wire's loss rate at that frequency.
TEST_P(Resonance, HeldStringRingsDownAtItsWiresLossRates) {
  struct Wire {
    int32_t material;
    const char* name;
    const Losses& losses;
  };
  // The constant term dominates at the fundamental, the square-root term near 1 kHz, the square term
  // grows towards 4 kHz.
  const int measured[] = {1, 2, 4, 8, 15};
  for (const Wire& wire : {Wire{kBrass, "brass", kBrassLosses}, Wire{kIron, "iron", kIronLosses}}) {
    // Partials 262 Hz apart leak next to nothing into each other's window.
    InstrumentString s = stringAt(262, 1, 500, 0.3, wire.material);
    const std::vector<double> partials = partialsBelow5kHz(s);
    ASSERT_GE(partials.size(), 15u);
    // Above 1 kHz the gains are random: take a set where every measured mode reaches a channel well.
    const auto wellHeard = [&](const ResonatorBank& bank) {
      for (int n : measured)
        for (int m : {2 * (n - 1), 2 * n - 1})
          if (std::max(std::fabs(bank.gainLeft[m]), std::fabs(bank.gainRight[m])) < 0.3f) return false;
      return true;
    };
    SetRef set{makeResonatorSet(s)};
    for (int tries = 0; set && !wellHeard(set->value) && tries < 100; ++tries) set.reset(makeResonatorSet(s));
    ASSERT_TRUE(set && wellHeard(set->value));
    ResonatorRef fresh{createSympatheticResonator()};
    holdString(*fresh, s.id, set.get());
    Ringing out;
    impulseBlock(*fresh, 1.0f, out);
    for (int k = 0; k < 100; ++k) impulseBlock(*fresh, 0.0f, out);
    const int count = static_cast<int>(out.left.size()) - kBlock;
    for (int n : measured) {
      // Only where to look: the losses are evaluated at the measured frequencies.
      auto [slow, fast] = measurePartial({out.left.data() + kBlock, out.right.data() + kBlock}, count, partials[n - 1], 1.0);
      SCOPED_TRACE(testing::Message() << wire.name << " partial " << n << " at " << slow.frequency << " Hz");
      double expectedSlow = lossRate(wire.losses.slow, slow.frequency);
      double expectedFast = lossRate(wire.losses.fast, fast.frequency);
      EXPECT_NEAR(slow.decay, expectedSlow, 0.005 * expectedSlow);
      EXPECT_NEAR(fast.decay, expectedFast, 0.005 * expectedFast);
      EXPECT_NEAR(fast.frequency - slow.frequency, fastModeOf(slow.frequency) - slow.frequency, 0.01);
    }
  }
}

// A released string against the same string still held, both rung by the same click: the damper
// comes in linearly over 0.1 s, then takes the release rate on top of the string's own decay. With
// nothing driving them the released one is the held one scaled, so the two levels give the damping.
TEST_P(Resonance, ReleasedStringIsDampedAtItsRateOnceTheDamperIsIn) {
  InstrumentString s = stringAt(220, 1);
  SetRef set{makeResonatorSet(s)};
  ResonatorRef released{createSympatheticResonator()};
  hold(s, set.get());
  holdString(*released, s.id, set.get());
  Ringing heldOut, releasedOut;
  for (int k = 0; k < 4; ++k) {
    impulseBlock(*resonator, k == 0 ? 1.0f : 0.0f, heldOut);
    impulseBlock(*released, k == 0 ? 1.0f : 0.0f, releasedOut);
  }
  constexpr double kDamping = 10;  // 1/s, the release rate
  releaseString(*released, s.id, kDamping);
  std::vector<double> damping;  // after each block since the release: ln(held level / released level)
  for (int k = 0; k < 40; ++k) {
    impulseBlock(*resonator, 0.0f, heldOut);
    impulseBlock(*released, 0.0f, releasedOut);
    double heldEnergy = 0, releasedEnergy = 0;
    for (size_t i = heldOut.left.size() - kBlock; i < heldOut.left.size(); ++i) {
      heldEnergy += std::pow(heldOut.left[i], 2) + std::pow(heldOut.right[i], 2);
      releasedEnergy += std::pow(releasedOut.left[i], 2) + std::pow(releasedOut.right[i], 2);
    }
    ASSERT_GT(releasedEnergy, 0) << "block " << k;
    damping.push_back(0.5 * std::log(heldEnergy / releasedEnergy));
  }
  ASSERT_GE(slotOf(*released, s.id), 0);
  const double block = kBlock / kRate;
  // Fully in after 0.1 s (nine blocks): from then on the rate itself.
  EXPECT_NEAR((damping[39] - damping[15]) / (24 * block), kDamping, 1e-3 * kDamping);
  // A linear ramp over 0.1 s lags the full damping by half of it; set once a block at its start, the
  // damping lags half a block more.
  const double lag = 40 * block - damping[39] / kDamping;
  EXPECT_NEAR(lag, 0.05 + block / 2, block / 4);
}

// The render against the filter bank evaluated directly in double precision: two strings, one with
// a number of modes that leaves part of a group of eight empty, driven by noise for a few blocks.
TEST_P(Resonance, MatchesTheFilterBankInDoublePrecision) {
  InstrumentString a = stringAt(110, 1), b = stringAt(1900, 2);
  SetRef setA{makeResonatorSet(a)}, setB{makeResonatorSet(b)};
  ASSERT_EQ(setB->value.modeCount % 8, 4);
  hold(a, setA.get());
  hold(b, setB.get());
  const ResonatorBank* sets[] = {&setA->value, &setB->value};
  std::vector<double> y1(2 * kMaxResonatorModes), y2(2 * kMaxResonatorModes), x1(2), x2(2);
  uint64_t seed = 12345;
  double worst = 0, loudest = 0;
  for (int k = 0; k < 6; ++k) {
    std::vector<float> dry(kBlock);
    for (float& v : dry) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      v = static_cast<float>((seed >> 40) / double(1 << 24) - 0.5) * 0.2f;
    }
    left = dry;
    right = dry;
    beginBlock(*resonator, kBlock);
    renderResonance(*resonator, left.data(), right.data(), kBlock, 0.5f);
    for (int i = 0; i < kBlock; ++i) {
      double x = dry[i], wantLeft = 0, wantRight = 0;
      for (int s = 0; s < 2; ++s) {
        const ResonatorBank& set = *sets[s];
        for (int m = 0; m < set.modeCount; ++m) {
          double& p1 = y1[s * kMaxResonatorModes + m];
          double& p2 = y2[s * kMaxResonatorModes + m];
          double y = set.b0[m] * (x - x2[s]) - set.a1[m] * p1 - set.a2[m] * p2;
          p2 = p1;
          p1 = y;
          wantLeft += 0.5 * y * set.gainLeft[m];
          wantRight += 0.5 * y * set.gainRight[m];
        }
        x2[s] = x1[s];
        x1[s] = x;
      }
      worst = std::max({worst, std::fabs(left[i] - dry[i] - wantLeft), std::fabs(right[i] - dry[i] - wantRight)});
      loudest = std::max(loudest, std::fabs(wantLeft));
    }
  }
  EXPECT_GT(loudest, 1e-3);
  EXPECT_LT(worst, 1e-4 * loudest);
}

INSTANTIATE_TEST_SUITE_P(VectorForms, Resonance, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& form) { return form.param ? "Avx" : "Sse"; });

}  // namespace
}  // namespace rellisk
