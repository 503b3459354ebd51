// The reference for the run-based sample kernels: every mode evaluated directly at every sample,
// one work item per sample, exactly as the synthesis is defined. Appended to StringSynthesis.cl,
// whose records and formulas it uses; the benchmark only.

float partialRampGain(Mode m, uint sample) {
  float x = (float)sample * m.rampRate;
  return (m.rampRate == 0.0f || x >= 1.0f) ? 1.0f : 0.5f - 0.5f * cospi(x);
}

kernel void synthesizeDirect(constant StringParams* params, global const Mode* modes, global float* output) {
  uint id = get_global_id(0);
  uint count = params->sampleCount;
  if (id >= count) return;
  float left = 0.0f, right = 0.0f;
  uint total = modeCount(params);
  for (uint k = 0u; k < total; ++k) {
    Mode m = modes[k];
    if (isSilent(m)) continue;
    uint phase = id * m.phaseIncrement;
    float turns = (float)phase * 0x1p-31f;
    float c = cospi(turns), s = sinpi(turns);
    float envelope = exp(-m.decay * (float)id) * partialRampGain(m, id);
    left += envelope * (m.amplitude[0] * c - m.quadrature[0] * s);
    right += envelope * (m.amplitude[1] * c - m.quadrature[1] * s);
  }
  output[id] = left;
  output[count + id] = right;
}

kernel void synthesizeReleaseDirect(constant StringParams* params, global const Mode* modes, global float* output,
                                    constant BodyResonance* resonances, constant ReleaseParams* release) {
  constant StringParams* p = params;
  uint out = get_global_id(0);
  uint count = release->sampleCount;
  if (out >= count) return;
  uint id = release->firstSample + out;  // the tail's sample
  float tau = (float)id / p->sampleRate;
  float ramp = release->ramp;
  float pressed = tau < ramp ? release->peakDamping * tau * tau * tau / (3.0f * ramp * ramp)
                             : release->peakDamping * (ramp / 3.0f + tau - ramp);
  uint note = release->releaseSample + id;
  uint stringModes = 2u * min(p->partialCount, MAX_PARTIALS);
  float left = 0.0f, right = 0.0f;
  uint total = modeCount(p);
  for (uint k = 0u; k < total; ++k) {
    Mode m = modes[k];
    if (isSilent(m)) continue;
    float turns = (float)(note * m.phaseIncrement) * 0x1p-31f;
    float envelope = exp(-m.decay * (float)note) * partialRampGain(m, note);
    float c = cospi(turns), s = sinpi(turns);
    float valueLeft = envelope * (m.amplitude[0] * c - m.quadrature[0] * s);
    float valueRight = envelope * (m.amplitude[1] * c - m.quadrature[1] * s);
    if (k >= stringModes) {
      left += valueLeft;
      right += valueRight;
      continue;
    }
    float n = (float)(k / 2u + 1u);
    float atDamper = sinpi(n * release->damperPosition / p->length);
    float damping = exp(-atDamper * atDamper * pressed);
    left += damping * valueLeft;
    right += damping * valueRight;
    float atPluck = sinpi(n * p->pluckPosition / p->length);
    if (release->contact > 0.0f && fabs(atPluck) > 1e-4f) {
      float contactTurns = (float)(id * m.phaseIncrement) * 0x1p-31f;
      float sc = sinpi(contactTurns), cc = cospi(contactTurns);
      float decayed = exp(-m.decay * (float)id);
      float scale = damping * release->contact * atDamper / (n * atPluck) * decayed;
      left += scale * (m.amplitude[0] * sc + m.quadrature[0] * cc);
      right += scale * (m.amplitude[1] * sc + m.quadrature[1] * cc);
    }
  }
  if (release->contact > 0.0f) {
    float impulse = release->contact * 2.0f * p->force / (M_PI_F * p->referenceForce) *
                    sinpi(release->damperPosition / p->length);
    for (uint r = 0u; r < min(p->bodyResonanceCount, MAX_RESONANCES); ++r) {
      BodyResonance resonance = resonances[r];
      float sigma = resonance.decay / DB_PER_NEPER;
      float omega = 2.0f * M_PI_F * resonance.frequency;
      float ring = impulse * exp10(resonance.gain / 20.0f) * sigma * FELT_CONTACT_TIME * exp(-sigma * tau);
      float knock = ring * sin(omega * tau);
      left += knock * length(transfer(0u, resonance.frequency));
      right += knock * length(transfer(1u, resonance.frequency));
    }
  }
  output[out] = left;
  output[count + out] = right;
}
