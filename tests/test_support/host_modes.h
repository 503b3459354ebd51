#pragma once
// A double-precision evaluation, on the host, of the modes computeModes and computeBodyModes write:
// the oracle the render tests hold the device against, and the fuzz target's check that a soundboard
// renders finite and audible. Written from the formulas, not from the kernel's arithmetic.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "synth/string_params.h"

namespace rellisk::host {

using Complex = std::complex<double>;
inline constexpr double pi = std::numbers::pi;
inline constexpr double kKernelDbPerNeper = 8.6859;  // the kernels' rounded dB per neper

inline double uniformHash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return (x + 0.5) * 0x1p-32;
}

inline Complex transferPoint(uint32_t c, uint32_t i) {
  uint32_t seed = 2 * (2 * i + c);
  return std::sqrt(-std::log(uniformHash(seed))) * std::polar(1.0, 2 * pi * uniformHash(seed + 1));
}

inline Complex transfer(uint32_t c, double f) {
  double x = std::max(f / 20, 0.0);
  auto i = static_cast<uint32_t>(x);
  double t = std::clamp(x - i, 0.0, 1.0), s = t * t * (3 - 2 * t);
  Complex diffuse = ((1 - s) * transferPoint(c, i) + s * transferPoint(c, i + 1)) / std::sqrt((1 - s) * (1 - s) + s * s);
  double w = std::clamp(std::log2(f / 1000), 0.0, 1.0);
  return std::sqrt(1 - w) + std::sqrt(w) * diffuse;
}

// g / d, with |d|² held at kResonanceNearest² or more so that a mode on the resonance stays finite.
inline Complex resonanceGain(const BodyResonance& r, double sigma, double omega) {
  double sigmaR = r.decay / kKernelDbPerNeper;
  Complex d(sigmaR - sigma, omega - 2 * pi * r.frequency);
  return std::pow(10.0, r.gain / 20.0) * sigmaR * std::conj(d) /
         std::max(std::norm(d), kResonanceNearest * kResonanceNearest);
}

// The sum over the bands within one band of x: only the two around it can be.
inline double bodyGain(const StringParams& p, const float* levels, double f) {
  double x = std::log(f / p.bodyLowFrequency) / std::log(double(p.bodyHighFrequency) / p.bodyLowFrequency) *
             (double(p.bodyBandCount) - 1);
  double db = 0;
  for (double i = std::floor(x); i <= std::floor(x) + 1; ++i) {
    if (std::fabs(x - i) < 1 && i >= 0 && i < p.bodyBandCount)
      db += levels[static_cast<uint32_t>(i)] * (0.5 + 0.5 * std::cos(pi * std::fabs(x - i)));
  }
  return std::pow(10.0, db / 20);
}

inline double rampRate(const StringParams& p, double f, double late) {
  if (late == 0 && f > p.rampScatterFrequency) return 0;
  double length = (late > 0 ? late : p.rampCycles / f + p.rampSeconds) * p.sampleRate;
  return length > 0 ? 1 / length : 0;
}

struct HostMode {
  double phaseIncrement = 0, decay = 0, rampRate = 0, force = 0;
  Complex gain[2];  // amplitude + i·quadrature per channel
};

// 2 · kPartialCount string modes, then one body mode per resonance. `levels` as bodyLevels packs them.
inline std::vector<HostMode> hostModes(const StringParams& p, const float* levels, const BodyResonance* resonances) {
  std::vector<HostMode> modes(2 * kPartialCount);
  std::vector<Complex> toMicrophone[2];
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t r = 0; r < p.bodyResonanceCount; ++r) toMicrophone[c].push_back(transfer(c, resonances[r].frequency));
  const double L = p.length, d = p.diameter, T = p.tension;
  double mu = p.density * pi * d * d / 4, f1 = std::sqrt(T / mu) / (2 * L);
  double B = pi * pi * pi * p.youngsModulus * d * d * d * d / (64 * T * L * L);
  for (uint32_t id = 0; id < kPartialCount; ++id) {
    double n = id + 1, f = n * f1 * std::sqrt(1 + B * n * n), detune = 1.71 + 0.31 * f / 1000;
    if (!(f + detune < p.sampleRate / 2)) continue;
    double amplitude = 2 * p.force / (n * pi * p.referenceForce) * std::sin(pi * n * p.pluckPosition / L);
    double k = f / 1000;
    double sigma[2] = {p.slowLoss[0] + p.slowLoss[1] * std::sqrt(k) + p.slowLoss[2] * k * k,
                       p.fastLoss[0] + p.fastLoss[1] * std::sqrt(k) + p.fastLoss[2] * k * k};
    double late = 0;
    if (p.rampScatter > 0) {
      double octaves = std::log2(f / p.rampScatterFrequency);
      double weight = octaves <= 0 ? 1 : octaves >= 1 ? 0 : 0.5 + 0.5 * std::cos(pi * octaves);
      if (uniformHash(p.rampSeed ^ ((3 * id + 1) * 0x9E3779B9u)) < p.rampScatter * weight) {
        double u1 = uniformHash(p.rampSeed ^ ((3 * id + 2) * 0x85EBCA6Bu));
        double u2 = uniformHash(p.rampSeed ^ ((3 * id + 3) * 0xC2B2AE35u));
        late = 0.050 * std::exp(std::sqrt(-2 * std::log(u1)) * std::cos(2 * pi * u2));
      }
    }
    double ratioDB = std::min(12.25, 11.5 * std::log2(f / 810));
    ratioDB = ratioDB < 0 ? std::min(ratioDB, -3.0) : std::max(ratioDB, 3.0);
    double ratio = std::pow(10.0, ratioDB / 20), share = 1 / std::sqrt(1 + ratio * ratio);
    double frequency[2] = {f, f + detune}, force[2] = {amplitude * share, -amplitude * ratio * share};
    for (int j = 0; j < 2; ++j) {
      HostMode& m = modes[2 * id + j];
      m.phaseIncrement = std::trunc(frequency[j] / p.sampleRate * 0x1p32);
      m.decay = sigma[j] / p.sampleRate;
      m.rampRate = rampRate(p, frequency[j], late);
      m.force = force[j];
      for (uint32_t c = 0; c < 2; ++c) {
        Complex gain = bodyGain(p, levels + c * p.bodyBandCount, f) * transfer(c, f);
        for (uint32_t r = 0; r < p.bodyResonanceCount; ++r)
          gain += resonanceGain(resonances[r], sigma[j], 2 * pi * frequency[j]) * toMicrophone[c][r];
        m.gain[c] = force[j] * gain;
      }
    }
  }
  for (uint32_t r = 0; r < p.bodyResonanceCount; ++r) {
    Complex sum = 0;
    for (uint32_t k = 0; k < 2 * kPartialCount; ++k) {
      const HostMode& m = modes[k];
      if (m.force != 0)
        sum -= m.force * resonanceGain(resonances[r], m.decay * p.sampleRate, m.phaseIncrement * 0x1p-32 * 2 * pi * p.sampleRate);
    }
    HostMode body;
    body.phaseIncrement = std::trunc(resonances[r].frequency / p.sampleRate * 0x1p32);
    body.decay = resonances[r].decay / kKernelDbPerNeper / p.sampleRate;
    body.rampRate = rampRate(p, resonances[r].frequency, 0);
    for (uint32_t c = 0; c < 2; ++c) body.gain[c] = sum * toMicrophone[c][r];
    modes.push_back(body);
  }
  return modes;
}

}  // namespace rellisk::host
