#pragma once
// A document handed to the engine, as the program, the plug-in and the offline renderer all hand it:
// its sounding strings asked to be rendered, and whether all that was asked is ready to play.

#include <atomic>
#include <cstdint>
#include <vector>

#include "model/document.h"
#include "play/synth.h"

namespace rellisk {

// The registers the engine keeps rendered: those with a pitch for A4.
std::vector<Register> soundingRegisters(const Document& document);

// Asks the engine to keep the document's sounding strings rendered on its soundboard, or on the
// library's first when it names none there is. False, nothing asked, when the library has no
// soundboard or memory is short. Not the audio thread.
bool requestDocumentRender(Synth& engine, const Document& document);

// Whether everything asked of an engine so far is ready, as a player who waited for "Ready" has it:
// every string rendered, its pluck noises made, the release noises there. Markers posted behind the
// requests tell, since each queue runs its jobs in order. One thread; it lives until it is ready or
// its engine is gone, since the markers count here.
class ReadyWatch {
 public:
  // After a request: ready again once everything asked before now has run.
  void asked(Synth& engine);
  // Moves on; true once ready, and then until the next `asked`. Rendered strings that failed count
  // as ready: the engine's render status tells of them.
  bool ready(Synth& engine);

 private:
  enum class Stage { rendering, finishing, done };
  Stage stage_ = Stage::done;
  int64_t posted_ = 0;
  std::atomic<int64_t> run_{0};
};

}  // namespace rellisk
