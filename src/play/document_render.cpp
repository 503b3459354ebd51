#include "play/document_render.h"

#include <new>

#include "model/soundboard.h"

namespace rellisk {
namespace {

void countMarker(void*, void* data, RenderContext*, bool) { static_cast<std::atomic<int64_t>*>(data)->fetch_add(1); }

}  // namespace

std::vector<Register> soundingRegisters(const Document& document) {
  std::vector<Register> sounding;
  for (const Register& reg : document.registers)
    if (reg.keyboardA4 > 0) sounding.push_back(reg);
  return sounding;
}

bool requestDocumentRender(Synth& engine, const Document& document) {
  const Soundboard* board = soundboardOrFirst(document.soundboard.view());
  if (!board) return false;
  try {
    const std::vector<Register> registers = soundingRegisters(document);
    requestRender(engine, registers.data(), static_cast<int>(registers.size()), document.duration, *board);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void ReadyWatch::asked(Synth& engine) {
  ++posted_;
  engine.renderQueue.post(countMarker, &run_);
  stage_ = Stage::rendering;
}

// The strings are rendered once the render queue has run everything posted behind the request; their
// pluck noises once the second stage has too.
bool ReadyWatch::ready(Synth& engine) {
  if (stage_ == Stage::done) return true;
  if (run_.load() < posted_) return false;
  if (stage_ == Stage::rendering) {
    ++posted_;
    engine.secondStage.post(countMarker, &run_);
    stage_ = Stage::finishing;
    return false;
  }
  if (!engine.noiseReady.load()) return false;
  stage_ = Stage::done;
  return true;
}

}  // namespace rellisk
