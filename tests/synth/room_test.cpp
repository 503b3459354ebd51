/*
 * Checks the room reverberation against slow, independent references worked out in double
 * precision. One reference rebuilds the stereo impulse from seeded noise with its own generator
 * and FFT; another convolves directly in the time domain. The tests first compare the impulse
 * itself, then use the float copy of it as the known response for the streaming convolver and for
 * the whole-signal convolution. The streaming output carries its wet part one block late, while
 * the whole-signal output has no delay, so the expected values differ by that shift.
 */
#include "synth/room.h"
#include "test_support/noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace rellisk {
namespace {

// At the 44100 Hz used below this is exactly 3 s.
constexpr int32_t kLength = 132300;
constexpr int32_t kBlock = 512;

// splitmix64 as published (Steele, Lea and Flood), for the reference impulse below.
uint64_t splitMix(uint64_t& state) {
  state += 0x9E3779B97F4A7C15ull;
  uint64_t z = (state ^ (state >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// In-place double-precision radix-2 FFT (sign -1 forward, +1 inverse, unnormalised).
void referenceFft(std::vector<std::complex<double>>& x, double sign) {
  // Must be a power of two: the bit reversal and the doubling spans both rely on it.
  const size_t n = x.size();
  // Here j is i with its bits reversed, kept up by adding one from the top bit downwards. For n =
  // 8, i = 1, 2, 3 give j = 4, 2, 6. Swapping only when i < j exchanges each pair once; swapping
  // at both ends would undo it.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t span = 2; span <= n; span *= 2) {
    const std::complex<double> step = std::polar(1.0, sign * 2.0 * std::numbers::pi / static_cast<double>(span));
    for (size_t group = 0; group < n; group += span) {
      std::complex<double> w = 1.0;
      for (size_t k = 0; k < span / 2; ++k) {
        // Both results need the old x[group + k], so the difference is stored before the sum
        // overwrites it.
        const std::complex<double> t = w * x[group + k + span / 2];
        x[group + k + span / 2] = x[group + k] - t;
        x[group + k] += t;
        w *= step;
      }
    }
  }
}

// The room built independently in double precision from its description: seeded noise, octave
// bands crossing over as cos^2, a decay per band with an early burst, unit mean channel energy.
std::array<std::vector<double>, 2> referenceImpulse() {
  const size_t n = 262144;
  const double centres[] = {125, 250, 500, 1000, 2000, 4000, 8000};
  const double t60s[] = {2.8, 2.8, 2.5, 2.5, 2.2, 1.9, 1.1};
  // One state runs through every draw, so the order is part of the result: the common noise first,
  // then channel 0, then channel 1.
  uint64_t state = 4;
  // The shift keeps 24 bits, and dividing by 2^23 then gives values from -1 up to but not
  // including 1.
  const auto draw = [&] { return static_cast<double>(splitMix(state) >> 40) / 8388608.0 - 1.0; };
  std::vector<double> common(kLength);
  for (double& v : common) v = draw();
  std::array<std::vector<double>, 2> impulse;
  for (auto& channel : impulse) {
    channel.assign(kLength, 0.0);
    std::vector<std::complex<double>> spectrum(n);
    // The power shares 0.6 and 0.4 add up to 1, so the level stays that of a single noise while
    // the shared part gives the channels a correlation of about 0.4. Bins from kLength up stay
    // zero as padding.
    for (size_t j = 0; j < kLength; ++j) spectrum[j] = std::sqrt(0.6) * draw() + std::sqrt(0.4) * common[j];
    referenceFft(spectrum, -1.0);
    for (size_t band = 0; band < 7; ++band) {
      std::vector<std::complex<double>> part(n);
      // Bin 0 and bin n / 2 are left at zero. The others are mirrored as conjugates, which makes
      // the inverse transform real.
      for (size_t l = 1; l < n / 2; ++l) {
        const double octaves = std::log2(static_cast<double>(l) * 44100.0 / n / centres[band]);
        double weight = 0.0;
        // The outer bands keep full weight beyond their centres. Between two centres the weights
        // add up to 1: half an octave above 250 Hz, the 250 and 500 bands each get cos^2(pi / 4) =
        // 0.5.
        if ((band == 0 && octaves < 0) || (band == 6 && octaves > 0)) weight = 1.0;
        else if (std::abs(octaves) < 1.0) weight = std::pow(std::cos(octaves * std::numbers::pi / 2), 2);
        part[l] = weight * spectrum[l];
        part[n - l] = std::conj(part[l]);
      }
      referenceFft(part, 1.0);
      for (size_t m = 0; m < kLength; ++m) {
        const double t = static_cast<double>(m) / 44100.0;
        // Early burst 10 dB above the decay, falling 200 dB/s; the decay falls 60 dB over T60.
        const double envelope = std::sqrt(10.0) * std::pow(10.0, -10.0 * t) + std::pow(10.0, -3.0 * t / t60s[band]);
        // The division by n makes up for the unnormalised inverse transform.
        channel[m] += envelope * part[m].real() / static_cast<double>(n);
      }
    }
  }
  // Summed over both channels and applied as one gain, so the balance between them survives and
  // only their mean energy becomes 1.
  double energy = 0.0;
  for (const auto& channel : impulse)
    for (double v : channel) energy += v * v;
  for (auto& channel : impulse)
    for (double& v : channel) v /= std::sqrt(energy / 2.0);
  return impulse;
}

std::vector<float> impulseChannel(int channel) {
  const float* samples = roomImpulseChannel(channel);
  return std::vector<float>(samples, samples + kLength);
}

// Direct time-domain convolution, in double, of x with h delayed by `delay` samples.
double convolvedAt(const std::vector<float>& x, const std::vector<float>& h, size_t i, size_t delay) {
  double sum = 0.0;
  // Must come before the subtraction, which would wrap round in unsigned arithmetic.
  if (i < delay) return 0.0;
  const size_t at = i - delay;
  // The earliest input sample whose response still reaches `at`. With 132300 taps and at = 132300
  // it is 1, which reads the last tap, h[132299].
  const size_t first = at >= h.size() ? at - h.size() + 1 : 0;
  for (size_t k = first; k <= at && k < x.size(); ++k) sum += static_cast<double>(x[k]) * h[at - k];
  return sum;
}

double peak(const std::vector<float>& v) {
  double top = 0.0;
  for (float s : v) top = std::max(top, static_cast<double>(std::abs(s)));
  return top;
}

TEST(RoomImpulse, SplitMixMatchesItsPublishedOutput) {
  // Guards the reference generator used below: the first output from state 0.
  uint64_t state = 0;
  EXPECT_EQ(splitMix(state), 0xE220A8397B1DCDAFull);
}

TEST(RoomImpulse, IsTheFixedRoomWithUnitMeanEnergyAndCorrelatedChannels) {
  // Stops the test here on a mismatch, since impulseChannel reads kLength samples whatever the
  // real length.
  ASSERT_EQ(roomImpulseLength(), kLength);
  const std::vector<float> left = impulseChannel(0), right = impulseChannel(1);
  double ll = 0.0, rr = 0.0, lr = 0.0;
  for (size_t m = 0; m < left.size(); ++m) {
    ll += static_cast<double>(left[m]) * left[m];
    rr += static_cast<double>(right[m]) * right[m];
    lr += static_cast<double>(left[m]) * right[m];
  }
  EXPECT_NEAR((ll + rr) / 2.0, 1.0, 1e-4);
  // The tolerance is wide because a finite stretch of noise only comes near its nominal
  // correlation.
  EXPECT_NEAR(lr / std::sqrt(ll * rr), 0.4, 0.05);

  const std::array<std::vector<double>, 2> reference = referenceImpulse();
  for (int channel = 0; channel < 2; ++channel) {
    const std::vector<float>& got = channel == 0 ? left : right;
    double worst = 0.0;
    for (size_t m = 0; m < got.size(); ++m) worst = std::max(worst, std::abs(got[m] - reference[channel][m]));
    EXPECT_LT(worst, 1e-4 * peak(got)) << "channel " << channel;
  }
}

TEST(RoomConvolver, AcceptsOnlyPowerOfTwoBlocks) {
  for (int32_t size : {0, -512, 500}) EXPECT_EQ(createRoomConvolver(size), nullptr) << size;
  const std::unique_ptr<RoomConvolver> convolver = createRoomConvolver(kBlock);
  ASSERT_NE(convolver, nullptr);
  // 258 blocks of 512 cover 132096 samples, short of 132300, so a 259th is needed. The tail below
  // is 261 blocks, two more than the partitions.
  EXPECT_EQ(convolver->partitions, 259);
  EXPECT_EQ(roomTail(*convolver), 133632);
}

// Feeds `left` and `right` through a fresh convolver in uneven pieces (so blocks straddle calls).
void runConvolver(std::vector<float>& left, std::vector<float>& right, float wet) {
  std::unique_ptr<RoomConvolver> convolver = createRoomConvolver(kBlock);
  ASSERT_NE(convolver, nullptr);
  // The pieces add up to 2573, which is five blocks and 13 samples, so each round starts at a
  // different place within a block. They include a single sample and a piece longer than a block.
  const int32_t pieces[] = {512, 1, 300, 511, 700, 512, 37};
  size_t at = 0;
  for (size_t i = 0; at < left.size(); ++i) {
    // The last piece is cut to what remains.
    const int32_t count = std::min<int32_t>(pieces[i % std::size(pieces)], static_cast<int32_t>(left.size() - at));
    convolveBlock(*convolver, left.data() + at, right.data() + at, count, wet);
    at += static_cast<size_t>(count);
  }
}

TEST(RoomConvolver, UnitImpulseComesBackAsTheRoomOneBlockLate) {
  const size_t total = kBlock + kLength + 2 * kBlock;
  std::vector<float> left(total, 0.0f), right(total, 0.0f);
  left[0] = 1.0f;
  right[0] = 1.0f;
  runConvolver(left, right, 1.0f);
  for (int channel = 0; channel < 2; ++channel) {
    const std::vector<float> h = impulseChannel(channel);
    const std::vector<float>& out = channel == 0 ? left : right;
    // The dry impulse comes out at once, ahead of the wet part, so it is checked apart from the
    // loop.
    EXPECT_EQ(out[0], 1.0f);
    double worst = 0.0;
    for (size_t i = 1; i < total; ++i) {
      const double expected = i >= kBlock && i - kBlock < h.size() ? h[i - kBlock] : 0.0;
      worst = std::max(worst, std::abs(out[i] - expected));
    }
    EXPECT_LT(worst, 1e-5 * peak(h)) << "channel " << channel;
  }
}

TEST(RoomConvolver, MatchesDirectConvolutionAndFallsSilentWithinItsTail) {
  // 700 samples: more than one block, not a whole number of them.
  const size_t count = 700;
  const float wet = 0.5f;
  const std::vector<float> dryLeft = whiteNoise(count, 1), dryRight = whiteNoise(count, 2);
  std::unique_ptr<RoomConvolver> probe = createRoomConvolver(kBlock);
  ASSERT_NE(probe, nullptr);
  const size_t tail = static_cast<size_t>(roomTail(*probe));
  const size_t total = count + tail + 3 * kBlock;
  std::vector<float> left(dryLeft), right(dryRight);
  // The zeros keep the convolver running past the input, through the tail and three blocks beyond
  // it.
  left.resize(total, 0.0f);
  right.resize(total, 0.0f);
  runConvolver(left, right, wet);
  for (int channel = 0; channel < 2; ++channel) {
    const std::vector<float> h = impulseChannel(channel);
    const std::vector<float>& dry = channel == 0 ? dryLeft : dryRight;
    const std::vector<float>& out = channel == 0 ? left : right;
    double worst = 0.0, top = 0.0;
    // Direct convolution is slow, so only every seventh sample is compared. As 7 and 512 share no
    // factor, the samples still fall on every position within a block.
    for (size_t i = 0; i < count + tail; i += 7) {
      const double expected = (i < count ? dry[i] : 0.0) + wet * convolvedAt(dry, h, i, kBlock);
      worst = std::max(worst, std::abs(out[i] - expected));
      top = std::max(top, std::abs(expected));
    }
    EXPECT_LT(worst, 1e-5 * top) << "channel " << channel;
    // Silence after the last input sample plus the tail: the ring holds only zero spectra.
    for (size_t i = count + tail; i < total; ++i) ASSERT_EQ(out[i], 0.0f) << i;
  }
}

TEST(RoomConvolver, DryPassesUnchangedWithoutWet) {
  std::vector<float> left = whiteNoise(3000, 5), right = whiteNoise(3000, 6);
  const std::vector<float> dryLeft = left, dryRight = right;
  runConvolver(left, right, 0.0f);
  // Exact equality: with wet at 0 not even rounding may alter the signal.
  EXPECT_EQ(left, dryLeft);
  EXPECT_EQ(right, dryRight);
}

TEST(ConvolveWhole, OneSampleGivesTheFirstImpulseSample) {
  const float in[2] = {0.5f, -2.0f};
  // Starting from 7 shows up an output that was not written.
  float left = 7.0f, right = 7.0f;
  ASSERT_TRUE(convolveWhole(&in[0], &in[1], 1, &left, &right));
  EXPECT_NEAR(left, 0.5f * roomImpulseChannel(0)[0], 1e-6);
  EXPECT_NEAR(right, -2.0f * roomImpulseChannel(1)[0], 1e-6);
}

TEST(ConvolveWhole, MatchesDirectConvolutionWithoutWrapAround) {
  // 129845 samples fill a 2^18 transform exactly; 200000 need 2^19. A transform too short would
  // wrap the end of the result onto its start.
  for (const size_t count : {size_t{300}, size_t{129845}, size_t{200000}}) {
    // The same mono signal feeds both channels and the left output overwrites it.
    std::vector<float> signal = whiteNoise(count, static_cast<uint32_t>(count));
    // Copied first, because the left output replaces the signal that the expected values are
    // computed from.
    const std::vector<float> dry = signal;
    std::vector<float> right(count);
    ASSERT_TRUE(convolveWhole(signal.data(), signal.data(), count, signal.data(), right.data()));
    // The first samples are where a wrapped end would land; the last ones check that the result
    // runs to the full input length.
    const size_t probes[] = {0, 1, 299, count / 2, count - 2, count - 1};
    for (int channel = 0; channel < 2; ++channel) {
      const std::vector<float> h = impulseChannel(channel);
      const std::vector<float>& out = channel == 0 ? signal : right;
      for (const size_t i : probes) {
        const double expected = convolvedAt(dry, h, i, 0);
        // The added 1.0 keeps the tolerance from shrinking to nothing where the expected value is
        // near zero.
        EXPECT_NEAR(out[i], expected, 1e-4 * (1.0 + std::abs(expected))) << count << " " << channel << " " << i;
      }
    }
  }
}

}  // namespace
}  // namespace rellisk
