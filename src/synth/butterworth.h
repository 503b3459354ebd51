#pragma once
// Fourth-order Butterworth band filter over a double-precision signal, used by the onset measures and
// the band-noise source. Any thread; allocates nothing.

#include <cstddef>

namespace rellisk {

// Filters signal[0..count) in place from a zero state: a fourth-order high-pass at `low` Hz and, when
// `high` < 0.45 * `rate`, a fourth-order low-pass at `high` Hz (above that it is a pure high-pass).
// Each is two biquad sections in series (Q 0.5412, then 1.3066), direct form I.
void butterworthBand(double* signal, std::size_t count, double low, double high, double rate) noexcept;

}  // namespace rellisk
