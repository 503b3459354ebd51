#include "synth/room.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <numbers>

namespace rellisk {

namespace {

constexpr double kRate = 44100.0;
// 2^18: the smallest power of two that holds the 3 s impulse, so the band filtering does not wrap.
constexpr int32_t kImpulseFftSize = 262144;
// Spectrum rows of the convolver are padded to a multiple of 4 bins (16 bytes, one vector), so that
// every row starts on a vector boundary like the first.
constexpr size_t kRowAlign = 4;

// The fixed noise source: splitmix64 from state 4, mapped to [-1, 1).
struct SplitMix64 {
  uint64_t state = 4;
  float next() {
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = (state ^ (state >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<float>(static_cast<double>(z >> 40) * (2.0 / 16777216.0) - 1.0);
  }
};

struct OctaveBand {
  double centre;  // Hz
  double t60;     // s
};
constexpr std::array<OctaveBand, 7> kOctaveBands = {{
    {125.0, 2.8}, {250.0, 2.8}, {500.0, 2.5}, {1000.0, 2.5}, {2000.0, 2.2}, {4000.0, 1.9}, {8000.0, 1.1}}};

// Weight of bin `bin` in band `band`: neighbouring bands cross over as cos^2 and sin^2 so that the
// bands sum to 1; the outer bands run on to the ends of the spectrum.
double bandWeight(size_t band, int32_t bin) {
  const double frequency = static_cast<double>(bin) * kRate / kImpulseFftSize;
  const double octaves = std::log2(frequency / kOctaveBands[band].centre);
  if ((band == 0 && octaves < 0.0) || (band == kOctaveBands.size() - 1 && octaves > 0.0)) return 1.0;
  if (std::abs(octaves) >= 1.0) return 0.0;
  const double c = std::cos(octaves * std::numbers::pi / 2.0);
  return c * c;
}

void makeImpulse(RoomImpulse& impulse) {
  try {
    const int32_t n = kImpulseFftSize;
    const size_t length = kRoomImpulseLength;
    std::optional<FftPlan> plan = fftPlan(n);
    if (!plan) return;
    std::vector<float> left(length, 0.0f), right(length, 0.0f);
    std::vector<float> common(length);
    std::vector<float> signalRe(n), signalIm(n), bandRe(n), bandIm(n);
    SplitMix64 noise;
    for (float& value : common) value = noise.next();
    for (int channel = 0; channel < 2; ++channel) {
      float* out = channel == 0 ? left.data() : right.data();
      // Weights sqrt(0.6) and sqrt(0.4): the two channels correlate by 0.4.
      for (size_t j = 0; j < length; ++j) signalRe[j] = 0.7745967f * noise.next() + 0.6324555f * common[j];
      std::fill(signalRe.begin() + length, signalRe.end(), 0.0f);
      std::fill(signalIm.begin(), signalIm.end(), 0.0f);
      fft(*plan, signalRe.data(), signalIm.data(), false);
      for (size_t band = 0; band < kOctaveBands.size(); ++band) {
        std::fill(bandRe.begin(), bandRe.end(), 0.0f);
        std::fill(bandIm.begin(), bandIm.end(), 0.0f);
        for (int32_t l = 1; l < n / 2; ++l) {
          const double weight = bandWeight(band, l);
          if (weight == 0.0) continue;
          bandRe[l] = static_cast<float>(weight * signalRe[l]);
          bandIm[l] = static_cast<float>(weight * signalIm[l]);
          bandRe[n - l] = bandRe[l];
          bandIm[n - l] = -bandIm[l];
        }
        fft(*plan, bandRe.data(), bandIm.data(), true);
        const double t60 = kOctaveBands[band].t60;
        for (size_t m = 0; m < length; ++m) {
          const double t = static_cast<double>(m) / kRate;
          // The decay falls by 60 dB over T60; the early burst starts 10 dB above it and falls by
          // 200 dB per second. 2^-18 undoes the unnormalised transform pair.
          const double envelope = std::sqrt(10.0) * std::exp(-23.025850929940457 * t) +
                                  std::exp(-6.907755278982137 * t / t60);
          out[m] += static_cast<float>(envelope * bandRe[m] * (1.0 / n));
        }
      }
    }
    double energy = 0.0;
    for (size_t m = 0; m < length; ++m)
      energy += static_cast<double>(left[m]) * left[m] + static_cast<double>(right[m]) * right[m];
    const double scale = 1.0 / std::sqrt(energy / 2.0);
    for (size_t m = 0; m < length; ++m) {
      left[m] = static_cast<float>(left[m] * scale);
      right[m] = static_cast<float>(right[m] * scale);
    }
    impulse.left = std::move(left);
    impulse.right = std::move(right);
    impulse.length = kRoomImpulseLength;
  } catch (const std::bad_alloc&) {
    // The impulse stays empty and no convolver can be made.
  }
}

const RoomImpulse& roomImpulse() {
  static RoomImpulse impulse;
  static std::once_flag once;
  std::call_once(once, [] { makeImpulse(impulse); });
  return impulse;
}

}  // namespace

int32_t roomImpulseLength() { return roomImpulse().length; }

const float* roomImpulseChannel(int channel) {
  const RoomImpulse& impulse = roomImpulse();
  if (impulse.length == 0) return nullptr;
  return channel == 0 ? impulse.left.data() : impulse.right.data();
}

std::unique_ptr<RoomConvolver> createRoomConvolver(int32_t blockSize) {
  const int32_t length = roomImpulseLength();
  if (length == 0 || blockSize < 1 || blockSize > (1 << 20) || (blockSize & (blockSize - 1)) != 0)
    return nullptr;
  try {
    auto convolver = std::make_unique<RoomConvolver>();
    RoomConvolver& c = *convolver;
    c.blockSize = blockSize;
    c.fftSize = 2 * blockSize;
    c.bins = blockSize + 1;
    c.partitions = (length + blockSize - 1) / blockSize;
    c.stride = static_cast<int32_t>((static_cast<size_t>(c.bins) + kRowAlign - 1) / kRowAlign * kRowAlign);
    std::optional<FftPlan> plan = fftPlan(c.fftSize);
    if (!plan) return nullptr;
    c.plan = std::move(*plan);
    const size_t spectra = static_cast<size_t>(c.partitions) * static_cast<size_t>(c.stride);
    std::vector<float> padded(static_cast<size_t>(c.fftSize));
    for (int channelIndex = 0; channelIndex < 2; ++channelIndex) {
      RoomConvolver::Channel& channel = c.channels[static_cast<size_t>(channelIndex)];
      channel.impulseRe.assign(spectra, 0.0f);
      channel.impulseIm.assign(spectra, 0.0f);
      channel.inputRe.assign(spectra, 0.0f);
      channel.inputIm.assign(spectra, 0.0f);
      channel.inputWindow.assign(static_cast<size_t>(c.fftSize), 0.0f);
      channel.outputBlock.assign(static_cast<size_t>(blockSize), 0.0f);
      const float* impulse = roomImpulseChannel(channelIndex);
      for (int32_t p = 0; p < c.partitions; ++p) {
        std::fill(padded.begin(), padded.end(), 0.0f);
        const int32_t start = p * blockSize;
        const int32_t taken = std::min(blockSize, length - start);
        std::copy(impulse + start, impulse + start + taken, padded.begin());
        const size_t row = static_cast<size_t>(p) * static_cast<size_t>(c.stride);
        realForward(c.plan, padded.data(), channel.impulseRe.data() + row, channel.impulseIm.data() + row);
      }
    }
    c.accumulatorRe.assign(static_cast<size_t>(c.stride), 0.0f);
    c.accumulatorIm.assign(static_cast<size_t>(c.stride), 0.0f);
    c.scratchOutput.assign(static_cast<size_t>(c.fftSize), 0.0f);
    return convolver;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace {

// acc += x * h over `count` complex bins, a multiple of kRowAlign. The arrays never overlap; saying
// so (`__restrict`, which GCC, Clang and MSVC all accept) and working in fixed runs of kRowAlign lets
// the compiler use whole vectors at any optimisation level, with no remainder loop.
void multiplyAdd(const float* __restrict xr, const float* __restrict xi, const float* __restrict hr,
                 const float* __restrict hi, float* __restrict accRe, float* __restrict accIm,
                 size_t count) noexcept {
  for (size_t k = 0; k < count; k += kRowAlign) {
    float sumRe[kRowAlign], sumIm[kRowAlign];
    for (size_t u = 0; u < kRowAlign; ++u) {
      sumRe[u] = accRe[k + u] + (xr[k + u] * hr[k + u] - xi[k + u] * hi[k + u]);
      sumIm[u] = accIm[k + u] + (xr[k + u] * hi[k + u] + xi[k + u] * hr[k + u]);
    }
    for (size_t u = 0; u < kRowAlign; ++u) {
      accRe[k + u] = sumRe[u];
      accIm[k + u] = sumIm[u];
    }
  }
}

// One block of the room for one channel, once its input window is full.
void convolvePartitions(RoomConvolver& c, RoomConvolver::Channel& channel) noexcept {
  const size_t stride = static_cast<size_t>(c.stride);
  const size_t newest = static_cast<size_t>(c.ringPosition) * stride;
  realForward(c.plan, channel.inputWindow.data(), channel.inputRe.data() + newest,
              channel.inputIm.data() + newest);
  float* accRe = c.accumulatorRe.data();
  float* accIm = c.accumulatorIm.data();
  std::fill(accRe, accRe + stride, 0.0f);
  std::fill(accIm, accIm + stride, 0.0f);
  // Newest input with the first partition, the one before with the second, and so on: the ring keeps
  // older spectra at rising slots, so both arrays are read front to back, which prefetches well.
  // The padding bins are zero and add nothing.
  size_t slot = static_cast<size_t>(c.ringPosition);
  for (size_t j = 0; j < static_cast<size_t>(c.partitions); ++j) {
    multiplyAdd(channel.inputRe.data() + slot * stride, channel.inputIm.data() + slot * stride,
                channel.impulseRe.data() + j * stride, channel.impulseIm.data() + j * stride, accRe, accIm,
                stride);
    slot = slot + 1 == static_cast<size_t>(c.partitions) ? 0 : slot + 1;
  }
  halfSpectrumInverse(c.plan, accRe, accIm, c.scratchOutput.data());
  const int32_t b = c.blockSize;
  const float scale = 1.0f / static_cast<float>(c.fftSize);
  const float* tail = c.scratchOutput.data() + b;
  for (int32_t i = 0; i < b; ++i) channel.outputBlock[static_cast<size_t>(i)] = tail[i] * scale;
  std::copy(channel.inputWindow.begin() + b, channel.inputWindow.end(), channel.inputWindow.begin());
}

}  // namespace

void convolveBlock(RoomConvolver& convolver, float* left, float* right, int32_t count, float wet) noexcept {
  RoomConvolver& c = convolver;
  RoomConvolver::Channel& l = c.channels[0];
  RoomConvolver::Channel& r = c.channels[1];
  for (int32_t i = 0; i < count; ++i) {
    const size_t fill = static_cast<size_t>(c.fillPosition);
    l.inputWindow[static_cast<size_t>(c.blockSize) + fill] = left[i];
    r.inputWindow[static_cast<size_t>(c.blockSize) + fill] = right[i];
    left[i] += wet * l.outputBlock[fill];
    right[i] += wet * r.outputBlock[fill];
    if (++c.fillPosition == c.blockSize) {
      convolvePartitions(c, l);
      convolvePartitions(c, r);
      c.fillPosition = 0;
      c.ringPosition = (c.ringPosition + c.partitions - 1) % c.partitions;
    }
  }
}

int32_t roomTail(const RoomConvolver& convolver) noexcept {
  return (convolver.partitions + 2) * convolver.blockSize;
}

bool convolveWhole(const float* leftIn, const float* rightIn, std::size_t count, float* leftOut,
                   float* rightOut) {
  const int32_t length = roomImpulseLength();
  if (length == 0 || count > (std::size_t{1} << 29)) return false;
  const std::size_t needed = count + static_cast<std::size_t>(length);
  std::size_t size = 16;
  while (size < needed) size *= 2;
  const int32_t n = static_cast<int32_t>(size);
  try {
    std::optional<FftPlan> plan = fftPlan(n);
    if (!plan) return false;
    // Both inputs are taken before any output is written, so outputs may overwrite inputs.
    std::array<std::vector<float>, 2> signalRe;
    signalRe[0].assign(size, 0.0f);
    signalRe[1].assign(size, 0.0f);
    std::copy(leftIn, leftIn + count, signalRe[0].begin());
    std::copy(rightIn, rightIn + count, signalRe[1].begin());
    std::vector<float> signalIm(size), impulseRe(size), impulseIm(size);
    for (int channel = 0; channel < 2; ++channel) {
      float* re = signalRe[static_cast<size_t>(channel)].data();
      std::fill(signalIm.begin(), signalIm.end(), 0.0f);
      fft(*plan, re, signalIm.data(), false);
      const float* impulse = roomImpulseChannel(channel);
      std::fill(std::copy(impulse, impulse + length, impulseRe.begin()), impulseRe.end(), 0.0f);
      std::fill(impulseIm.begin(), impulseIm.end(), 0.0f);
      fft(*plan, impulseRe.data(), impulseIm.data(), false);
      for (std::size_t k = 0; k < size; ++k) {
        const float pr = re[k] * impulseRe[k] - signalIm[k] * impulseIm[k];
        const float pi = re[k] * impulseIm[k] + signalIm[k] * impulseRe[k];
        re[k] = pr;
        signalIm[k] = pi;
      }
      fft(*plan, re, signalIm.data(), true);
    }
    const float scale = 1.0f / static_cast<float>(n);
    for (std::size_t i = 0; i < count; ++i) {
      leftOut[i] = signalRe[0][i] * scale;
      rightOut[i] = signalRe[1][i] * scale;
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace rellisk
