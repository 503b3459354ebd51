// The render side of the engine: one request at a time on the render queue's thread, rendering only
// the strings whose render inputs changed, then the pluck-noise variants on the second stage.

#include <chrono>
#include <new>
#include <thread>

#include "platform/platform.h"
#include "play/onset.h"
#include "play/release_tails.h"
#include "play/synth.h"
#include "synth/string_render.h"

namespace rellisk {
namespace {

constexpr double kYieldSeconds = 0.05;  // the longest a note render waits for release tails
constexpr size_t kMaxRemovedPluckNoises = 256;
constexpr uint64_t kPluckNoiseRole = 1;

// Each new request raises the engine's generation, which makes work for an earlier one stale. Long
// jobs ask between strings, so a string already being rendered is finished first.
bool isCurrentGeneration(const Synth& engine, int32_t generation) { return engine.generation.load() == generation; }

// Callers let go of the status lock before this, so a callback that reads the status under that
// lock does not deadlock.
void notifyStatus(Synth& engine) {
  if (engine.notify) engine.notify(engine.notifyValue);
}

// Takes the string off the pending list once it has rendered or failed.
void finishPending(Synth& engine, int32_t generation, const Uuid& id) {
  // A newer request fills the pending list with its own strings, so a stale job must not take
  // anything off it.
  if (!isCurrentGeneration(engine, generation)) return;
  {
    std::lock_guard guard(engine.statusLock);
    RenderProgress& p = engine.progress;
    for (auto it = p.pending.begin(); it != p.pending.end(); ++it) {
      if (*it == id) {
        p.pending.erase(it);
        break;
      }
    }
    p.status.remaining = static_cast<int32_t>(p.pending.size());
    p.status.currentName = "";
    p.renderingNow = false;
  }
  notifyStatus(engine);
}

// Gives a blob with one reference, or null when the render fails. The edges are faded before the
// peaks are measured, so the peaks belong to the samples as stored, and both are taken before the
// note is moved away.
SamplesBlob* renderSamples(RenderContext* context, const RenderRequest& request, const RenderItem& item) {
  auto note = renderNote(context, request.duration, *item.string, item.ramp, request.soundboard->value);
  if (!note) return nullptr;
  fadeEdges(note->left(), note->right(), note->count, 0);
  double peakA = onsetPeakA(note->left(), note->right(), note->count, 0.1);
  double peakB = onsetPeakB(note->left(), note->right(), note->count, 0.1);
  return makeSamplesBlob(std::move(*note), peakA, peakB);
}

// Holds copies of the strings, because the render request is destroyed when renderJob returns,
// possibly before this job runs. The ids decide which old sets stay, the strings which new ones
// are made.
struct SecondStageJob {
  int32_t generation;
  std::vector<InstrumentString> strings;
  std::vector<Uuid> ids;
};

// Works in two passes: under the engine lock it takes out the sets of strings that are gone and
// notes which strings lack a fitting set, then it makes those sets without the lock and takes it
// only briefly to store each one.
void secondStage(void* owner, void* data, RenderContext*, bool cancelled) {
  auto& engine = *static_cast<Synth*>(owner);
  std::unique_ptr<SecondStageJob> job(static_cast<SecondStageJob*>(data));
  if (cancelled) return;
  std::vector<PluckNoiseBlob*> removed;
  std::vector<const InstrumentString*> needed;
  try {
    // Both lists get their room before the lock, so nothing is allocated while it is held. At most
    // 256 sets go in one run; the others stay until a later one.
    removed.reserve(kMaxRemovedPluckNoises);
    needed.reserve(job->strings.size());
    std::unique_lock guard(engine.engineLock);
    auto& list = engine.pluckNoises;
    for (size_t i = 0; i < list.size() && removed.size() < kMaxRemovedPluckNoises;) {
      if (containsId(job->ids, list[i].id)) {
        ++i;
        continue;
      }
      removed.push_back(list[i].set);
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (const InstrumentString& s : job->strings) {
      const PluckNoiseListEntry* found = nullptr;
      for (const PluckNoiseListEntry& entry : list)
        if (entry.id == s.id) found = &entry;
      if (!found || !pluckNoiseFits(found->set->value, s)) needed.push_back(&s);
    }
  } catch (const std::bad_alloc&) {
  }
  // Dropping a last reference can free large buffers, so it waits until the lock is released.
  for (PluckNoiseBlob* set : removed) dropReference(set);

  {
    // The band noises every variant draws from are made once for the process, on first use: not
    // inside a string's draws, whose variants then depend on that string alone.
    RandomState random = seededState(engine.seed, kBandNoiseStream);
    RandomScope scope(random);
    bandNoiseSource();
  }
  for (const InstrumentString* s : needed) {
    if (!isCurrentGeneration(engine, job->generation)) return;
    PluckNoiseBlob* blob = makeShared<PluckNoiseSet>();
    if (!blob) continue;
    PluckNoiseSet& set = blob->value;
    set.frequency = s->frequency, set.diameter = s->diameter, set.length = s->length;
    set.tension = s->tension, set.attackRampMax = s->attackRampMax, set.material = s->material;
    // Each string has its own generator, so skipping one whose set still fits does not shift the
    // draws of the next.
    RandomState random = stringRandom(engine, s->id, kPluckNoiseRole);
    RandomScope scope(random);
    // A variant that fails leaves its slot to the next attempt, so the good ones fill slots 0 to
    // variantCount - 1 without gaps.
    for (int v = 0; v < kPluckVariants; ++v)
      if (makePluckNoiseVariant(*s, set.variants[set.variantCount])) ++set.variantCount;
    PluckNoiseBlob* old = nullptr;
    if (set.variantCount > 0) {
      // A full list grows into room made here, before the engine lock, and its old room is freed after
      // it. This thread alone changes the list, so its size can be read without the lock.
      std::vector<PluckNoiseListEntry> room;
      auto& list = engine.pluckNoises;
      if (list.size() == list.capacity()) {
        try {
          // The added 1 lets an empty list grow: capacity 0 becomes 1, and 4 becomes 9. If this
          // fails, a string new to the list goes without its set.
          room.reserve(2 * list.capacity() + 1);
        } catch (const std::bad_alloc&) {
        }
      }
      std::unique_lock guard(engine.engineLock);
      bool replaced = false;
      for (PluckNoiseListEntry& entry : list) {
        if (entry.id == s->id) {
          old = entry.set;
          entry.set = blob;
          replaced = true;
        }
      }
      if (!replaced && list.size() < list.capacity()) {
        list.push_back({s->id, blob});
      } else if (!replaced && room.capacity() > list.size()) {
        room.assign(list.begin(), list.end());
        room.push_back({s->id, blob});
        // The swap leaves the old storage in room, which was declared before the guard and so
        // outlives it.
        list.swap(room);
      } else if (!replaced) {
        old = blob;
      }
      guard.unlock();
    } else {
      old = blob;
    }
    // By now old is the set that was replaced, the new one if it found no place, or null.
    dropReference(old);
  }
}

void postSecondStage(Synth& engine, int32_t generation, const RenderSet& set) {
  SecondStageJob* job = nullptr;
  try {
    // If a later copy fails, job is already set and is deleted below; if this allocation fails, it
    // is still null. Either way the present sets stay in use.
    job = new SecondStageJob{generation, {}, set.ids};
    job->strings.reserve(set.items.size());
    for (const RenderItem& item : set.items) job->strings.push_back(*item.string);
  } catch (const std::bad_alloc&) {
    delete job;
    return;
  }
  engine.secondStage.post(secondStage, job);
}

void renderJob(void* owner, void* data, RenderContext* context, bool cancelled) {
  auto& engine = *static_cast<Synth*>(owner);
  auto* request = static_cast<RenderRequest*>(data);
  // Destroys the request on every way out. It is declared before the objects that refer into the
  // request, such as board, so it runs after they are gone.
  struct Dropper {
    RenderRequest* request;
    ~Dropper() { destroyRenderRequest(request); }
  } dropper{request};
  const int32_t g = request->generation;
  if (cancelled || !isCurrentGeneration(engine, g)) return;
  try {
    RenderSet set = buildRenderSet(request->registers);
    const Soundboard& board = request->soundboard->value;
    // Looks in the cache anew on each call, so the answer for a string changes once its samples
    // are stored.
    auto current = [&](const RenderItem& item) {
      return isCurrent(findCached(engine.cache, item.string->id), *item.string, item.ramp, request->duration, board);
    };
    std::vector<Uuid> pending;
    for (const RenderItem& item : set.items)
      if (!current(item)) pending.push_back(item.string->id);
    if (isCurrentGeneration(engine, g)) {
      {
        std::lock_guard guard(engine.statusLock);
        RenderProgress& p = engine.progress;
        p.status.currentName = "";
        p.status.memory = renderMemoryEstimate(set, request->duration);
        p.status.remaining = static_cast<int32_t>(pending.size());
        // The total counts all strings, remaining only the changed ones: 3 changed out of 50 show
        // as 3 of 50.
        p.status.total = static_cast<int32_t>(set.items.size());
        p.pending = pending;
        p.renderingNow = false;
      }
      notifyStatus(engine);
    }

    // Unchanged strings take the newest record at once, so they play under the new document.
    for (const RenderItem& item : set.items) {
      if (!current(item)) continue;
      SamplesBlob* samples = findCached(engine.cache, item.string->id)->samples;
      // storeCached takes over a reference, as it does for a fresh blob below, so samples the
      // cache already holds need one more first.
      addReference(samples);
      storeCached(engine.cache, *item.string, request->duration, item.ramp, request->soundboard, samples);
    }
    publishKeyMap(engine, *request);

    for (const RenderItem& item : set.items) {
      if (current(item)) continue;
      // Strings finished before this return stay cached, and the newer request reuses those that
      // are still current.
      if (!isCurrentGeneration(engine, g)) return;
      {
        std::lock_guard guard(engine.statusLock);
        engine.progress.status.currentName = item.string->name.view();
        engine.progress.renderingId = item.string->id;
        engine.progress.renderingNow = true;
      }
      notifyStatus(engine);
      // A key release gets the device first, but never holds a note back more than 50 ms.
      double start = secondsNow();
      while (engine.releaseJobsInFlight.load() > 0 && isCurrentGeneration(engine, g) &&
             secondsNow() - start < kYieldSeconds)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

      if (SamplesBlob* samples = renderSamples(context, *request, item)) {
        storeCached(engine.cache, *item.string, request->duration, item.ramp, request->soundboard, samples);
        finishPending(engine, g, item.string->id);
        publishKeyMap(engine, *request);
      } else {
        {
          // A failed string also leaves the pending list, so the count still reaches 0 and the
          // remaining strings get their turn.
          std::lock_guard guard(engine.statusLock);
          engine.progress.status.failed = true;
        }
        finishPending(engine, g, item.string->id);
      }
    }

    // Clearing out comes only after the whole set is done; a request overtaken in the loop above
    // returns earlier and evicts nothing.
    evictCached(engine.cache, set.ids);
    auto& list = engine.resonators;
    for (size_t i = 0; i < list.size();) {
      if (containsId(set.ids, list[i].string.id)) {
        ++i;
        continue;
      }
      dropReference(list[i].set);
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    }
    publishKeyMap(engine, *request);
    postSecondStage(engine, g, set);
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

// Without memory for the request the generation stays as it was, so a render under way carries on.
// Otherwise the number is raised and stored before posting, since the worker may read it at once:
// from 7, the request gets 8 and work for 7 stops at its next check.
void requestRender(Synth& engine, const Register* registers, int count, double duration, const Soundboard& board) {
  RenderRequest* request = makeRenderRequest(registers, count, duration, board);
  if (!request) return;
  request->generation = engine.generation.fetch_add(1) + 1;
  engine.renderQueue.post(renderJob, request);
}

}  // namespace rellisk
