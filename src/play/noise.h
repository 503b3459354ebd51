#pragma once
// How loud the mechanical noises are, and the string scrape mixed into release tails. The gain of a
// noise follows the note's own onset energy, so that a soft or dull note gets a faint noise; the
// random level terms scatter it from note to note (or follow the release velocity when the keyboard
// sends one). Any thread; the terms draw on the calling thread's random generator.

#include <cstdint>

namespace rellisk {

// sqrt(peak · 10^((level + term)/10)): a noise of unit onset energy scaled to `level` dB (+ `term`)
// of a note whose onset energy is `peak`.
float noiseGain(double peak, double levelDb, double termDb);

// The level terms in dB of one note event. A negative release velocity means the sender gave none.
double pluckNoiseTerm();
double releaseNoiseTerm(int releaseVelocity);
double damperNoiseTerm(int releaseVelocity);
double scrapeTerm(int releaseVelocity);

// Adds the note's own beginning into the release tail, left and right alike: faded in over
// `rampSeconds` (the string's fastest attack), then dying at `dampingDbPerSecond` for 60 dB, times
// `gain`; never past the shorter of the note and the tail.
void addStringScrape(const float* noteLeft, const float* noteRight, int32_t noteLength, float* tailLeft,
                     float* tailRight, int32_t tailLength, float gain, double rampSeconds, double dampingDbPerSecond);

}  // namespace rellisk
