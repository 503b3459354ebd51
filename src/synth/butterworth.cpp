/*
 * Limits a signal to a frequency band in place by running second-order sections over it one after
 * another, each working on the output of the one before.
 */
#include "synth/butterworth.h"

#include <cmath>
#include <initializer_list>
#include <numbers>

namespace rellisk {

namespace {

struct Biquad {
  double b0, b1, b2, a1, a2;
};

Biquad section(double frequency, double rate, double q, bool highPass) {
  const double omega = 2.0 * std::numbers::pi * frequency / rate;
  const double cosOmega = std::cos(omega);
  const double alpha = std::sin(omega) / (2.0 * q);
  const double a0 = 1.0 + alpha;
  // The high-pass numerator sums to zero, so a constant input dies away; the low-pass one sums to
  // 1 + a1 + a2, which passes a constant at gain 1.
  const double edge = highPass ? (1.0 + cosOmega) / 2.0 : (1.0 - cosOmega) / 2.0;
  const double middle = highPass ? -(1.0 + cosOmega) : 1.0 - cosOmega;
  return {edge / a0, middle / a0, edge / a0, -2.0 * cosOmega / a0, (1.0 - alpha) / a0};
}

void run(const Biquad& f, double* signal, std::size_t count) {
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    // Read before the output overwrites this slot, because the next two steps still need the
    // unfiltered sample.
    const double x = signal[i];
    const double y = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    signal[i] = y;
  }
}

}  // namespace

void butterworthBand(double* signal, std::size_t count, double low, double high, double rate) noexcept {
  // The two Q values are 1 / (2 cos(pi/8)) and 1 / (2 cos(3pi/8)): the pole pairs of a fourth-order
  // Butterworth response.
  const bool lowPass = high < 0.45 * rate;
  for (const double q : {0.5412, 1.3066}) {
    run(section(low, rate, q, true), signal, count);
    if (lowPass) run(section(high, rate, q, false), signal, count);
  }
}

}  // namespace rellisk
