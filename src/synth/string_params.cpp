#include "synth/string_params.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/material.h"

namespace rellisk {

namespace {

// Sample counts stay within what the records' unsigned 32-bit fields and a float index hold well.
constexpr double kMaxSampleCount = std::numeric_limits<int32_t>::max();

int64_t truncatedSamples(double seconds) {
  double samples = std::trunc(seconds * kSampleRate);
  if (!(samples > 0)) return 0;  // also a not-a-number
  return static_cast<int64_t>(std::min(samples, kMaxSampleCount));
}

// `value` kept within low to high; a not-a-number takes `low`.
double bounded(double value, double low, double high) { return value >= low ? std::min(value, high) : low; }

// The render inputs of a string kept within the render limits: they change nothing for a renderable
// string (the force aside), and give any other string values the kernels can take.
struct RenderInputs {
  double length;        // mm
  double diameter;      // mm
  double tension;       // N
  double jackDistance;  // mm
  double force;         // N
};

RenderInputs renderInputs(const InstrumentString& string) {
  const RenderLimits& limits = kRenderLimits;
  RenderInputs in;
  in.length = bounded(string.length, limits.minLength, limits.maxLength);
  in.diameter = bounded(string.diameter, limits.minDiameter, limits.maxDiameter);
  in.tension = bounded(string.tension, limits.minTension, limits.maxTension);
  double margin = limits.minPluckShare * in.length;
  in.jackDistance = bounded(string.jackDistance, margin, in.length - margin);
  // A harder pluck than the limit is taken at the limit, keeping its sign; not-a-number plucks nothing.
  in.force = std::copysign(bounded(std::fabs(string.force), 0, limits.maxForce), string.force);
  return in;
}

// The longest partial ramp a register keeps (500 ms) over the highest renderable fundamental: no mode
// that sounds rises for longer than that ramp, and the field stays finite in single precision.
constexpr double kMaxRampCycles = 0.5 * kRenderLimits.maxFundamental;

}  // namespace

RampSettings registerRampSettings(const Register& reg) {
  double rise = reg.partialRamp / 1000;
  if (!(rise > 0)) return {};
  double lowest = 0;
  for (const InstrumentString& string : reg.strings) {
    if (stringKey(reg, string) < 0) continue;
    if (lowest == 0 || string.frequency < lowest) lowest = string.frequency;
  }
  RampSettings settings;
  // The lowest string's modes rise over exactly the register's ramp, higher ones over fewer seconds.
  settings.rampSeconds = std::min(rise, 0.001);
  settings.rampCycles = (rise - settings.rampSeconds) * lowest;
  settings.rampScatter = reg.rampScatter;
  settings.rampScatterFrequency = reg.rampScatterFrequency;
  return settings;
}

RampSettings stringRampSettings(const RampSettings& registerSettings, const Uuid& id) {
  RampSettings settings = registerSettings;
  if (settings.rampScatter > 0) {
    // 32-bit FNV-1a, so that a string scatters its late partials the same way on every render.
    uint32_t hash = 0x811C9DC5u;
    for (uint8_t byte : id.bytes) hash = (hash ^ byte) * 16777619u;
    settings.rampSeed = hash;
  }
  return settings;
}

int64_t noteSampleCount(double duration) { return truncatedSamples(duration); }

int64_t releaseTailCount(int64_t noteSamples, int64_t releaseSample, double damping, double feltRamp) {
  int64_t left = noteSamples - releaseSample;
  if (!(damping > 0)) return left;  // undamped: the rest of the note
  return std::min(left, truncatedSamples(240 / damping + feltRamp));
}

StringParams noteParams(const InstrumentString& string, const RampSettings& ramp, const Soundboard& board,
                        uint32_t sampleCount) {
  const Material& m = material(string.material);
  RenderInputs in = renderInputs(string);
  StringParams p{};
  p.length = static_cast<float>(in.length / 1000);
  p.diameter = static_cast<float>(in.diameter / 1000);
  p.pluckPosition = static_cast<float>(in.jackDistance / 1000);
  p.tension = static_cast<float>(in.tension);
  p.force = static_cast<float>(in.force);
  p.referenceForce = static_cast<float>(kReferenceForce);
  p.density = static_cast<float>(m.density);
  p.youngsModulus = static_cast<float>(m.youngsModulus);
  for (int i = 0; i < 3; ++i) {
    p.slowLoss[i] = static_cast<float>(m.slowLoss[i]);
    p.fastLoss[i] = static_cast<float>(m.fastLoss[i]);
  }
  p.sampleRate = static_cast<float>(kSampleRate);
  p.bodyLowFrequency = board.lowFrequency;
  p.bodyHighFrequency = board.highFrequency;
  p.partialCount = kPartialCount;
  p.sampleCount = sampleCount;
  // Counts beyond the record's arrays would send the kernels past their buffers.
  p.bodyBandCount = static_cast<uint32_t>(std::clamp(board.levelCount, 0, kMaxSoundboardLevels));
  p.bodyResonanceCount = static_cast<uint32_t>(std::clamp(board.resonanceCount, 0, kMaxBodyResonances));
  p.rampCycles = static_cast<float>(bounded(ramp.rampCycles, 0, kMaxRampCycles));
  p.rampSeconds = static_cast<float>(ramp.rampSeconds);
  p.rampScatter = static_cast<float>(ramp.rampScatter);
  p.rampScatterFrequency = static_cast<float>(ramp.rampScatterFrequency);
  p.rampSeed = ramp.rampSeed;
  return p;
}

BodyLevels bodyLevels(const Soundboard& board, uint32_t bandCount) {
  BodyLevels levels;
  bandCount = std::min<uint32_t>(bandCount, kMaxSoundboardLevels);
  std::copy_n(board.left, bandCount, levels.values);
  std::copy_n(board.right, bandCount, levels.values + bandCount);
  return levels;
}

ReleaseParams releaseParams(const InstrumentString& string, const ReleaseSettings& settings,
                            uint32_t releaseSample, uint32_t sampleCount) {
  ReleaseParams r{};
  r.releaseSample = releaseSample;
  r.sampleCount = sampleCount;
  r.damperPosition = static_cast<float>((renderInputs(string).jackDistance + settings.damperOffset) / 1000);
  r.ramp = static_cast<float>(settings.feltRamp);
  r.peakDamping = static_cast<float>(settings.peakDamping);
  r.contact = settings.contactEnabled ? static_cast<float>(std::pow(10.0, settings.contactLevel / 20)) : 0.0f;
  return r;
}

}  // namespace rellisk
