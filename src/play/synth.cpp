#include "play/synth.h"

#include <new>
#include <string>
#include <system_error>

#include "play/release_tails.h"
#include "platform/platform.h"
#include "synth/opencl_device.h"

namespace rellisk {

bool pluckNoiseFits(const PluckNoiseSet& set, const InstrumentString& s) {
  return set.frequency == s.frequency && set.diameter == s.diameter && set.length == s.length &&
         set.tension == s.tension && set.attackRampMax == s.attackRampMax && set.material == s.material;
}

Synth* createSynthEngine(void (*notify)(void* value), void* value) {
  Synth* engine = nullptr;
  try {
    engine = new Synth;
    engine->notify = notify;
    engine->notifyValue = value;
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
  bool started = engine->renderQueue.start(engine, ThreadPriority::normal, true) &&
                 engine->secondStage.start(engine, ThreadPriority::belowNormal, false);
  for (int i = 0; started && i < kReleaseWorkers; ++i) {
    started = engine->workers[i].start(engine, ThreadPriority::highest, true);
    if (started) postWarmUp(*engine, i);
  }
  if (started) {
    try {
      engine->noiseThread = std::thread([engine] {
        setCurrentThreadPriority(ThreadPriority::belowNormal);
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
  engine->renderQueue.stop();
  engine->secondStage.stop();
  for (JobQueue& worker : engine->workers) worker.stop();
  if (engine->noiseThread.joinable()) engine->noiseThread.join();

  for (Voice& voice : engine->voices) retireVoice(*engine, voice);
  freeRetiredVoices(*engine);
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

int stringRenderState(Synth& engine, const Uuid& id) {
  std::lock_guard guard(engine.statusLock);
  return stringRenderState(engine.progress, id);
}

}  // namespace rellisk
