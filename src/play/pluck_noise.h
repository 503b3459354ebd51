#pragma once
// The pluck noise, the plectrum's attack played with every note: per string up to four variants, each
// seven octave bands of noise (partly tuned to the string's own partials) with a gain envelope per
// band in the voice's normalised time (milliseconds since the note's start / its attack time in ms).
//
// Threads: variants are made on the render side's second stage and are immutable once handed to the
// voices; `pluckEnvelope` is read on the audio thread. The band-noise source is made once per
// process under a one-time initialisation and is read-only afterwards.

#include <array>
#include <cstdint>
#include <vector>

#include "model/document.h"

namespace rellisk {

inline constexpr int32_t kPluckBands = 7;           // octave bands at 250·2^b Hz, b = 0 to 6
inline constexpr int32_t kPluckEnvelopePoints = 701;  // normalised times 0, 0.1, ..., 70
inline constexpr int32_t kBandNoiseLength = 44100;

// Lower and upper edge of pluck band b in Hz.
double pluckBandLow(int32_t band);
double pluckBandHigh(int32_t band);

// One second of unit-RMS Gaussian noise in each pluck band, shared by every variant.
struct BandNoiseSource {
  std::array<std::vector<double>, kPluckBands> bands;  // those made; a band left empty was not
  int32_t length = kBandNoiseLength;
};
// Made on first call (any thread, once); when memory ran out, the later bands are missing.
const BandNoiseSource& bandNoiseSource();

struct PluckNoiseVariant {
  int32_t length = 0;            // n, samples per band
  std::vector<float> bands;      // band b's signal at [b·n, b·n + n)
  int64_t pointCount = 0;        // 701 once made
  std::vector<float> envelopes;  // band b's linear gain at normalised times 0, 0.1, ..., 70
};

// Fills a variant from the string's frequency, length, diameter, material, tension and attackRampMax;
// false (the variant left empty) when memory is short, the band-noise source is incomplete or the
// attack gives no usable length. Its random draws come from a generator of its own.
bool makePluckNoiseVariant(const InstrumentString& string, PluckNoiseVariant& variant);

// Band gain at normalised time t; 0 past the envelope's end (or before its start). Audio thread.
float pluckEnvelope(const PluckNoiseVariant& variant, int32_t band, float t) noexcept;

}  // namespace rellisk
