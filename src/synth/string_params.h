#pragma once
// The records the synthesis kernels read byte for byte (StringSynthesis.cl declares the same
// layouts), the constants both sides share, and the host's settings that fill the records.
// Pure functions, any thread.

#include <cstddef>
#include <cstdint>

#include "model/document.h"
#include "model/soundboard.h"

namespace rellisk {

inline constexpr double kSampleRate = 44100;
inline constexpr uint32_t kPartialCount = 1024;
// Two modes per partial (its two polarizations: slow at modes[2k], fast at modes[2k + 1]), then one
// mode per body resonance.
inline constexpr int kStringModeCount = 2 * static_cast<int>(kPartialCount);
inline constexpr int kModeCapacity = kStringModeCount + kMaxBodyResonances;
inline constexpr double kReferenceForce = 5.0;  // N at the bridge that maps to full scale

// The fast polarization lies kFastDetune + kFastDetunePerKHz · f / 1000 Hz above the slow one, as in
// the kernels.
inline constexpr double kFastDetune = 1.71;        // Hz
inline constexpr double kFastDetunePerKHz = 0.31;  // Hz per kHz
inline constexpr double kDbPerNeper = 8.685889638065037;  // 20 / ln 10
// The nearest, in 1/s on the complex frequency plane, that a resonance's gain lets a mode come to the
// resonance, as in the kernels: its gain g / d then runs to 0 as d does, instead of to infinity. Nearer
// than this the two cannot be told apart within the second or so that a mode sounds, and the rounding
// of their float frequencies (some 0.01 rad/s at the top of the range) no longer cancels between the
// string mode and the body mode that starts the resonance from rest. Real resonances lose 60 dB/s and
// more, 6/s away from any string's own decay, so they never come near.
inline constexpr double kResonanceNearest = 1.0;

inline double fastModeDetune(double frequency) { return kFastDetune + kFastDetunePerKHz * frequency / 1000; }

// Every field is 32 bits, little-endian; the record crosses to the device as raw bytes.
struct StringParams {
  float length;         // m
  float diameter;       // m
  float pluckPosition;  // m from the nut
  float tension;        // N
  float force;          // N
  float referenceForce;  // N
  float density;        // kg/m³
  float youngsModulus;  // Pa
  float slowLoss[3];    // 1/s: constant, sqrt(f / 1 kHz) and (f / 1 kHz)² terms
  float fastLoss[3];
  float sampleRate;         // Hz
  float bodyLowFrequency;   // Hz, centre of the first soundboard band
  float bodyHighFrequency;  // Hz, centre of the last
  uint32_t partialCount;
  uint32_t sampleCount;
  uint32_t bodyBandCount;
  uint32_t bodyResonanceCount;
  float rampCycles;            // cycles
  float rampSeconds;           // s
  float rampScatter;           // share of partials that rise late
  float rampScatterFrequency;  // Hz
  uint32_t rampSeed;
};
static_assert(sizeof(StringParams) == 104);
static_assert(offsetof(StringParams, pluckPosition) == 8 && offsetof(StringParams, referenceForce) == 20);
static_assert(offsetof(StringParams, youngsModulus) == 28 && offsetof(StringParams, slowLoss) == 32);
static_assert(offsetof(StringParams, fastLoss) == 44 && offsetof(StringParams, sampleRate) == 56);
static_assert(offsetof(StringParams, bodyHighFrequency) == 64 && offsetof(StringParams, partialCount) == 68);
static_assert(offsetof(StringParams, sampleCount) == 72 && offsetof(StringParams, bodyResonanceCount) == 80);
static_assert(offsetof(StringParams, rampCycles) == 84 && offsetof(StringParams, rampScatterFrequency) == 96);
static_assert(offsetof(StringParams, rampSeed) == 100);

struct ReleaseParams {
  uint32_t releaseSample;  // sample of the note where the tail starts
  uint32_t sampleCount;    // samples of the tail rendered, from firstSample on
  float damperPosition;    // m from the nut
  float ramp;              // s the felt takes to press in
  float peakDamping;       // 1/s at an antinode once the felt is down
  float contact;           // amplitude of the felt's landing, 0 for none
  uint32_t firstSample;    // the tail's sample that the output starts with
};
static_assert(sizeof(ReleaseParams) == 28);
static_assert(offsetof(ReleaseParams, damperPosition) == 8 && offsetof(ReleaseParams, contact) == 20);

static_assert(sizeof(BodyResonance) == 12 && offsetof(BodyResonance, decay) == 4 &&
              offsetof(BodyResonance, gain) == 8);

// One exponentially decaying sinusoid. Its value at sample s is
//   exp(-decay·s) · rise(s) · (amplitude·cos θ − quadrature·sin θ),  θ = 2π · (s·phaseIncrement mod 2^32) / 2^32.
struct Mode {
  uint32_t phaseIncrement;  // cycles per sample, 0.32 fixed point
  float decay;              // per sample, natural-log units
  float amplitude[2];       // left, right: cosine part
  float quadrature[2];      // left, right: sine part, from the body resonances
  float rampRate;           // share of its raised-cosine rise per sample; 0 for none
};
static_assert(sizeof(Mode) == 28);
static_assert(offsetof(Mode, decay) == 4 && offsetof(Mode, amplitude) == 8 && offsetof(Mode, quadrature) == 16 &&
              offsetof(Mode, rampRate) == 24);

// The soundboard's levels as the kernels read them: `bandCount` of the left channel, then as many of
// the right.
struct BodyLevels {
  float values[2 * kMaxSoundboardLevels];
};
BodyLevels bodyLevels(const Soundboard& board, uint32_t bandCount);

// The attack ramps of one string; the render service keeps them with each rendered string and
// renders again when they change.
struct RampSettings {
  double rampCycles = 0;
  double rampSeconds = 0;
  double rampScatter = 0;
  double rampScatterFrequency = 0;
  uint32_t rampSeed = 0;
};

// The damper model of one release render.
struct ReleaseSettings {
  double damperOffset = 2.0;  // mm further from the nut than the plucking point
  double feltRamp = 0.1;      // s
  double peakDamping = 80.0;  // 1/s
  bool contactEnabled = false;
  double contactLevel = 0;  // dB
};

// Ramps shared by a register's strings, with rampSeed 0.
RampSettings registerRampSettings(const Register& reg);
// The same with this string's seed (FNV-1a of its id) when the register scatters late partials.
RampSettings stringRampSettings(const RampSettings& registerSettings, const Uuid& id);

// Samples of a note `duration` seconds long, truncated toward zero; not above 0 when nothing sounds.
int64_t noteSampleCount(double duration);
// Samples of a release tail from `releaseSample` of a note of `noteSamples`: long enough for a
// partial damped at `damping` dB/s to fall by 240 dB after the felt is down, never past the note's end.
int64_t releaseTailCount(int64_t noteSamples, int64_t releaseSample, double damping, double feltRamp);

// The kernels' records for one string, its sizes, tension, plucking point and force kept within the
// render limits (model/document.h), so that the kernels get finite values whatever the string holds.
StringParams noteParams(const InstrumentString& string, const RampSettings& ramp, const Soundboard& board,
                        uint32_t sampleCount);
ReleaseParams releaseParams(const InstrumentString& string, const ReleaseSettings& settings,
                            uint32_t releaseSample, uint32_t sampleCount);

}  // namespace rellisk
