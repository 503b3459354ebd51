#include "play/voices.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>
#include <utility>

#include "model/pitch.h"
#include "play/noise.h"
#include "play/random.h"
#include "play/release_tails.h"

namespace rellisk {
namespace {

constexpr float kRepluckFade = 0.9844582f;    // −80 dB over 588 samples (13.3 ms)
constexpr float kAllNotesOffFade = 0.9992171f; // −80 dB in about 0.27 s
constexpr double kDampAllRate = 34.538776394910684;  // 300 dB/s in 1/s
constexpr float kEndLevel = 0.0001f;
constexpr int32_t kCrossfade = kTailCrossfade;
constexpr int32_t kTailFadeOut = 4410;  // the tail's last 0.1 s
constexpr int32_t kPluckRun = 32;
constexpr int32_t kNoteFadeOut = 441;  // a rendered note's faded last 10 ms
constexpr float kHoldRamp = 441;       // samples of a late continuation's fade out and back in

bool validKey(int key, int keyboard) { return key >= 0 && key < kKeys && keyboard >= 1 && keyboard <= kKeyboards; }

float dbGain(double db) { return static_cast<float>(std::pow(10.0, db / 20)); }

// Under the exclusive engine lock. A full queue is run first, under the resonance lock too.
void queueResonance(Synth& engine, const ResonanceCommand& command) {
  ResonanceCommandQueue& queue = engine.resonanceQueue;
  if (queue.count == kResonanceQueueCapacity) {
    std::lock_guard guard(engine.resonanceLock);
    executeResonanceCommands(*engine.resonator, queue);
  }
  queue.commands[queue.count++] = command;
}

// The first free slot, else the oldest voice's; retired and reset, so a stolen voice stops at once.
Voice& takeSlot(Synth& engine) noexcept {
  Voice* chosen = nullptr;
  for (Voice& voice : engine.voices) {
    if (!voice.active) {
      chosen = &voice;
      break;
    }
    if (!chosen || voice.serial < chosen->serial) chosen = &voice;
  }
  retireVoice(engine, *chosen);
  return *chosen;
}

void startVoice(Voice& voice, const KeyMapEntry& entry, int key, int keyboard, uint64_t serial) {
  voice.active = true;
  voice.entry = entry;
  retainEntry(entry);
  voice.key = key;
  voice.keyboard = keyboard;
  voice.serial = serial;
}

// ---- One voice's part of a block ---------------------------------------------------------------

void addPluckNoise(const Voice& v, float* left, float* right, int32_t frames, float scale) noexcept {
  const PluckNoiseVariant& variant = v.pluckNoise->value.variants[v.pluckVariant];
  const float perSample = 1.0f / 44.1f / v.pluckTime;
  for (int32_t j = 0; j < frames; j += kPluckRun) {
    int32_t run = std::min(kPluckRun, frames - j);
    int32_t t0 = v.position + j;
    for (int32_t b = 0; b < kPluckBands; ++b) {
      float e0 = pluckEnvelope(variant, b, static_cast<float>(t0) * perSample);
      float e1 = pluckEnvelope(variant, b, static_cast<float>(t0 + run) * perSample);
      float step = (e1 - e0) / static_cast<float>(run);
      const float* band = variant.bands.data() + static_cast<size_t>(b) * variant.length + t0;
      for (int32_t k = 0; k < run; ++k) {
        float s = band[k] * (e0 + step * static_cast<float>(k)) * scale;
        left[j + k] += s;
        right[j + k] += s;
      }
    }
  }
}

void scaledCopy(const float* fromLeft, const float* fromRight, float* left, float* right, int32_t frames,
                float gain) noexcept {
  for (int32_t j = 0; j < frames; ++j) {
    left[j] += fromLeft[j] * gain;
    right[j] += fromRight[j] * gain;
  }
}

bool continuing(const Voice& v) noexcept {
  return v.more || v.continuation == Continuation::wanted || v.continuation == Continuation::rendering;
}

// What the voice plays before any tail: its note from the pluck, or its continuation segment once
// that has come (always at or before the voice's position, which asked for it).
struct Source {
  const Samples* samples;
  int32_t start;  // note position of sample 0
  int32_t end() const noexcept { return start + samples->count(); }
};

Source sourceOf(const Voice& v) noexcept {
  if (v.more) return {&v.more->value, v.moreStart};
  return {&v.entry.samples->value, 0};
}

// Where a continuing voice's sound in hand runs out: the segment's end, or where its note starts to
// fade.
int32_t sustainEnd(const Voice& v) noexcept {
  Source source = sourceOf(v);
  return v.more ? source.end() : source.end() - kNoteFadeOut;
}

// The note position at which the voice has played everything it has.
int32_t voiceStop(const Voice& v) noexcept {
  const int32_t noteEnd = v.entry.samples->value.count();
  if (v.tail && !v.tailPartial) {
    // A tail from a release past the note plays whole; any other goes no further than the note.
    int32_t tailEnd = v.tailStart + v.tail->value.count();
    return v.tailStart >= noteEnd ? tailEnd : std::min(noteEnd, tailEnd);
  }
  // A first stage of a tail that more will follow: past it the voice plays on as it did before the
  // tail, and no further than its note when it was released within the note.
  if (v.tailPartial && v.tailStart < noteEnd) return noteEnd;
  int32_t stop = sourceOf(v).end();
  if (v.continuation == Continuation::wanted || v.continuation == Continuation::rendering)
    stop = std::numeric_limits<int32_t>::max();  // it waits for its segment
  if (v.tailPartial) stop = std::max(stop, v.tailStart + v.tail->value.count());
  return stop;
}

// Plays up to `frames` frames of the voice into left/right; advances its position, level, hold and
// crossfade.
void playVoice(Voice& v, float* left, float* right, int32_t frames) noexcept {
  const Source source = sourceOf(v);
  const Samples& sound = *source.samples;
  const int32_t P = v.position;
  const int64_t stop = voiceStop(v);
  const int32_t p = static_cast<int32_t>(std::min<int64_t>(frames, stop - P));
  if (p <= 0) return;
  const float entryGain = static_cast<float>(v.entry.gain);
  if (v.pluckNoise) {
    const PluckNoiseVariant& variant = v.pluckNoise->value.variants[v.pluckVariant];
    if (P < variant.length)
      addPluckNoise(v, left, right, std::min(p, variant.length - P), entryGain * v.level * v.pluckGain);
  }
  const Samples* tail = v.tail ? &v.tail->value : nullptr;
  const int32_t L = tail ? tail->count() : 0;
  const int32_t H = v.tailPartial ? partialTailFade(L) : std::min(L, kTailFadeOut);
  const bool held = continuing(v);
  const int32_t sustained = held ? sustainEnd(v) : 0;
  v.position = P + p;

  if (v.fade == 1.0f && P >= v.attackLength) {
    float gain = entryGain * v.level;
    bool whole = !held || (v.hold == 1.0f && P + p <= sustained - kHoldRamp);
    if (whole && (!tail || P + p <= v.tailStart)) {
      int32_t i = P - source.start;
      scaledCopy(sound.left() + i, sound.right() + i, left, right, p, gain);
      return;
    }
    int32_t i = P - v.tailStart;
    if (tail && i >= 0 && v.crossfade >= kCrossfade && i + p <= L - H) {
      scaledCopy(tail->left() + i, tail->right() + i, left, right, p, gain);
      return;
    }
  }
  for (int32_t j = 0; j < p; ++j) {
    int32_t t = P + j;
    float gain = entryGain * v.level;
    if (t < v.attackLength)
      gain *= 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * static_cast<float>(t) /
                                     static_cast<float>(v.attackLength));
    int32_t at = t - source.start;
    float l = 0, r = 0;
    if (at < sound.count()) {
      l = sound.left()[at];
      r = sound.right()[at];
    }
    if (held) {
      // Down to 0 where the sound in hand runs out, up again at the same rate once more has come.
      float room = static_cast<float>(sustained - t) / kHoldRamp;
      v.hold = std::clamp(std::min(room, v.hold + 1.0f / kHoldRamp), 0.0f, 1.0f);
      l *= v.hold;
      r *= v.hold;
    }
    if (tail && t >= v.tailStart) {
      int32_t i = t - v.tailStart;
      float tl = 0, tr = 0;
      const float w = tailWeight(i, L, H);
      if (i < L) {
        tl = tail->left()[i] * w;
        tr = tail->right()[i] * w;
      }
      if (v.tailPartial) {  // a stage that ends before the next has come gives way to the sound before it
        tl += l * (1 - w);
        tr += r * (1 - w);
      }
      float c = v.crossfade < kCrossfade ? static_cast<float>(v.crossfade) / kCrossfade : 1.0f;
      l += (tl - l) * c;
      r += (tr - r) * c;
      if (v.crossfade < kCrossfade) ++v.crossfade;
    }
    left[j] += l * gain;
    right[j] += r * gain;
    v.level *= v.fade;
  }
}

bool voiceEnded(const Voice& v) noexcept { return v.position >= voiceStop(v) || v.level < kEndLevel; }

// A held voice near the end of its sound asks for the next stretch of its string, for the scheduler
// thread to see. True when it asked. Audio thread, under the engine lock.
bool askForContinuation(Synth& engine, Voice& v) noexcept {
  if (v.released || v.fade != 1.0f || v.continuation != Continuation::none) return false;
  if (v.position < sustainEnd(v) - kContinuationLead) return false;
  v.continuation = Continuation::wanted;
  v.wantedFrom = v.position;
  engine.continuationsPending.fetch_add(1);
  engine.continuationsWanted.fetch_add(1);
  return true;
}

// A string plucked again silences its earlier sound within 13 ms of the new note's start.
void fadeEarlierVoices(Voice (&voices)[kVoiceCount], const Voice& started) noexcept {
  for (Voice& other : voices) {
    if (&other == &started || !other.active || other.delay > 0 || other.serial >= started.serial) continue;
    if (other.entry.string.id == started.entry.string.id) other.fade = std::min(other.fade, kRepluckFade);
  }
}

int32_t replaceNonFinite(float* samples, int32_t n) noexcept {
  int32_t replaced = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!std::isfinite(samples[i])) {
      samples[i] = 0;
      ++replaced;
    }
  }
  return replaced;
}

void scrubNonFinite(Synth& engine, float* left, float* right, int32_t n) noexcept {
  int32_t replaced = replaceNonFinite(left, n) + replaceNonFinite(right, n);
  if (replaced) engine.nonFiniteSamples.fetch_add(replaced, std::memory_order_relaxed);
}

// One voice's part of the block, from the slots or from the audio thread's view (`voices`, which holds
// `v`). False when the voice has nothing more to play.
bool playSlot(Synth& engine, Voice (&voices)[kVoiceCount], Voice& v, bool resonance, float* left, float* right,
              int32_t n) noexcept {
  SympatheticResonator& resonator = *engine.resonator;
  int32_t o = 0;
  if (v.delay > 0) {
    o = std::min(v.delay, n);
    v.delay -= o;
    if (v.delay > 0) return true;
    fadeEarlierVoices(voices, v);
  }
  if (v.awaitsTail) return true;
  int32_t slot = resonance ? slotOf(resonator, v.entry.string.id) : -1;
  if (slot >= 0) {
    ScratchPair pair = scratch(resonator);
    std::fill_n(pair.left, n, 0.0f);
    std::fill_n(pair.right, n, 0.0f);
    playVoice(v, pair.left + o, pair.right + o, n - o);
    takeScratch(resonator, slot, n, left, right);
  } else {
    playVoice(v, left + o, right + o, n - o);
  }
  return !voiceEnded(v);
}

// Keeps the view's references in step with the slot's, dropping its own through the retire list.
template <class T>
void follow(T*& mine, T* theirs, RetireList& retired) noexcept {
  if (mine == theirs) return;
  addReference(theirs);
  dropReference(mine, retired);
  mine = theirs;
}

// The view takes the slots as they stand now. Under the engine lock.
void refreshView(Synth& engine) noexcept {
  AudioView& view = engine.view;
  view.settings = engine.settings;
  for (int i = 0; i < kVoiceCount; ++i) {
    Voice& mine = view.voices[i];
    const Voice& slot = engine.voices[i];
    if (!mine.active && !slot.active) continue;  // an empty slot holds no references
    follow(mine.entry.samples, slot.entry.samples, engine.audioRetired);
    follow(mine.tail, slot.tail, engine.audioRetired);
    follow(mine.more, slot.more, engine.audioRetired);
    follow(mine.pluckNoise, slot.pluckNoise, engine.audioRetired);
    mine = slot;
    mine.entry.soundboard = nullptr;
    mine.entry.resonators = nullptr;
  }
}

// After blocks played from the view: the voices that are still the same take over how far they got.
// What other threads changed meanwhile (a release, a tail, a stolen slot) stays as they left it. Under
// the engine lock.
void catchUp(Synth& engine) noexcept {
  AudioView& view = engine.view;
  for (int i = 0; i < kVoiceCount; ++i) {
    const Voice& mine = view.voices[i];
    Voice& slot = engine.voices[i];
    view.ended[i] = false;
    if (!mine.active || !slot.active || mine.serial != slot.serial) continue;
    slot.delay = mine.delay;
    slot.position = mine.position;
    slot.level = mine.level;
    slot.fade = std::min(slot.fade, mine.fade);
    slot.hold = mine.hold;
    // A tail that came meanwhile fades in from here; a longer stage of the same one goes on as it was.
    if (slot.tail && mine.tail && slot.tailStart == mine.tailStart) slot.crossfade = mine.crossfade;
  }
  view.ahead = false;
}

void pressKey(Synth& engine, int key, int velocity, int keyboard) noexcept;
void releaseKey(Synth& engine, int key, int releaseVelocity, int keyboard, ReleaseHandoff (&out)[kSpareJobs],
                int32_t& count) noexcept;
void dampAll(Synth& engine) noexcept;

// The posted events due by the block's first frame (or before it, when blocks played from the view
// kept them waiting). Under the engine lock.
void playDueEvents(Synth& engine) noexcept {
  const int64_t now = engine.framesRendered.load(std::memory_order_relaxed);
  const NoteEvent* event = engine.noteEvents.front();
  if (!event || event->frame > now) return;
  for (; event && event->frame <= now; engine.noteEvents.pop(), event = engine.noteEvents.front()) {
    if (event->kind == NoteEventKind::on)
      pressKey(engine, event->key, event->velocity, event->keyboard);
    else if (event->kind == NoteEventKind::off)
      releaseKey(engine, event->key, event->velocity, event->keyboard, engine.releases, engine.releaseCount);
    else
      dampAll(engine);
  }
}

// The voice pass under the engine lock, which it releases. True when any voice was active.
bool playSlots(Synth& engine, float* left, float* right, int32_t n) noexcept {
  SympatheticResonator& resonator = *engine.resonator;
  if (engine.view.ahead) catchUp(engine);
  playDueEvents(engine);
  executeResonanceCommands(resonator, engine.resonanceQueue);
  const PlaybackSettings& settings = engine.settings;
  const bool resonance = settings.resonance && resonatorActive(resonator);
  if (resonance) beginBlock(resonator, n);
  bool busy = false, asked = false;
  for (Voice& v : engine.voices) {
    if (!v.active) continue;
    busy = true;
    if (!playSlot(engine, engine.voices, v, resonance, left, right, n))
      retireVoice(engine, v);
    else
      asked = askForContinuation(engine, v) || asked;
  }
  refreshView(engine);
  // The releases played and the voices let go of, for the release thread: it also fills the spare
  // jobs up again, so a release that took from them always wakes it.
  bool leftReleases = engine.releaseCount > 0 || engine.retiredCount > 0;
  if (resonance) {
    engine.resonanceLock.lock();  // free: whoever else takes it holds the engine lock first
    engine.engineLock.unlock();
    renderResonance(resonator, left, right, n, engine.view.settings.resonanceGain);
    engine.resonanceLock.unlock();
    busy = true;
  } else {
    engine.engineLock.unlock();
  }
  // And the buffers let go of, the resonator's too. Woken once the lock is free, so that they do not
  // wake only to wait for it.
  leftReleases = leftReleases || !engine.audioRetired.empty() || !resonator.retired.empty();
  if (leftReleases) {
    engine.releasesWaiting.store(true, std::memory_order_relaxed);
    engine.releaseThread.signal();
  }
  if (asked) engine.continuationThread.signal();
  return busy;
}

// The voice pass while another thread holds the engine lock: the view's voices as they stood, without
// the lock. The sympathetic strings join in when their own lock is free; commands for them wait for the
// next block under the engine lock. True when any voice was active.
bool playView(Synth& engine, float* left, float* right, int32_t n) noexcept {
  SympatheticResonator& resonator = *engine.resonator;
  AudioView& view = engine.view;
  std::unique_lock resonanceGuard(engine.resonanceLock, std::try_to_lock);
  const bool resonance = resonanceGuard.owns_lock() && view.settings.resonance && resonatorActive(resonator);
  if (resonance) beginBlock(resonator, n);
  bool busy = false;
  for (int i = 0; i < kVoiceCount; ++i) {
    Voice& v = view.voices[i];
    if (!v.active || view.ended[i]) continue;
    busy = true;
    view.ended[i] = !playSlot(engine, view.voices, v, resonance, left, right, n);
  }
  if (resonance) {
    renderResonance(resonator, left, right, n, view.settings.resonanceGain);
    busy = true;
  }
  view.ahead = true;
  return busy;
}

void renderOneBlock(Synth& engine, float* left, float* right, int32_t n) noexcept {
  std::fill_n(left, n, 0.0f);
  std::fill_n(right, n, 0.0f);
  // Live, never waits: a note event, a tail or a key map being installed does not hold up the device.
  bool locked = true;
  if (engine.offline)
    engine.engineLock.lock();
  else
    locked = engine.engineLock.try_lock();
  const bool busy = locked ? playSlots(engine, left, right, n) : playView(engine, left, right, n);
  const PlaybackSettings& settings = engine.view.settings;

  // Whatever went wrong upstream, the room gets numbers, and keeps none in its state.
  scrubNonFinite(engine, left, right, n);

  // The room runs while anything sounds and until its own tail has died away.
  bool reverb = true;
  int32_t tail = roomTail(*engine.room);
  if (busy) {
    engine.silenceCounter = 0;
  } else if (tail < engine.silenceCounter) {
    reverb = false;
  } else {
    engine.silenceCounter += n;
    reverb = engine.silenceCounter <= tail;
  }
  if (reverb) convolveBlock(*engine.room, left, right, n, settings.reverbGain);
  for (int32_t i = 0; i < n; ++i) {
    left[i] *= settings.masterGain;
    right[i] *= settings.masterGain;
  }
  // And the device gets numbers, whatever the gains made of them.
  scrubNonFinite(engine, left, right, n);
}

}  // namespace

// ---- Note events --------------------------------------------------------------------------------

namespace {

// A key pressed. Under the exclusive engine lock.
void pressKey(Synth& engine, int key, int velocity, int keyboard) noexcept {
  const int k = keyboard - 1;
  RandomScope random(engine.eventRandom);
  const bool wasDown = engine.keyDown[k][key];
  engine.keyDown[k][key] = true;
  for (const KeyMapEntry& entry : engine.keyMap->keys[k][key]) {
    if (!entry.sounding) continue;
    int32_t& heldCount = engine.heldCount[k][key];
    if (!wasDown && heldCount < kHeldStrings) {
      addReference(entry.resonators);
      queueResonance(engine, {ResonanceCommandKind::hold, entry.string.id, entry.resonators, 0});
      engine.held[k][key][heldCount++] = {entry.string.id, entry.damping / kDbPerNeper};
    }
    uint64_t serial = ++engine.serialCounter;
    Voice& voice = takeSlot(engine);
    double ramp = attackRampSeconds(entry.string, velocity);
    auto extra = static_cast<int32_t>(45 * uniform());
    startVoice(voice, entry, key, keyboard, serial);
    Register delays;
    delays.delayMin = entry.delayMin;
    delays.delayMax = entry.delayMax;
    voice.delay = static_cast<int32_t>(pluckDelaySeconds(delays, velocity) * kSampleRate) + extra;
    voice.attackLength = static_cast<int32_t>(kSampleRate * ramp);
    if (!engine.settings.pluckNoise) continue;
    for (const PluckNoiseListEntry& noise : engine.pluckNoises) {
      const PluckNoiseSet& set = noise.set->value;
      if (!(noise.id == entry.string.id) || !pluckNoiseFits(set, entry.string) || set.variantCount < 1) continue;
      addReference(noise.set);
      voice.pluckNoise = noise.set;
      voice.pluckVariant = static_cast<int32_t>(set.variantCount * uniform()) % set.variantCount;
      voice.pluckGain = noiseGain(entry.samples->value.peakB, engine.settings.pluckLevel, pluckNoiseTerm());
      voice.pluckTime = static_cast<float>(std::clamp(ramp / 0.001, 0.1, 4.0));
      break;
    }
  }
}

// A key let go: its voices released, and a spare job handed on in `out` (after its `count` first)
// for the tail of each sounding voice and for each string that gets the release noise alone. With no
// spare job left, a voice plays its note to the end. Under the exclusive engine lock.
void releaseKey(Synth& engine, int key, int releaseVelocity, int keyboard, ReleaseHandoff (&out)[kSpareJobs],
                int32_t& count) noexcept {
  const int k = keyboard - 1;
  RandomScope random(engine.eventRandom);
  const double releaseTerm = releaseNoiseTerm(releaseVelocity);
  const double scrape = scrapeTerm(releaseVelocity);
  const double damperTerm = damperNoiseTerm(releaseVelocity);
  for (int32_t i = 0; i < engine.heldCount[k][key]; ++i) {
    const HeldString& held = engine.held[k][key][i];
    queueResonance(engine, {ResonanceCommandKind::release, held.id, nullptr, held.rate});
  }
  engine.heldCount[k][key] = 0;
  const bool wasDown = engine.keyDown[k][key];
  engine.keyDown[k][key] = false;
  const PlaybackSettings& settings = engine.settings;
  SamplesBlob* noise = nullptr;
  if (settings.releaseNoise && engine.noiseBufferCount > 0) {
    int32_t buffers = engine.noiseBufferCount;
    noise = engine.noiseBuffers[static_cast<int32_t>(buffers * uniform()) % buffers];
  }
  const int32_t first = count;
  auto handOn = [&](const KeyMapEntry& entry, bool noiseOnly) -> ReleaseJob* {
    if (engine.spareJobCount == 0 || count == kSpareJobs) return nullptr;
    ReleaseJob* job = engine.spareJobs[--engine.spareJobCount];
    job->entry = entry;
    retainEntry(job->entry);
    job->settings = settings;
    job->damperTerm = damperTerm;
    job->releaseTerm = releaseTerm;
    job->scrapeTerm = scrape;
    job->noise = noise;
    addReference(noise);
    out[count++] = {job, noiseOnly};
    return job;
  };

  Uuid cut[kVoiceCount];
  int cutCount = 0;
  for (Voice& v : engine.voices) {
    if (!v.active || v.key != key || v.keyboard != keyboard || v.released) continue;
    if (v.delay > 0) {  // not sounded yet: it never will
      cut[cutCount++] = v.entry.string.id;
      retireVoice(engine, v);
      continue;
    }
    v.released = true;
    int32_t releaseSample = v.position + kReleaseLead;
    int32_t noteSamples = v.entry.samples->value.count();
    if (noteSamples <= releaseSample) {
      if (!continuing(v)) continue;  // it plays its note to the end
      noteSamples = releaseSample + kLongestContinuedTail;  // held past its note: the damper lands there
    }
    ReleaseJob* job = handOn(v.entry, false);
    if (!job) continue;
    job->worker = engine.workerRotation;
    engine.workerRotation = (engine.workerRotation + 1) % kReleaseWorkers;
    job->serial = v.serial;
    job->releaseSample = releaseSample;
    job->noteSamples = noteSamples;
  }
  // Strings whose voices were stolen or had ended still get the damper landing on them: a voice of
  // their own, in line with the other strings' tails, that waits for its noise to be made.
  if (!wasDown || !settings.releaseNoise) return;
  int noiseOnly = 0;
  for (const KeyMapEntry& entry : engine.keyMap->keys[k][key]) {
    if (!entry.sounding || noiseOnly == kMaxNoiseOnly) continue;
    const Uuid& id = entry.string.id;
    bool covered = std::any_of(out + first, out + count, [&](const ReleaseHandoff& h) { return h.job->entry.string.id == id; }) ||
                   std::find(cut, cut + cutCount, id) != cut + cutCount;
    ReleaseJob* job = covered ? nullptr : handOn(entry, true);
    if (!job) continue;
    ++noiseOnly;
    job->serial = ++engine.serialCounter;
    Voice& voice = takeSlot(engine);
    startVoice(voice, entry, key, keyboard, job->serial);
    voice.delay = kReleaseLead;
    voice.released = true;
    voice.awaitsTail = true;
    voice.crossfade = kCrossfade;
  }
}

// What key releases left: their tails posted to the workers, and the release-noise tails made here
// for the voices that wait for them (a voice that cannot get its noise goes). Not the audio thread.
void finishHandoffs(Synth& engine, const ReleaseHandoff* handoffs, int32_t count) {
  freeRetiredVoices(engine);
  for (int32_t i = 0; i < count; ++i)
    if (!handoffs[i].noiseOnly) postReleaseJob(engine, handoffs[i].job);
  for (int32_t i = 0; i < count; ++i) {
    if (!handoffs[i].noiseOnly) continue;
    ReleaseJob* job = handoffs[i].job;
    const PlaybackSettings& s = job->settings;
    SamplesBlob* tail =
        makeNoiseOnlyTail(job->entry, job->noise, s.releaseLevel, job->releaseTerm, s.scrapeLevel, job->scrapeTerm);
    {
      std::unique_lock guard(engine.engineLock);
      if (Voice* voice = voiceWithSerial(engine, job->serial); voice && tail) {
        voice->tail = std::exchange(tail, nullptr);
        voice->awaitsTail = false;
      } else if (voice) {
        retireVoice(engine, *voice);
      }
    }
    dropReference(tail);
    releaseEntry(job->entry);
    dropReference(job->noise);
    delete job;
  }
  freeRetiredVoices(engine);
}

// Fills the spare jobs up again, leaving room for the releases not yet finished. The jobs are made
// before the engine lock is taken, since the audio thread takes it too.
void topUpSpareJobs(Synth& engine) {
  int32_t wanted;
  {
    std::shared_lock guard(engine.engineLock);
    wanted = kSpareJobs - engine.spareJobCount - engine.releaseCount;
  }
  ReleaseJob* made[kSpareJobs];
  int32_t count = 0;
  while (count < wanted && (made[count] = new (std::nothrow) ReleaseJob)) ++count;
  if (count == 0) return;  // full already (or out of memory): the audio thread need not be kept out
  {
    std::unique_lock guard(engine.engineLock);
    while (count > 0 && engine.spareJobCount + engine.releaseCount < kSpareJobs)
      engine.spareJobs[engine.spareJobCount++] = made[--count];
  }
  for (int32_t i = 0; i < count; ++i) delete made[i];
}

void dampAll(Synth& engine) noexcept {
  for (Voice& v : engine.voices)
    if (v.active) v.fade = std::min(v.fade, kAllNotesOffFade);
  queueResonance(engine, {ResonanceCommandKind::dampAll, {}, nullptr, kDampAllRate});
  for (auto& keyboard : engine.heldCount) std::fill(std::begin(keyboard), std::end(keyboard), 0);
}

}  // namespace

void noteOn(Synth& engine, int key, int velocity, int keyboard) {
  if (!validKey(key, keyboard)) return;
  {
    std::unique_lock guard(engine.engineLock);
    pressKey(engine, key, velocity, keyboard);
  }
  freeRetiredVoices(engine);
}

void noteOff(Synth& engine, int key, int releaseVelocity, int keyboard) {
  if (!validKey(key, keyboard)) return;
  topUpSpareJobs(engine);
  ReleaseHandoff handoffs[kSpareJobs];
  int32_t count = 0;
  {
    std::unique_lock guard(engine.engineLock);
    releaseKey(engine, key, releaseVelocity, keyboard, handoffs, count);
  }
  finishHandoffs(engine, handoffs, count);
}

void allNotesOff(Synth& engine) {
  std::unique_lock guard(engine.engineLock);
  dampAll(engine);
}

bool postNoteEvent(Synth& engine, NoteEvent event, int32_t offset) noexcept {
  if (event.kind != NoteEventKind::allOff && !validKey(event.key, event.keyboard)) return false;
  NoteEventQueue& queue = engine.noteEvents;
  event.frame = std::max(queue.lastFrame, engine.framesRendered.load(std::memory_order_relaxed) + std::max(offset, 0));
  if (!queue.push(event, event.kind == NoteEventKind::on ? kNoteOffReserve : 0)) return false;
  queue.lastFrame = event.frame;
  return true;
}

void finishReleases(Synth& engine) {
  ReleaseHandoff handoffs[kSpareJobs];
  int32_t count;
  {
    std::unique_lock guard(engine.engineLock);
    count = engine.releaseCount;
    std::copy_n(engine.releases, count, handoffs);
    engine.releaseCount = 0;
  }
  finishHandoffs(engine, handoffs, count);
  topUpSpareJobs(engine);
}

void setKeySignature(Synth& engine, int32_t sharps, bool minor) {
  for (;;) {
    std::unique_ptr<KeyMap> copy;
    uint64_t version;
    {
      std::shared_lock guard(engine.engineLock);
      copy.reset(copyKeyMap(*engine.keyMap));
      version = engine.keyMapVersion;
    }
    if (!copy) return;
    applyKeyChangeRule(*copy, spellingMask(sharps));
    KeyMap* old = nullptr;
    {
      std::unique_lock guard(engine.engineLock);
      if (version != engine.keyMapVersion) continue;  // a new map came meanwhile: start again from it
      old = engine.keyMap;
      engine.keyMap = copy.release();
      ++engine.keyMapVersion;
      engine.keyChange = {true, sharps, minor};
    }
    delete old;
    return;
  }
}

// ---- Settings -----------------------------------------------------------------------------------

namespace {
template <class Change>
void changeSettings(Synth& engine, Change change) {
  std::unique_lock guard(engine.engineLock);
  change(engine.settings);
}
}  // namespace

void setMasterVolume(Synth& engine, double db) {
  changeSettings(engine, [&](PlaybackSettings& s) { s.masterGain = dbGain(db); });
}
void setReverb(Synth& engine, bool on, double db) {
  changeSettings(engine, [&](PlaybackSettings& s) { s.reverbGain = on ? dbGain(db) : 0; });
}
void setDamperNoise(Synth& engine, bool on, double db) {
  changeSettings(engine, [&](PlaybackSettings& s) {
    s.damperNoise = on;
    s.damperLevel = db;
  });
}
void setReleaseNoise(Synth& engine, bool on, double db, double scrapeDb) {
  changeSettings(engine, [&](PlaybackSettings& s) {
    s.releaseNoise = on;
    s.releaseLevel = db;
    s.scrapeLevel = scrapeDb;
  });
}
void setPluckNoise(Synth& engine, bool on, double db) {
  changeSettings(engine, [&](PlaybackSettings& s) {
    s.pluckNoise = on;
    s.pluckLevel = db;
  });
}
void setSympatheticResonance(Synth& engine, bool on, double db) {
  changeSettings(engine, [&](PlaybackSettings& s) {
    s.resonance = on;
    s.resonanceGain = dbGain(db);
  });
}

void setPlaybackSettings(Synth& engine, const Document& d) {
  setMasterVolume(engine, d.masterVolume);
  setReverb(engine, d.reverbEnabled, d.reverbLevel);
  setDamperNoise(engine, d.damperNoiseEnabled, d.damperNoiseLevel);
  setReleaseNoise(engine, d.releaseNoiseEnabled, d.releaseNoiseLevel, d.releaseStringScrapeLevel);
  setPluckNoise(engine, d.pluckNoiseEnabled, d.pluckNoiseLevel);
  setSympatheticResonance(engine, d.sympatheticResonanceEnabled, d.sympatheticResonanceLevel);
}

// ---- The block render ---------------------------------------------------------------------------

void renderBlock(Synth& engine, float* left, float* right, int32_t frames) noexcept {
  for (int32_t done = 0; done < frames;) {
    const int64_t now = engine.framesRendered.load(std::memory_order_relaxed);
    int32_t n = std::min(frames - done, kMaxBlock);
    // A block ends where the next posted event lands, so that the event begins the block after.
    if (const NoteEvent* next = engine.noteEvents.firstAfter(now))
      n = static_cast<int32_t>(std::min<int64_t>(n, next->frame - now));
    renderOneBlock(engine, left + done, right + done, n);
    engine.framesRendered.store(now + n, std::memory_order_relaxed);
    done += n;
  }
}

void setOfflineRendering(Synth& engine, bool offline) noexcept { engine.offline = offline; }

int64_t nonFiniteSampleCount(const Synth& engine) noexcept { return engine.nonFiniteSamples.load(); }

}  // namespace rellisk
