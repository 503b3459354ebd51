#include "play/continuations.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "play/release_tails.h"
#include "synth/release.h"
#include "synth/string_render.h"

namespace rellisk {
namespace {

// A string this far below its note's peak is no longer heard: it is not continued any further.
constexpr float kInaudible = 3.1622777e-5f;  // -90 dB
constexpr int32_t kNoteFadeOut = 441;        // the note's faded last 10 ms
constexpr int32_t kEndWindow = 4410;         // the stretch before it whose level decides whether to go on

struct ContinuationJob {
  uint64_t serial = 0;
  KeyMapEntry entry;  // with its own references
  int32_t from = 0;   // note position of the segment's sample 0
  bool first = false;  // the voice still plays its note
};

float peakOf(const float* left, const float* right, int32_t from, int32_t to) {
  float peak = 0;
  for (int32_t i = std::max(from, 0); i < to; ++i) peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
  return peak;
}

void runContinuation(void* owner, void* data, RenderContext* context, bool cancelled) {
  auto& engine = *static_cast<Synth*>(owner);
  std::unique_ptr<ContinuationJob> job(static_cast<ContinuationJob*>(data));
  bool wanted = false;
  if (!cancelled) {
    std::shared_lock guard(engine.engineLock);
    wanted = !engine.stopping && voiceWithSerial(engine, job->serial);
  }
  SamplesBlob* segment = nullptr;
  bool last = true;
  if (wanted && job->entry.soundboard) {  // (a key map always has one; without it there is nothing to render)
    const KeyMapEntry& entry = job->entry;
    const Samples& note = entry.samples->value;
    const int32_t n = note.count();
    const float floor = peakOf(note.left(), note.right(), 0, n) * kInaudible;
    // A string that has died away within its note needs no more of it.
    const bool audible =
        !job->first || peakOf(note.left(), note.right(), n - kNoteFadeOut - kEndWindow, n - kNoteFadeOut) >= floor;
    if (audible) {
      auto samples = renderRelease(context, kContinuationLength, job->from, continuationSettings(), entry.string,
                                   entry.ramp, entry.soundboard->value);
      if (samples) {
        last = peakOf(samples->left(), samples->right(), 0, samples->count) < floor;
        segment = makeSamplesBlob(std::move(*samples));
      }
    }
  }
  SamplesBlob* unused = segment;
  {
    std::unique_lock guard(engine.engineLock);
    if (Voice* voice = voiceWithSerial(engine, job->serial)) {
      if (segment) {
        unused = voice->more;
        voice->more = segment;
        voice->moreStart = job->from;
      }
      voice->continuation = segment && !last ? Continuation::none : Continuation::ended;
    }
  }
  dropReference(unused);
  releaseEntry(job->entry);
  engine.continuationsPending.fetch_sub(1);
}

// Hands every voice that wants its continuation to a worker. The jobs are made before the engine lock
// is taken, since the audio thread takes it too: nothing is allocated while it is held.
void scheduleWanted(Synth& engine, std::vector<std::unique_ptr<ContinuationJob>>& spare,
                    std::vector<ContinuationJob*>& jobs, int& rotation) {
  bool outOfMemory = false;
  for (int wanted = engine.continuationsWanted.load(); static_cast<int>(spare.size()) < wanted;) {
    std::unique_ptr<ContinuationJob> job(new (std::nothrow) ContinuationJob);
    if (!job) {
      outOfMemory = true;
      break;
    }
    spare.push_back(std::move(job));  // reserved for every voice
  }
  jobs.clear();
  {
    std::unique_lock guard(engine.engineLock);
    for (Voice& v : engine.voices) {
      if (!v.active || v.continuation != Continuation::wanted) continue;
      if (spare.empty()) {
        if (!outOfMemory) continue;  // it asked after the count was read: the next round takes it
        engine.continuationsWanted.fetch_sub(1);
        v.continuation = Continuation::ended;
        engine.continuationsPending.fetch_sub(1);
        continue;
      }
      engine.continuationsWanted.fetch_sub(1);
      ContinuationJob* job = spare.back().release();
      spare.pop_back();
      job->serial = v.serial;
      job->entry = v.entry;
      retainEntry(job->entry);
      job->from = v.wantedFrom;
      job->first = v.more == nullptr;
      v.continuation = Continuation::rendering;
      jobs.push_back(job);  // reserved for every voice
    }
  }
  for (ContinuationJob* job : jobs) {
    engine.continuers[rotation].post(runContinuation, job);
    rotation = (rotation + 1) % kContinuationWorkers;
  }
}

}  // namespace

bool startContinuations(Synth& engine) {
  std::vector<std::unique_ptr<ContinuationJob>> spare;
  std::vector<ContinuationJob*> jobs;
  try {
    spare.reserve(kVoiceCount);
    jobs.reserve(kVoiceCount);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return engine.continuationThread.start(
      ThreadPriority::highest, [&engine, spare = std::move(spare), jobs = std::move(jobs), rotation = 0]() mutable {
        if (engine.continuationsWanted.load() > 0) scheduleWanted(engine, spare, jobs, rotation);
      });
}

void stopContinuations(Synth& engine) { engine.continuationThread.stop(); }

void awaitContinuations(Synth& engine) {
  while (engine.continuationsPending.load() > 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

}  // namespace rellisk
