#pragma once
// How fast the two modes of one partial die away, measured from samples, and the wires' loss formula
// evaluated in double precision to compare with.

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace rellisk {

// The wires' loss terms, 1/s: constant, sqrt(f / 1 kHz) and (f / 1 kHz)² terms, for the partial
// itself (slow) and its second polarization (fast).
struct Losses {
  double slow[3], fast[3];
};
inline constexpr Losses kBrassLosses{{0.95, 0.6, 0.018}, {1.35, 1.35, 0.0675}};
inline constexpr Losses kIronLosses{{1.058, 0.438, 0.029}, {1.589, 0.987, 0.0946}};

inline double lossRate(const double (&loss)[3], double f) {
  double k = f / 1000;
  return loss[0] + loss[1] * std::sqrt(k) + loss[2] * k * k;
}

struct MeasuredMode {
  double frequency;  // Hz
  double decay;      // 1/s
};

// The two modes of one partial near `near` Hz, lower first, from `seconds` of each channel (all of
// `count` samples at 44.1 kHz). Each channel is shifted down by `near`, windowed (Hann, 4096 samples:
// neighbouring partials fall far outside its main lobe) and taken every 50 ms; that is a
// fixed filter followed by sampling, so each decaying sinusoid stays one geometric sequence. A
// two-pole linear prediction over those samples, the same for every channel (the modes are the same,
// only their amplitudes differ), then gives each mode's frequency and decay.
inline std::array<MeasuredMode, 2> measurePartial(std::initializer_list<const float*> channels, int count, double near,
                                                  double seconds) {
  using Complex = std::complex<double>;
  constexpr double pi = std::numbers::pi, rate = 44100;
  constexpr int kWindow = 4096, step = 2205;
  // z[k + 2] = a·z[k + 1] + b·z[k] in least squares.
  Complex g11 = 0, g12 = 0, g22 = 0, r1 = 0, r2 = 0;
  for (const float* x : channels) {
    std::vector<Complex> z;
    for (int start = 0; start + kWindow <= count && z.size() < size_t(seconds * rate / step); start += step) {
      Complex sum = 0;
      for (int j = 0; j < kWindow; ++j) {
        double w = 0.5 - 0.5 * std::cos(2 * pi * j / kWindow);
        sum += w * double(x[start + j]) * std::polar(1.0, -2 * pi * near * (start + j) / rate);
      }
      z.push_back(sum);
    }
    for (size_t k = 0; k + 2 < z.size(); ++k) {
      g11 += std::norm(z[k + 1]);
      g12 += std::conj(z[k + 1]) * z[k];
      g22 += std::norm(z[k]);
      r1 += std::conj(z[k + 1]) * z[k + 2];
      r2 += std::conj(z[k]) * z[k + 2];
    }
  }
  Complex det = g11 * g22 - g12 * std::conj(g12);
  Complex a = (r1 * g22 - g12 * r2) / det, b = (g11 * r2 - std::conj(g12) * r1) / det;
  Complex root = std::sqrt(a * a + 4.0 * b);
  std::array<MeasuredMode, 2> modes;
  int i = 0;
  for (Complex p : {(a - root) / 2.0, (a + root) / 2.0}) {
    modes[i++] = {near + std::arg(p) * rate / (2 * pi * step), -std::log(std::abs(p)) * rate / step};
  }
  std::sort(modes.begin(), modes.end(), [](auto& l, auto& r) { return l.frequency < r.frequency; });
  return modes;
}

}  // namespace rellisk
