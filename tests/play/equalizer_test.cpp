#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <future>
#include <memory>
#include <numbers>
#include <vector>

#include "play/equalizer.h"
#include "test_support/noise.h"

namespace rellisk {
namespace {

constexpr double kRate = 44100;

struct StageDeleter {
  void operator()(EqualizerStage* stage) const { destroyEqualizerStage(stage); }
};
using StagePtr = std::unique_ptr<EqualizerStage, StageDeleter>;

StagePtr designed(bool on, const std::vector<float>& gains) {
  StagePtr stage(createEqualizerStage());
  designEqualizer(stage.get(), on, gains.data(), static_cast<int32_t>(gains.size()), kEqualizerFrequencies);
  return stage;
}

std::vector<float> oneBand(int band, float gain) {
  std::vector<float> gains(kEqualizerBandCount, 0.0f);
  gains[band] = gain;
  return gains;
}

// |H(e^jw)| in dB of one band, from its coefficients.
double responseDb(const Biquad& q, double hz) {
  std::complex<double> z = std::polar(1.0, -2 * std::numbers::pi * hz / kRate);
  return 20 * std::log10(std::abs((q.b0 + q.b1 * z + q.b2 * z * z) / (1.0 + q.a1 * z + q.a2 * z * z)));
}

double rms(const std::vector<float>& s, size_t from) {
  double sum = 0;
  for (size_t i = from; i < s.size(); ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(s.size() - from));
}

// Runs both channels through the stage in hand-overs of `block` frames.
void process(EqualizerStage* stage, std::vector<float>& left, std::vector<float>& right, size_t block = 512) {
  for (size_t i = 0; i < left.size(); i += block) {
    int32_t n = static_cast<int32_t>(std::min(block, left.size() - i));
    processEqualizer(stage, left.data() + i, right.data() + i, n);
  }
}

// The peaking filter lifts or cuts its centre by exactly its gain, and an octave wide: half the gain
// (in dB) half an octave either side, where the sampling rate warps the response little.
TEST(Equalizer, EachBandHasItsGainAtItsCentreOverOneOctave) {
  const float gains[kEqualizerBandCount] = {12, -12, 6.5f, -3, 9, -7.5f, 1, -1, 11, -12};
  for (int band = 0; band < kEqualizerBandCount; ++band) {
    SCOPED_TRACE(kEqualizerFrequencies[band]);
    StagePtr stage = designed(true, oneBand(band, gains[band]));
    ASSERT_TRUE(stage->design.active);
    ASSERT_EQ(stage->design.bandCount, kEqualizerBandCount);
    double f = kEqualizerFrequencies[band];
    const Biquad& q = stage->design.bands[band];
    EXPECT_NEAR(responseDb(q, f), gains[band], 1e-9);
    if (f <= 1000) {
      EXPECT_NEAR(responseDb(q, f * std::sqrt(0.5)), gains[band] / 2, 0.01);
      EXPECT_NEAR(responseDb(q, f * std::sqrt(2.0)), gains[band] / 2, 0.01);
    }
    // The flat bands around it pass everything.
    const Biquad& flat = stage->design.bands[band == 0 ? 1 : 0];
    for (double hz : {20.0, f, 10000.0}) EXPECT_NEAR(responseDb(flat, hz), 0, 1e-9);
  }
}

// The processing itself, measured: a steady sine at a band's centre comes out with the band's gain.
TEST(Equalizer, ASineAtABandCentreComesOutWithThatBandsGain) {
  struct Case {
    int band;
    float gain;
  };
  for (Case c : {Case{2, -9}, Case{5, 6}, Case{8, 12}}) {
    double f = kEqualizerFrequencies[c.band];
    SCOPED_TRACE(f);
    StagePtr stage = designed(true, oneBand(c.band, c.gain));
    std::vector<float> left(2 * 44100), right(left.size());
    for (size_t i = 0; i < left.size(); ++i) {
      left[i] = static_cast<float>(0.1 * std::sin(2 * std::numbers::pi * f * double(i) / kRate));
      right[i] = -left[i];
    }
    std::vector<float> input = left;
    process(stage.get(), left, right);
    // The second half, once the filters have settled.
    double in = rms(input, input.size() / 2);
    EXPECT_NEAR(20 * std::log10(rms(left, left.size() / 2) / in), c.gain, 0.02);
    EXPECT_NEAR(20 * std::log10(rms(right, right.size() / 2) / in), c.gain, 0.02);
  }
}

// A flat or switched-off design does not run, even right after a shaped one had been running.
TEST(Equalizer, AFlatOrSwitchedOffEqualizerPassesTheSignalBitForBit) {
  const double aboveNyquist[kEqualizerBandCount] = {22050, 30000, 22050, 22050, 22050,
                                                    22050, 22050, 22050, 22050, 22050};
  const std::vector<float> flat(kEqualizerBandCount, 0.0f), shaped = oneBand(4, 6);
  struct Case {
    const char* name;
    bool on;
    const std::vector<float>& gains;
    const double* frequencies;
  };
  for (const Case& c : {Case{"all gains at 0 dB", true, flat, kEqualizerFrequencies},
                        Case{"switched off", false, shaped, kEqualizerFrequencies},
                        Case{"only bands at or above 22050 Hz", true, shaped, aboveNyquist}}) {
    SCOPED_TRACE(c.name);
    StagePtr stage = designed(true, shaped);
    std::vector<float> left = whiteNoise(4096, 1), right = whiteNoise(4096, 2);
    process(stage.get(), left, right);
    designEqualizer(stage.get(), c.on, c.gains.data(), kEqualizerBandCount, c.frequencies);
    EXPECT_FALSE(stage->design.active);
    std::vector<float> l = whiteNoise(4096, 3), r = whiteNoise(4096, 4);
    std::vector<float> l0 = l, r0 = r;
    process(stage.get(), l, r);
    EXPECT_EQ(0, std::memcmp(l.data(), l0.data(), l.size() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(r.data(), r0.data(), r.size() * sizeof(float)));
  }
}

// Whatever the filters held when the equalizer was switched off must not ring into the first block
// after it is switched on again: it sounds exactly like a fresh stage.
TEST(Equalizer, SwitchingOnAgainStartsFromAClearedState) {
  std::vector<float> gains = oneBand(1, 12);
  gains[6] = -8;
  StagePtr used = designed(true, gains);
  std::vector<float> left = whiteNoise(4096, 5), right = whiteNoise(4096, 6);
  process(used.get(), left, right);
  designEqualizer(used.get(), false, gains.data(), kEqualizerBandCount, kEqualizerFrequencies);
  process(used.get(), left, right);
  designEqualizer(used.get(), true, gains.data(), kEqualizerBandCount, kEqualizerFrequencies);

  StagePtr fresh = designed(true, gains);
  std::vector<float> l1 = whiteNoise(2048, 7), r1 = whiteNoise(2048, 8);
  std::vector<float> l2 = l1, r2 = r1;
  process(used.get(), l1, r1);
  process(fresh.get(), l2, r2);
  EXPECT_EQ(l1, l2);
  EXPECT_EQ(r1, r2);
}

// While the window thread holds the design lock (mid-design), the audio thread goes on with the
// copy it has and does not wait; the new design takes effect at the first hand-over after it.
TEST(Equalizer, ProcessingWhileADesignHoldsTheLockKeepsThePreviousCopy) {
  StagePtr stage = designed(true, oneBand(5, 12));
  StagePtr before = designed(true, oneBand(5, 12));
  StagePtr after = designed(true, oneBand(5, -12));
  std::vector<float> warmLeft = whiteNoise(1024, 9), warmRight = whiteNoise(1024, 10);
  for (EqualizerStage* s : {stage.get(), before.get(), after.get()}) {
    std::vector<float> l = warmLeft, r = warmRight;
    process(s, l, r);
  }

  std::vector<float> left = whiteNoise(1024, 11), right = whiteNoise(1024, 12);
  std::vector<float> expectLeft = left, expectRight = right;
  process(before.get(), expectLeft, expectRight);
  {
    std::unique_lock designing(stage->lock);
    stage->design = after->design;  // half-way through a design, as far as the audio thread can tell
    ++stage->version;
    auto audio = std::async(std::launch::async, [&] { process(stage.get(), left, right); });
    bool finished = audio.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    designing.unlock();
    audio.wait();
    ASSERT_TRUE(finished) << "the audio thread waited for the design lock";
  }
  EXPECT_EQ(left, expectLeft);
  EXPECT_EQ(right, expectRight);

  // With the lock free again the new design is copied. Its filter state carries on (no reset on a
  // change of gains), so the reference is the old stage's state under the new coefficients.
  std::vector<float> l = whiteNoise(1024, 13), r = whiteNoise(1024, 14);
  std::vector<float> el = l, er = r;
  process(stage.get(), l, r);
  designEqualizer(before.get(), true, oneBand(5, -12).data(), kEqualizerBandCount, kEqualizerFrequencies);
  process(before.get(), el, er);
  EXPECT_EQ(l, el);
  EXPECT_EQ(r, er);
}

}  // namespace
}  // namespace rellisk
