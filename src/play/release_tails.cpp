#include "play/release_tails.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "play/noise.h"
#include "play/release_noise.h"
#include "synth/release.h"
#include "synth/string_render.h"

namespace rellisk {
Voice* voiceWithSerial(Synth& engine, uint64_t serial) {
  for (Voice& voice : engine.voices)
    if (voice.active && voice.serial == serial) return &voice;
  return nullptr;
}

namespace {

// The release noise at its level relative to the note's onset, then the note's own scrape, into the
// first `count` samples of a tail.
void addReleaseNoise(float* left, float* right, int32_t count, const KeyMapEntry& entry, const SamplesBlob* noise,
                     double releaseLevel, double releaseTerm, double scrapeLevel, double scrapeTerm) {
  const Samples& note = entry.samples->value;
  if (noise) {
    float gain = noiseGain(note.peakA, releaseLevel, releaseTerm);
    int32_t n = std::min(noise->value.count(), count);
    for (int32_t i = 0; i < n; ++i) {
      left[i] += noise->value.left()[i] * gain;
      right[i] += noise->value.right()[i] * gain;
    }
  }
  addStringScrape(note.left(), note.right(), note.count(), left, right, count,
                  static_cast<float>(std::pow(10.0, (scrapeLevel + scrapeTerm) / 20)),
                  entry.string.attackRampMin / 1e6, entry.damping);
}

// The lengths of a tail's stages before the whole of it. Each is needed once the voice has played the
// one before, so the one before's length is its time to render: doubling keeps the work a stage adds
// within that time for a chord's worth of tails on two cores.
constexpr int64_t kTailStages[] = {256, 512, 1024, 2048, 4096, 8192, 16384};
constexpr int32_t kPartialTailFade = 256;

void runReleaseJob(void* owner, void* data, RenderContext* context, bool cancelled);

// First stages posted and not yet done, in every engine of the process. They share the cores with
// the later stages, so a later stage waits until none is left, or a while at most, as one may be
// queued behind it on its own worker.
struct FirstStages {
  std::mutex lock;
  std::condition_variable done;
  int32_t pending = 0;
};
FirstStages& firstStages() {
  static FirstStages stages;
  return stages;
}
constexpr auto kLongestWaitForFirstStages = std::chrono::milliseconds(2);

void finishFirstStage() {
  FirstStages& f = firstStages();
  {
    std::lock_guard guard(f.lock);
    --f.pending;
  }
  f.done.notify_all();
}

void waitForFirstStages() {
  FirstStages& f = firstStages();
  std::unique_lock guard(f.lock);
  f.done.wait_for(guard, kLongestWaitForFirstStages, [&] { return f.pending == 0; });
}

void postStage(Synth& engine, ReleaseJob* job) {
  engine.workers[job->worker].post(runReleaseJob, job, job->stage == 0);
}

// A later stage takes over where the voice stands: where it has begun to go back from the stage
// before to its note, the new one fades in from that mix.
void takeOverStage(Synth& engine, Voice& voice) {
  if (!voice.tail || !voice.tailPartial) return;
  int32_t length = voice.tail->value.count();
  int32_t fade = partialTailFade(length);
  float weight = tailWeight(voice.position - voice.tailStart, length, fade);
  if (weight < 1) engine.lateTailStages.fetch_add(1);
  voice.crossfade = std::min(voice.crossfade, static_cast<int32_t>(weight * kTailCrossfade));
}

// Renders the job's tail of `whole` samples on to `count` and gives its first `count` samples,
// without the noises; the last stage hands over the job's own buffer. Nothing when memory is short or
// the render fails.
std::optional<StereoBuffer> renderStage(ReleaseJob& job, RenderContext* context, int32_t count, int32_t whole,
                                        const ReleaseSettings& settings) {
  const KeyMapEntry& entry = job.entry;
  if (!job.tail.samples) {
    job.tail.samples.reset(new (std::nothrow) float[2 * static_cast<size_t>(whole)]);
    if (!job.tail.samples) return std::nullopt;
    job.tail.count = whole;
    job.modes.reset(new (std::nothrow) Mode[kModeCapacity]);
  }
  const bool firstPart = job.rendered == 0;
  auto part = renderReleasePart(context, job.rendered, count - job.rendered, job.releaseSample, settings,
                                entry.string, entry.ramp, entry.soundboard->value, firstPart ? nullptr : job.modes.get());
  if (!part) return std::nullopt;
  if (firstPart && job.modes && !readRenderModes(context, job.modes.get())) job.modes.reset();
  std::copy_n(part->left(), part->count, job.tail.left() + job.rendered);
  std::copy_n(part->right(), part->count, job.tail.right() + job.rendered);
  job.rendered = count;
  if (count == whole) return std::move(job.tail);
  StereoBuffer stage;
  stage.samples.reset(new (std::nothrow) float[2 * static_cast<size_t>(count)]);
  if (!stage.samples) return std::nullopt;
  stage.count = count;
  std::copy_n(job.tail.left(), count, stage.left());
  std::copy_n(job.tail.right(), count, stage.right());
  return stage;
}

void runReleaseJob(void* owner, void* data, RenderContext* context, bool cancelled) {
  auto& engine = *static_cast<Synth*>(owner);
  std::unique_ptr<ReleaseJob> job(static_cast<ReleaseJob*>(data));
  const bool firstStage = job->stage == 0;
  if (!firstStage && !cancelled) waitForFirstStages();
  bool wanted = false;
  if (!cancelled) {
    std::shared_lock guard(engine.engineLock);
    wanted = !engine.stopping && voiceWithSerial(engine, job->serial);
  }
  bool more = false;
  if (wanted) {
    const KeyMapEntry& entry = job->entry;
    const PlaybackSettings& playback = job->settings;
    ReleaseSettings settings =
        releaseSettings(entry.damping, playback.damperNoise, playback.damperLevel, job->damperTerm);
    const auto whole = static_cast<int32_t>(
        releaseTailCount(job->noteSamples, job->releaseSample, entry.damping, settings.feltRamp));
    const auto stages = static_cast<int32_t>(std::size(kTailStages));
    const auto count = static_cast<int32_t>(
        job->stage < stages ? std::min<int64_t>(whole, kTailStages[job->stage]) : whole);
    const bool last = count == whole;
    std::optional<StereoBuffer> tail = renderStage(*job, context, count, whole, settings);
    SamplesBlob* blob = nullptr;
    if (tail) {
      if (playback.releaseNoise)
        addReleaseNoise(tail->left(), tail->right(), tail->count, entry, job->noise, playback.releaseLevel,
                        job->releaseTerm, playback.scrapeLevel, job->scrapeTerm);
      blob = makeSamplesBlob(std::move(*tail));
    }
    if (blob) {
      SamplesBlob* unused = blob;
      {
        std::unique_lock guard(engine.engineLock);
        if (Voice* voice = voiceWithSerial(engine, job->serial)) {
          takeOverStage(engine, *voice);
          unused = voice->tail;
          voice->tail = blob;
          voice->tailStart = job->releaseSample;
          voice->tailPartial = !last;
          more = !last;
        }
      }
      dropReference(unused);
    }
  }
  if (firstStage) finishFirstStage();
  if (more) {
    ++job->stage;
    postStage(engine, job.release());
    return;
  }
  releaseEntry(job->entry);
  dropReference(job->noise);
  engine.releaseJobsInFlight.fetch_sub(1);
}

struct WarmUp {
  Soundboard board;
};

void runWarmUp(void*, void* data, RenderContext* context, bool cancelled) {
  std::unique_ptr<WarmUp> job(static_cast<WarmUp*>(data));
  if (cancelled || !context) return;
  InstrumentString s;
  s.frequency = 440;
  s.length = 300;
  s.diameter = 0.25;
  s.tension = 30;
  s.jackDistance = 100;
  s.force = 1;
  renderRelease(context, 64, 0, ReleaseSettings{}, s, RampSettings{}, job->board);
}

}  // namespace

int32_t partialTailFade(int32_t length) noexcept { return std::min(length / 4, kPartialTailFade); }

float tailWeight(int32_t i, int32_t length, int32_t fade) noexcept {
  if (i >= length) return 0;
  return 1 - static_cast<float>(std::max(0, i + fade - length)) / static_cast<float>(std::max(fade, 1));
}

void postReleaseJob(Synth& engine, ReleaseJob* job) {
  engine.releaseJobsInFlight.fetch_add(1);
  {
    std::lock_guard guard(firstStages().lock);
    ++firstStages().pending;
  }
  postStage(engine, job);
}

void postWarmUp(JobQueue& worker) {
  const Soundboard* board = soundboardOrFirst("");
  if (!board || !worker.hasContext()) return;
  WarmUp* job = new (std::nothrow) WarmUp{*board};
  if (job) worker.post(runWarmUp, job);
}

void makeNoiseBuffers(Synth& engine) {
  SamplesBlob* made[kNoiseBuffers] = {};
  int count = 0;
  for (; count < kNoiseBuffers; ++count) {
    StereoBuffer buffer;
    buffer.samples.reset(new (std::nothrow) float[2 * kNoiseBufferLength]);
    buffer.count = kNoiseBufferLength;
    if (!buffer.samples || !makeReleaseNoise(kNoiseBufferLength, buffer.left(), buffer.right())) break;
    made[count] = makeSamplesBlob(std::move(buffer));
    if (!made[count]) break;
  }
  {
    std::unique_lock guard(engine.engineLock);
    std::copy_n(made, count, engine.noiseBuffers);
    engine.noiseBufferCount = count;
  }
  engine.noiseReady.store(true);
}

SamplesBlob* makeNoiseOnlyTail(const KeyMapEntry& entry, const SamplesBlob* noise, double releaseLevel,
                               double releaseTerm, double scrapeLevel, double scrapeTerm) {
  StereoBuffer buffer;
  buffer.count = noise ? noise->value.count() : kNoiseBufferLength;
  buffer.samples.reset(new (std::nothrow) float[2 * static_cast<size_t>(buffer.count)]());
  if (!buffer.samples) return nullptr;
  addReleaseNoise(buffer.left(), buffer.right(), buffer.count, entry, noise, releaseLevel, releaseTerm, scrapeLevel,
                  scrapeTerm);
  return makeSamplesBlob(std::move(buffer));
}

void retireVoice(Synth& engine, Voice& voice) noexcept {
  if (voice.continuation == Continuation::wanted) {  // no worker will take it now
    engine.continuationsWanted.fetch_sub(1);
    engine.continuationsPending.fetch_sub(1);
  }
  if (voice.active || voice.tail || voice.pluckNoise || voice.more) {
    if (engine.retiredCount < kRetiredVoiceCapacity) {
      engine.retired[engine.retiredCount++] = voice;
    } else {
      // The list is full: let go now, but leave the freeing of shared buffers to another thread.
      dropReference(voice.entry.samples, engine.audioRetired);
      dropReference(voice.entry.soundboard, engine.audioRetired);
      dropReference(voice.tail, engine.audioRetired);
      dropReference(voice.more, engine.audioRetired);
      dropReference(voice.pluckNoise, engine.audioRetired);
      dropReference(voice.entry.resonators, engine.audioRetired);
    }
  }
  voice = Voice{};
}

void freeRetiredVoices(Synth& engine) {
  std::lock_guard retire(engine.retireLock);
  int32_t count;
  {
    std::unique_lock guard(engine.engineLock);
    count = engine.retiredCount;
    std::copy_n(engine.retired, count, engine.freeing);
    engine.retiredCount = 0;
  }
  for (int32_t i = 0; i < count; ++i) {
    Voice& voice = engine.freeing[i];
    releaseEntry(voice.entry);
    dropReference(voice.tail);
    dropReference(voice.more);
    dropReference(voice.pluckNoise);
    voice = Voice{};
  }
  engine.audioRetired.freeAll();
  if (engine.resonator) freeRetiredResonatorSets(*engine.resonator);  // an engine that failed to start has none
}

}  // namespace rellisk
