// Modal synthesis of one string on its soundboard.
//
// Compiled at run time with -cl-single-precision-constant: every value is a 32-bit float or an
// unsigned 32-bit integer. computeModes and computeBodyModes work out each mode once per render;
// synthesize and synthesizeRelease sum the modes into stereo samples.
//
// A work item of the two sample kernels produces one run of consecutive samples. It evaluates each
// mode exactly (phase from the fixed-point increment, envelope by exp) for the first eight samples of
// its run and then advances all eight by the mode's complex rotation and decay over eight samples,
// re-anchoring every 64 samples with the rotation over 64 and starting again from an exact
// evaluation every 2048 samples or so, so that rounding builds up over a few dozen steps at most
// however long the run. That costs a few multiplications per mode and sample instead of an
// exponential, a cosine and a sine. Modes go in pairs (the two polarizations of a partial share the
// damper's felt) and go through the whole run one pair at a time, and a pair that has decayed out of
// reach is dropped for the rest of the run. The host chooses how many runs there are (the global
// size); any global size gives the same samples within rounding. A tail may be rendered in parts: a
// part from any tail sample on is the same as that stretch of the whole tail, within rounding, since
// every run starts from an exact evaluation of each mode.

#define MAX_PARTIALS 1024u
#define MAX_RESONANCES 16u

#define FAST_DETUNE 1.71f              // Hz, fast mode above the slow one at 0 Hz
#define FAST_DETUNE_PER_KHZ 0.31f      // Hz per kHz
#define FAST_LEVEL_PER_OCTAVE 11.5f    // dB
#define FAST_LEVEL_EVEN_AT 810.0f      // Hz
#define FAST_LEVEL_MAX 12.25f          // dB
#define FAST_LEVEL_GAP 3.0f            // dB
#define TRANSFER_SPACING 20.0f         // Hz
#define TRANSFER_COHERENT_BELOW 1000.0f
#define TRANSFER_INDEPENDENT_ABOVE 2000.0f
#define LATE_RISE_MEDIAN 0.050f        // s
#define LATE_RISE_SPREAD 1.0f
#define FELT_CONTACT_TIME 0.002f       // s
#define DB_PER_NEPER 8.6859f
// The nearest, in 1/s on the complex frequency plane, that a resonance's gain lets a mode come: nearer,
// the two cannot be told apart within the second or so that a mode sounds, and g / d would make the
// string mode and the body mode that cancels it at the pluck so large that the felt, which damps only
// the first, leaves the second ringing.
#define RESONANCE_NEAREST 1.0f

// The same layouts as the host's records, byte for byte.
typedef struct {
  float length, diameter, pluckPosition, tension, force, referenceForce, density, youngsModulus;
  float slowLoss[3];
  float fastLoss[3];
  float sampleRate, bodyLowFrequency, bodyHighFrequency;
  uint partialCount, sampleCount, bodyBandCount, bodyResonanceCount;
  float rampCycles, rampSeconds, rampScatter, rampScatterFrequency;
  uint rampSeed;
} StringParams;

typedef struct {
  uint releaseSample, sampleCount;
  float damperPosition, ramp, peakDamping, contact;
  uint firstSample;
} ReleaseParams;

typedef struct {
  float frequency, decay, gain;
} BodyResonance;

typedef struct {
  uint phaseIncrement;
  float decay;
  float amplitude[2];
  float quadrature[2];
  float rampRate;
} Mode;

// ---- Shared formulas ---------------------------------------------------------------------------

// Complex values are (re, im).
float2 complexProduct(float2 a, float2 b) { return (float2)(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x); }

// A value strictly between 0 and 1 from any 32-bit value.
float uniformHash(uint x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return ((float)x + 0.5f) * 0x1p-32f;
}

// A complex Gaussian of unit power for grid point i of channel c.
float2 transferPoint(uint c, uint i) {
  uint seed = 2u * (2u * i + c);
  float u = uniformHash(seed), v = uniformHash(seed + 1u);
  return sqrt(-log(u)) * (float2)(cospi(2.0f * v), sinpi(2.0f * v));
}

// The way from the body to channel c's microphone at f Hz: one real gain for both channels below
// 1 kHz, an irregular complex gain per channel above 2 kHz.
float2 transfer(uint c, float f) {
  float x = fmax(f / TRANSFER_SPACING, 0.0f);
  uint i = (uint)x;
  float t = clamp(x - (float)i, 0.0f, 1.0f);
  float s = t * t * (3.0f - 2.0f * t);
  float2 diffuse = ((1.0f - s) * transferPoint(c, i) + s * transferPoint(c, i + 1u)) /
                   sqrt((1.0f - s) * (1.0f - s) + s * s);
  float w = clamp(log2(f / TRANSFER_COHERENT_BELOW) / log2(TRANSFER_INDEPENDENT_ABOVE / TRANSFER_COHERENT_BELOW),
                  0.0f, 1.0f);
  return (float2)(sqrt(1.0f - w), 0.0f) + sqrt(w) * diffuse;
}

// A resonance as resonanceGain uses it: its own decay (1/s), peak gain and angular frequency.
typedef struct {
  float sigma, peak, omega;
} ResonancePole;

ResonancePole poleOf(BodyResonance r) {
  float sigmaR = r.decay / DB_PER_NEPER;
  ResonancePole pole = {sigmaR, exp10(r.gain / 20.0f) * sigmaR, 2.0f * M_PI_F * r.frequency};
  return pole;
}

// Steady-state complex gain of a resonance for a mode decaying at sigma (1/s) at omega (rad/s): g / d,
// with |d|^2 held at RESONANCE_NEAREST^2 or more, so that inside that circle it runs to 0 with d,
// continuous at its edge and finite on the resonance itself.
float2 resonanceGain(ResonancePole r, float sigma, float omega) {
  float2 d = (float2)(r.sigma - sigma, omega - r.omega);
  float norm = fmax(d.x * d.x + d.y * d.y, RESONANCE_NEAREST * RESONANCE_NEAREST);
  return r.peak * (float2)(d.x, -d.y) / norm;
}

// The static soundboard level at f Hz: raised-cosine bands evenly spaced in log frequency.
float bodyGain(constant StringParams* p, constant float* levels, float f) {
  float count = (float)p->bodyBandCount;
  float x = log(f / p->bodyLowFrequency) / log(p->bodyHighFrequency / p->bodyLowFrequency) * (count - 1.0f);
  // Only the two bands around x lie within one band of it. (Counted apart from x, which may be too
  // large for a step of 1 to change it, or infinite, when the bands are squeezed together.)
  float below = floor(x);
  float db = 0.0f;
  for (uint step = 0u; step < 2u; ++step) {
    float i = below + (float)step;
    float distance = fabs(x - i);
    if (distance < 1.0f && i >= 0.0f && i < count) db += levels[(uint)i] * (0.5f + 0.5f * cospi(distance));
  }
  return exp10(db / 20.0f);
}

// Share of a mode's rise per sample: 0 when it starts at full level.
float rampRate(constant StringParams* p, float f, float late) {
  if (late == 0.0f && f > p->rampScatterFrequency) return 0.0f;
  float length = (late > 0.0f ? late : p->rampCycles / f + p->rampSeconds) * p->sampleRate;
  return length > 0.0f ? 1.0f / length : 0.0f;
}

bool isSilent(Mode m) {
  return m.amplitude[0] == 0.0f && m.amplitude[1] == 0.0f && m.quadrature[0] == 0.0f && m.quadrature[1] == 0.0f;
}

uint modeCount(constant StringParams* p) {
  return 2u * min(p->partialCount, MAX_PARTIALS) + min(p->bodyResonanceCount, MAX_RESONANCES);
}

// ---- Modes -------------------------------------------------------------------------------------

// One work item per partial: its slow and fast modes and their bridge forces.
kernel void computeModes(constant StringParams* params, global Mode* modes, constant float* bodyLevels,
                         global float* forces, constant BodyResonance* resonances) {
  constant StringParams* p = params;
  uint resonanceCount = min(p->bodyResonanceCount, MAX_RESONANCES);
  // The way from each resonance to each microphone is the same for every partial: worked out once
  // per work group.
  local float2 toMicrophone[2u * MAX_RESONANCES];
  local ResonancePole poles[MAX_RESONANCES];
  for (uint i = get_local_id(0); i < 2u * resonanceCount; i += get_local_size(0))
    toMicrophone[i] = transfer(i / resonanceCount, resonances[i % resonanceCount].frequency);
  for (uint i = get_local_id(0); i < resonanceCount; i += get_local_size(0)) poles[i] = poleOf(resonances[i]);
  barrier(CLK_LOCAL_MEM_FENCE);

  uint id = get_global_id(0);
  if (id >= min(p->partialCount, MAX_PARTIALS)) return;
  float n = (float)(id + 1u);

  float mu = p->density * M_PI_F * p->diameter * p->diameter / 4.0f;
  float f1 = sqrt(p->tension / mu) / (2.0f * p->length);
  float d2 = p->diameter * p->diameter;
  float B = M_PI_F * M_PI_F * M_PI_F * p->youngsModulus * d2 * d2 / (64.0f * p->tension * p->length * p->length);
  float f = n * f1 * sqrt(1.0f + B * n * n);

  Mode slow = {0u, 0.0f, {0.0f, 0.0f}, {0.0f, 0.0f}, 0.0f};
  Mode fast = slow;
  float slowForce = 0.0f, fastForce = 0.0f;
  float detune = FAST_DETUNE + FAST_DETUNE_PER_KHZ * f / 1000.0f;
  // Asked this way round so that a frequency that is not a number stays silent too.
  if (f + detune < p->sampleRate / 2.0f) {
    // Bridge force of a string released from the plectrum's static shape.
    float amplitude = 2.0f * p->force / (n * M_PI_F * p->referenceForce) * sinpi(n * p->pluckPosition / p->length);
    slow.phaseIncrement = convert_uint_sat_rtz(f / p->sampleRate * 0x1p32f);
    fast.phaseIncrement = convert_uint_sat_rtz((f + detune) / p->sampleRate * 0x1p32f);

    float k = f / 1000.0f;
    float slowSigma = p->slowLoss[0] + p->slowLoss[1] * sqrt(k) + p->slowLoss[2] * k * k;
    float fastSigma = p->fastLoss[0] + p->fastLoss[1] * sqrt(k) + p->fastLoss[2] * k * k;
    slow.decay = slowSigma / p->sampleRate;
    fast.decay = fastSigma / p->sampleRate;

    // Some partials below the scatter frequency rise late, over a log-normal time.
    float late = 0.0f;
    if (p->rampScatter > 0.0f) {
      float octaves = log2(f / p->rampScatterFrequency);
      float weight = octaves <= 0.0f ? 1.0f : octaves >= 1.0f ? 0.0f : 0.5f + 0.5f * cospi(octaves);
      if (uniformHash(p->rampSeed ^ ((3u * id + 1u) * 0x9E3779B9u)) < p->rampScatter * weight) {
        float u1 = uniformHash(p->rampSeed ^ ((3u * id + 2u) * 0x85EBCA6Bu));
        float u2 = uniformHash(p->rampSeed ^ ((3u * id + 3u) * 0xC2B2AE35u));
        late = LATE_RISE_MEDIAN * exp(LATE_RISE_SPREAD * sqrt(-2.0f * log(u1)) * cospi(2.0f * u2));
      }
    }
    slow.rampRate = rampRate(p, f, late);
    fast.rampRate = rampRate(p, f + detune, late);

    // Opposite signs: the plectrum moves the string mostly along the soundboard, so the bridge
    // sees the difference and low partials swell as the fast mode dies.
    float ratioDB = fmin(FAST_LEVEL_MAX, FAST_LEVEL_PER_OCTAVE * log2(f / FAST_LEVEL_EVEN_AT));
    ratioDB = ratioDB < 0.0f ? fmin(ratioDB, -FAST_LEVEL_GAP) : fmax(ratioDB, FAST_LEVEL_GAP);
    float ratio = exp10(ratioDB / 20.0f);
    float share = 1.0f / sqrt(1.0f + ratio * ratio);
    slowForce = amplitude * share;
    fastForce = -amplitude * ratio * share;

    for (uint c = 0u; c < 2u; ++c) {
      float2 gain = bodyGain(p, bodyLevels + c * p->bodyBandCount, f) * transfer(c, f);
      float2 slowGain = gain, fastGain = gain;
      for (uint r = 0u; r < resonanceCount; ++r) {
        float2 way = toMicrophone[c * resonanceCount + r];
        slowGain += complexProduct(resonanceGain(poles[r], slowSigma, 2.0f * M_PI_F * f), way);
        fastGain += complexProduct(resonanceGain(poles[r], fastSigma, 2.0f * M_PI_F * (f + detune)), way);
      }
      slow.amplitude[c] = slowForce * slowGain.x;
      slow.quadrature[c] = slowForce * slowGain.y;
      fast.amplitude[c] = fastForce * fastGain.x;
      fast.quadrature[c] = fastForce * fastGain.y;
    }
  }
  modes[2u * id] = slow;
  modes[2u * id + 1u] = fast;
  forces[2u * id] = slowForce;
  forces[2u * id + 1u] = fastForce;
}

// One work item per body resonance, after computeModes, in one group of BODY_GROUP. Each resonance
// starts at rest, so it also rings at its own frequency with minus the sum of what it adds to the
// string's modes: the knock of the body after the pluck. The whole group shares the string modes out
// and adds up each resonance's sum in local memory, rather than each resonance's item walking all of
// them alone.
#define BODY_GROUP 64u

kernel __attribute__((reqd_work_group_size(BODY_GROUP, 1, 1))) void computeBodyModes(
    constant StringParams* params, global Mode* modes, global float* forces, constant BodyResonance* resonances) {
  constant StringParams* p = params;
  if (get_group_id(0) != 0u) return;  // every resonance has its item in the first group
  uint lid = get_local_id(0);
  uint resonanceCount = min(p->bodyResonanceCount, MAX_RESONANCES);
  uint stringModes = 2u * min(p->partialCount, MAX_PARTIALS);
  local ResonancePole poles[MAX_RESONANCES];
  local float2 shares[MAX_RESONANCES * BODY_GROUP];
  if (lid < resonanceCount) poles[lid] = poleOf(resonances[lid]);
  barrier(CLK_LOCAL_MEM_FENCE);
  float2 sums[MAX_RESONANCES];
  for (uint r = 0u; r < resonanceCount; ++r) sums[r] = (float2)(0.0f, 0.0f);
  for (uint k = lid; k < stringModes; k += BODY_GROUP) {
    float force = forces[k];
    if (force == 0.0f) continue;
    Mode m = modes[k];
    float omega = (float)m.phaseIncrement * 0x1p-32f * 2.0f * M_PI_F * p->sampleRate;
    float sigma = m.decay * p->sampleRate;
    for (uint r = 0u; r < resonanceCount; ++r) sums[r] -= force * resonanceGain(poles[r], sigma, omega);
  }
  for (uint r = 0u; r < resonanceCount; ++r) shares[r * BODY_GROUP + lid] = sums[r];
  barrier(CLK_LOCAL_MEM_FENCE);
  if (lid >= resonanceCount) return;
  uint r = lid;
  float2 sum = (float2)(0.0f, 0.0f);
  for (uint i = 0u; i < BODY_GROUP; ++i) sum += shares[r * BODY_GROUP + i];
  BodyResonance resonance = resonances[r];
  Mode body;
  body.phaseIncrement = convert_uint_sat_rtz(resonance.frequency / p->sampleRate * 0x1p32f);
  body.decay = resonance.decay / DB_PER_NEPER / p->sampleRate;
  body.rampRate = rampRate(p, resonance.frequency, 0.0f);
  for (uint c = 0u; c < 2u; ++c) {
    float2 out = complexProduct(sum, transfer(c, resonance.frequency));
    body.amplitude[c] = out.x;
    body.quadrature[c] = out.y;
  }
  modes[stringModes + r] = body;
}

// ---- Runs of samples ---------------------------------------------------------------------------

#define LANES 8u        // samples advanced together
#define ANCHOR_EVERY 64u  // samples between re-anchoring steps
#define EXACT_EVERY 2048u  // most samples between exact evaluations of a mode

// One complex value per lane: samples at, at + 1, ..., at + 7.
typedef struct {
  float8 re, im;
} Lanes;

Lanes rotate(Lanes z, float2 w) {
  Lanes out = {z.re * w.x - z.im * w.y, z.re * w.y + z.im * w.x};
  return out;
}

float8 laneSamples(uint at) { return convert_float8((uint8)(at) + (uint8)(0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u)); }

// exp(-decay*s)*(cos theta, sin theta) at the lanes' samples s, with theta from the 0.32 fixed-point phase, so
// that whole cycles wrap away exactly however long the sound.
Lanes phasorAt(uint at, uint increment, float decay) {
  uint8 s = (uint8)(at) + (uint8)(0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u);
  float8 turns = convert_float8(s * increment) * 0x1p-31f;
  float8 envelope = exp(-decay * convert_float8(s));
  Lanes z = {envelope * cospi(turns), envelope * sinpi(turns)};
  return z;
}

// The rotation and decay of a mode over `samples` samples.
float2 stepOf(uint samples, uint increment, float decay) {
  float turns = (float)(samples * increment) * 0x1p-31f;
  return exp(-decay * (float)samples) * (float2)(cospi(turns), sinpi(turns));
}

// The samples [*start, *end) of this work item's run of the `count` from `first` on: equal runs, a
// multiple of LANES long, in order.
bool runBounds(uint first, uint count, uint* start, uint* end) {
  uint runs = (uint)get_global_size(0);
  uint length = ((count + runs - 1u) / runs + LANES - 1u) / LANES * LANES;
  uint offset = (uint)get_global_id(0) * length;
  *start = first + offset;
  *end = first + min(offset + length, count);
  return offset < count;
}

// Adds lanes to output[at...] (left) and output[count + at...] (right), `valid` of them; `at` counts
// from the output's first sample.
void addLanes(global float* output, uint count, uint at, uint valid, float8 left, float8 right) {
  global float* l = output + at;
  global float* r = output + count + at;
  if (valid >= LANES) {
    vstore8(vload8(0, l) + left, 0, l);
    vstore8(vload8(0, r) + right, 0, r);
    return;
  }
  float leftValues[8], rightValues[8];
  vstore8(left, 0, leftValues);
  vstore8(right, 0, rightValues);
  for (uint i = 0u; i < valid; ++i) {
    l[i] += leftValues[i];
    r[i] += rightValues[i];
  }
}

// A run goes in equal stretches of about EXACT_EVERY samples at most, each a multiple of LANES long
// (but the last), every one starting from an exact evaluation of each mode.
uint stretchOf(uint start, uint end) {
  uint stretches = (end - start + EXACT_EVERY - 1u) / EXACT_EVERY;
  return ((end - start + stretches - 1u) / stretches + LANES - 1u) / LANES * LANES;
}

// The output holds the `count` samples from `first` on.
void clearRun(global float* output, uint count, uint first, uint start, uint end) {
  for (uint s = start - first; s < end - first; ++s) {
    output[s] = 0.0f;
    output[count + s] = 0.0f;
  }
}

// The raised-cosine rise of a mode at `origin` + the lanes' samples; 1 where it is complete.
float8 riseGain(uint origin, uint at, float rate) {
  float8 x = laneSamples(origin + at) * rate;
  return select(0.5f - 0.5f * cospi(x), (float8)(1.0f), x >= 1.0f);
}

bool isRising(uint origin, uint at, float rate) { return rate != 0.0f && (float)(origin + at) * rate < 1.0f; }

// The damper's felt: pressing in over `ramp` seconds, then fully down.
typedef struct {
  float hardness;  // sin^2 of the partial at the damper; 0 where nothing is damped
  float ramp, peakDamping, sampleRate;
  float cubic;  // peakDamping / (3 ramp^2): the accumulated damping is cubic * tau^3 while pressing
} Felt;

Felt feltOf(float hardness, float ramp, float peakDamping, float sampleRate) {
  Felt felt = {hardness, ramp, peakDamping, sampleRate, peakDamping / (3.0f * ramp * ramp)};
  return felt;
}

float8 feltDamping(Felt felt, uint at) {
  float8 tau = laneSamples(at) / felt.sampleRate;
  float8 pressing = felt.cubic * tau * tau * tau;
  float8 down = felt.peakDamping * (felt.ramp / 3.0f + tau - felt.ramp);
  return exp(-felt.hardness * select(down, pressing, tau < felt.ramp));
}

// One mode as a run advances it. At sample s of the run's time it is
//   rise(riseOrigin + s) * Re(u * z(s)) + Re(v * z(s))      (left channel's u and v in .xy, right's in .zw)
// where z starts from `anchor` and turns by `step8` every eight samples and by `step64` every 64.
// Once the rise is complete that is Re(whole * z(s)) with whole = u + v.
typedef struct {
  Lanes anchor;
  float2 step8, step64;
  float4 u, v, whole;
  float riseRate;
  float reach;  // the largest part of u and v
} RunMode;

RunMode silentRunMode(void) {
  RunMode m = {{(float8)(0.0f), (float8)(0.0f)}, (float2)(0.0f), (float2)(0.0f), (float4)(0.0f), (float4)(0.0f),
               (float4)(0.0f), 0.0f, 0.0f};
  return m;
}

float largestPart(float4 x) {
  float4 a = fabs(x);
  return fmax(fmax(a.x, a.y), fmax(a.z, a.w));
}

// A mode of the mode list from sample `start` on, in a time that starts at that list's sample 0.
RunMode listedRunMode(Mode m, uint start) {
  RunMode r = silentRunMode();
  if (isSilent(m)) return r;
  r.anchor = phasorAt(start, m.phaseIncrement, m.decay);
  r.step8 = stepOf(LANES, m.phaseIncrement, m.decay);
  r.step64 = stepOf(ANCHOR_EVERY, m.phaseIncrement, m.decay);
  r.u = (float4)(m.amplitude[0], m.quadrature[0], m.amplitude[1], m.quadrature[1]);
  r.whole = r.u;
  r.riseRate = m.rampRate;
  r.reach = largestPart(r.u);
  return r;
}

// Starts a listed mode's run mode again from an exact evaluation at `at`, for the next stretch.
void reanchor(RunMode* r, Mode m, uint at) {
  if (!isSilent(m)) r->anchor = phasorAt(at, m.phaseIncrement, m.decay);
}

// Below this a mode adds nothing a float sum of audible samples can hold (it is some 600 dB under any
// pluck), and past it its products would sink into denormal numbers, which cost a CPU a hundred times
// a normal multiplication.
#define NEGLIGIBLE 1e-30f

// True when the mode adds less than about NEGLIGIBLE per sample from its anchor on, so for the rest
// of the run: its envelope, rise and damping only fall from there, from lane to lane too, so the
// first lane bounds the others. (Magnitudes by their parts, as squares of such values would
// underflow.) Asked every 64 samples, so kept to a few operations.
bool isNegligible(RunMode m) { return (fabs(m.anchor.re.s0) + fabs(m.anchor.im.s0)) * m.reach < NEGLIGIBLE; }

void addContribution(RunMode* m, Lanes z, uint riseOrigin, uint at, float8* left, float8* right) {
  if (isRising(riseOrigin, at, m->riseRate)) {
    float8 g = riseGain(riseOrigin, at, m->riseRate);
    *left += g * (m->u.x * z.re - m->u.y * z.im) + m->v.x * z.re - m->v.y * z.im;
    *right += g * (m->u.z * z.re - m->u.w * z.im) + m->v.z * z.re - m->v.w * z.im;
    return;
  }
  *left += m->whole.x * z.re - m->whole.y * z.im;
  *right += m->whole.z * z.re - m->whole.w * z.im;
}

void foldDamping(RunMode* m, float8 damping, float step8, float step64) {
  m->anchor.re *= damping;
  m->anchor.im *= damping;
  m->step8 *= step8;
  m->step64 *= step64;
}

// Adds two modes under one felt (the two polarizations of a partial, or two body modes) over the
// run [start, end) into the output of `count` samples from `first` on; a pair halves the damping
// evaluations and the passes over the output. Once the felt is fully down its damping is a plain
// exponential and moves into the modes' rotations.
void addPairRun(global float* output, uint count, uint first, uint start, uint end, RunMode a, RunMode b,
                uint riseOrigin, Felt felt) {
  bool pressing = felt.hardness != 0.0f;
  for (uint chunk = start; chunk < end; chunk += ANCHOR_EVERY) {
    bool aGone = isNegligible(a), bGone = isNegligible(b);
    if (aGone && bGone) return;
    // A mode that has gone continues as exact zeros.
    if (aGone) a.anchor.re = a.anchor.im = (float8)(0.0f);
    if (bGone) b.anchor.re = b.anchor.im = (float8)(0.0f);
    if (pressing && (float)chunk / felt.sampleRate >= felt.ramp) {
      float8 damping = feltDamping(felt, chunk);
      float down = -felt.hardness * felt.peakDamping / felt.sampleRate;
      float down8 = exp(down * (float)LANES), down64 = exp(down * (float)ANCHOR_EVERY);
      foldDamping(&a, damping, down8, down64);
      foldDamping(&b, damping, down8, down64);
      pressing = false;
    }
    Lanes za = a.anchor, zb = b.anchor;
    uint chunkEnd = min(chunk + ANCHOR_EVERY, end);
    for (uint at = chunk; at < chunkEnd; at += LANES) {
      float8 left = (float8)(0.0f), right = (float8)(0.0f);
      addContribution(&a, za, riseOrigin, at, &left, &right);
      addContribution(&b, zb, riseOrigin, at, &left, &right);
      if (pressing) {
        float8 damping = feltDamping(felt, at);
        left *= damping;
        right *= damping;
      }
      addLanes(output, count, at - first, chunkEnd - at, left, right);
      za = rotate(za, a.step8);
      zb = rotate(zb, b.step8);
    }
    a.anchor = rotate(a.anchor, a.step64);
    b.anchor = rotate(b.anchor, b.step64);
  }
}

// The pair after k. A partial above the Nyquist limit stays all zeros, its phase increment too, and
// so does every partial above it: from there on the next pair is the first body mode's.
uint nextPair(global const Mode* modes, uint k, uint stringModes) {
  uint next = k + 2u;
  return next < stringModes && modes[next].phaseIncrement == 0u && isSilent(modes[next]) ? stringModes : next;
}

// ---- Sample kernels ----------------------------------------------------------------------------

// The note: every mode from the pluck on.
kernel void synthesize(constant StringParams* params, global const Mode* modes, global float* output) {
  uint count = params->sampleCount;
  uint start, end;
  if (!runBounds(0u, count, &start, &end)) return;
  clearRun(output, count, 0u, start, end);
  Felt none = feltOf(0.0f, 1.0f, 0.0f, params->sampleRate);
  uint total = modeCount(params);
  uint stringModes = 2u * min(params->partialCount, MAX_PARTIALS);
  uint stretch = stretchOf(start, end);
  for (uint k = 0u; k < total; k = nextPair(modes, k, stringModes)) {
    // Silent pairs are asked first: far cheaper than making their run modes.
    if (isSilent(modes[k]) && (k + 1u >= total || isSilent(modes[k + 1u]))) continue;
    // A pair goes through the whole run, stretch by stretch, so that its steps are worked out once.
    RunMode a = listedRunMode(modes[k], start);
    RunMode b = k + 1u < total ? listedRunMode(modes[k + 1u], start) : silentRunMode();
    for (uint from = start; from < end; from += stretch) {
      if (from != start) {
        reanchor(&a, modes[k], from);
        if (k + 1u < total) reanchor(&b, modes[k + 1u], from);
      }
      if (isNegligible(a) && isNegligible(b)) break;  // decayed away: later stretches only fall further
      addPairRun(output, count, 0u, from, min(from + stretch, end), a, b, 0u, none);
    }
  }
}

// A mode of the note in the tail's time: the rotation runs from the release, and the note's phasor
// at tail sample s is its value at the release sample times the tail's phasor.
RunMode tailRunMode(Mode m, uint start, uint releaseSample, float contactGain) {
  RunMode r = listedRunMode(m, start);
  if (isSilent(m)) return r;
  float turns = (float)(releaseSample * m.phaseIncrement) * 0x1p-31f;
  float2 toNote = exp(-m.decay * (float)releaseSample) * (float2)(cospi(turns), sinpi(turns));
  r.u = (float4)(complexProduct(r.u.xy, toNote), complexProduct(r.u.zw, toNote));
  if (largestPart(r.u) < NEGLIGIBLE) r.u = (float4)(0.0f);  // the note has died away here
  // The felt's landing: contactGain * (amplitude * sin phi + quadrature * cos phi) = Re(v * z).
  r.v = contactGain * (float4)(m.quadrature[0], -m.amplitude[0], m.quadrature[1], -m.amplitude[1]);
  r.whole = r.u + r.v;
  r.reach = fmax(largestPart(r.u), largestPart(r.v));
  return r;
}

// The knock of the felt on resonance r through the bridge: ring * exp(-sigma tau) * sin(omega tau) at each
// channel's |transfer|, a mode in the tail's own time without a rise.
Lanes knockAnchorAt(constant StringParams* p, BodyResonance resonance, uint at) {
  float sigma = resonance.decay / DB_PER_NEPER;
  float omega = 2.0f * M_PI_F * resonance.frequency;
  float8 tau = laneSamples(at) / p->sampleRate;
  float8 envelope = exp(-sigma * tau);
  Lanes z = {envelope * cos(omega * tau), envelope * sin(omega * tau)};
  return z;
}

RunMode knockRunMode(constant StringParams* p, BodyResonance resonance, float impulse, uint start) {
  float sigma = resonance.decay / DB_PER_NEPER;
  float omega = 2.0f * M_PI_F * resonance.frequency;
  float ring = impulse * exp10(resonance.gain / 20.0f) * sigma * FELT_CONTACT_TIME;
  float eight = (float)LANES / p->sampleRate, sixtyFour = (float)ANCHOR_EVERY / p->sampleRate;
  RunMode r = silentRunMode();
  r.anchor = knockAnchorAt(p, resonance, start);
  r.step8 = exp(-sigma * eight) * (float2)(cos(omega * eight), sin(omega * eight));
  r.step64 = exp(-sigma * sixtyFour) * (float2)(cos(omega * sixtyFour), sin(omega * sixtyFour));
  // Re(u * z) with u = (0, -g) is g * Im(z).
  r.u = (float4)(0.0f, -ring * length(transfer(0u, resonance.frequency)), 0.0f,
                 -ring * length(transfer(1u, resonance.frequency)));
  r.whole = r.u;
  r.reach = largestPart(r.u);
  return r;
}

// The tail after the key is let go: the note's modes from releaseSample on, damped by the felt as it
// presses in, plus the felt's landing (in sine phase from rest, partials falling as 1/n^2 relative
// to the pluck) and its knock on the body through the bridge. The output holds the tail's samples
// from firstSample on, sampleCount of them.
kernel void synthesizeRelease(constant StringParams* params, global const Mode* modes, global float* output,
                              constant BodyResonance* resonances, constant ReleaseParams* release) {
  constant StringParams* p = params;
  uint count = release->sampleCount;
  uint first = release->firstSample;
  uint start, end;
  if (!runBounds(first, count, &start, &end)) return;
  clearRun(output, count, first, start, end);
  uint origin = release->releaseSample;
  float contact = release->contact;
  uint stringModes = 2u * min(p->partialCount, MAX_PARTIALS);
  uint total = modeCount(p);
  Felt undamped = feltOf(0.0f, release->ramp, release->peakDamping, p->sampleRate);
  float impulse = contact * 2.0f * p->force / (M_PI_F * p->referenceForce) * sinpi(release->damperPosition / p->length);
  uint resonanceCount = min(p->bodyResonanceCount, MAX_RESONANCES);
  uint stretch = stretchOf(start, end);
  // Each pair goes through the whole run, stretch by stretch, as in synthesize.
  for (uint k = 0u; k < total; k = nextPair(modes, k, stringModes)) {
    Mode ma = modes[k];
    Mode mb = k + 1u < total ? modes[k + 1u] : ma;
    if (isSilent(ma) && isSilent(mb)) continue;
    Felt felt = undamped;
    float contactGain = 0.0f;
    if (k < stringModes) {  // both modes of partial n
      float n = (float)(k / 2u + 1u);
      float atDamper = sinpi(n * release->damperPosition / p->length);
      float atPluck = sinpi(n * p->pluckPosition / p->length);
      felt.hardness = atDamper * atDamper;
      if (contact > 0.0f && fabs(atPluck) > 1e-4f) contactGain = contact * atDamper / (n * atPluck);
    }
    RunMode a = tailRunMode(ma, start, origin, contactGain);
    RunMode b = k + 1u < total ? tailRunMode(mb, start, origin, contactGain) : silentRunMode();
    for (uint from = start; from < end; from += stretch) {
      if (from != start) {
        reanchor(&a, ma, from);
        if (k + 1u < total) reanchor(&b, mb, from);
      }
      if (isNegligible(a) && isNegligible(b)) break;  // the felt only damps them further
      addPairRun(output, count, first, from, min(from + stretch, end), a, b, origin, felt);
    }
  }
  if (contact <= 0.0f) return;
  for (uint r = 0u; r < resonanceCount; r += 2u) {
    bool second = r + 1u < resonanceCount;
    RunMode a = knockRunMode(p, resonances[r], impulse, start);
    RunMode b = second ? knockRunMode(p, resonances[r + 1u], impulse, start) : silentRunMode();
    for (uint from = start; from < end; from += stretch) {
      if (from != start) {
        a.anchor = knockAnchorAt(p, resonances[r], from);
        if (second) b.anchor = knockAnchorAt(p, resonances[r + 1u], from);
      }
      addPairRun(output, count, first, from, min(from + stretch, end), a, b, 0u, undamped);
    }
  }
}
