#include "play/synth.h"

#include <new>
#include <string>
#include <system_error>

#include "play/continuations.h"
#include "play/release_tails.h"
#include "play/voices.h"
#include "platform/platform.h"
#include "synth/opencl_device.h"

namespace rellisk {

bool pluckNoiseFits(const PluckNoiseSet& set, const InstrumentString& s) {
  return set.frequency == s.frequency && set.diameter == s.diameter && set.length == s.length &&
         set.tension == s.tension && set.attackRampMax == s.attackRampMax && set.material == s.material;
}

Synth* createSynthEngine(void (*notify)(void* value), void* value, std::optional<uint64_t> seed) {
  Synth* engine = nullptr;
  try {
    engine = new Synth;
    engine->notify = notify;
    engine->notifyValue = value;
    engine->seed = seed ? *seed : freshSeed();
    engine->eventRandom = seededState(engine->seed, kEventStream);
    engine->pluckNoises.reserve(64);
    engine->resonator = createSympatheticResonator();
    engine->room = createRoomConvolver(kMaxBlock);
    engine->keyMap = new KeyMap;
  } catch (const std::bad_alloc&) {
  }
  if (!engine || !engine->resonator || !engine->room || !engine->keyMap) {
    destroySynthEngine(engine);
    return nullptr;
  }
  std::string message;
  if (!ensureOpenCL(&message)) {
    debuggerOutput(message);
    engine->progress.status.failed = true;
  }
  bool started = startContinuations(*engine) && engine->renderQueue.start(engine, ThreadPriority::normal, true) &&
                 engine->secondStage.start(engine, ThreadPriority::belowNormal, false);
  for (int i = 0; started && i < kReleaseWorkers; ++i) {
    started = engine->workers[i].start(engine, ThreadPriority::highest, true);
    if (started) postWarmUp(engine->workers[i]);
  }
  for (int i = 0; started && i < kContinuationWorkers; ++i) {
    started = engine->continuers[i].start(engine, ThreadPriority::aboveNormal, true);
    if (started) postWarmUp(engine->continuers[i]);
  }
  if (started) {
    finishReleases(*engine);  // fills the spare jobs
    started = engine->releaseThread.start(ThreadPriority::highest, [engine] {
      if (engine->releasesWaiting.exchange(false)) finishReleases(*engine);
    });
  }
  if (started) {
    try {
      engine->noiseThread = std::thread([engine] {
        setCurrentThreadPriority(ThreadPriority::belowNormal);
        RandomState random = seededState(engine->seed, kNoiseStream);
        RandomScope scope(random);
        makeNoiseBuffers(*engine);
      });
    } catch (const std::system_error&) {
      started = false;
    }
  }
  if (!started) {
    destroySynthEngine(engine);
    return nullptr;
  }
  return engine;
}

void destroySynthEngine(Synth* engine) {
  if (!engine) return;
  engine->generation.fetch_add(1);  // every render job stops at its next check
  {
    std::unique_lock guard(engine->engineLock);
    engine->stopping = true;
  }
  stopContinuations(*engine);
  engine->releaseThread.stop();
  finishReleases(*engine);  // what renderBlock played since, while the workers still run
  engine->renderQueue.stop();
  engine->secondStage.stop();
  for (JobQueue& worker : engine->workers) worker.stop();
  for (JobQueue& worker : engine->continuers) worker.stop();
  if (engine->noiseThread.joinable()) engine->noiseThread.join();

  for (Voice& voice : engine->voices) retireVoice(*engine, voice);
  freeRetiredVoices(*engine);
  for (Voice& voice : engine->view.voices) {
    releaseEntry(voice.entry);
    dropReference(voice.tail);
    dropReference(voice.more);
    dropReference(voice.pluckNoise);
  }
  for (int32_t i = 0; i < engine->spareJobCount; ++i) delete engine->spareJobs[i];
  delete engine->keyMap;
  for (SamplesBlob*& noise : engine->noiseBuffers) dropReference(noise);
  for (PluckNoiseListEntry& entry : engine->pluckNoises) dropReference(entry.set);
  engine->cache.clear();
  for (ResonatorListEntry& entry : engine->resonators) dropReference(entry.set);
  ResonanceCommandQueue& queue = engine->resonanceQueue;
  for (int i = 0; i < queue.count; ++i) dropReference(queue.commands[i].set);
  destroySympatheticResonator(engine->resonator);
  engine->audioRetired.freeAll();
  delete engine;
}

RenderStatus renderStatus(Synth& engine) {
  std::lock_guard guard(engine.statusLock);
  return engine.progress.status;
}

RandomState stringRandom(const Synth& engine, const Uuid& id, uint64_t role) {
  uint64_t hash = 0xCBF29CE484222325ULL;  // 64-bit FNV-1a of the id, then the role
  for (uint8_t byte : id.bytes) hash = (hash ^ byte) * 0x100000001B3ULL;
  return seededState(engine.seed, (hash ^ role) * 0x100000001B3ULL);
}

int stringRenderState(Synth& engine, const Uuid& id) {
  std::lock_guard guard(engine.statusLock);
  return stringRenderState(engine.progress, id);
}

}  // namespace rellisk
