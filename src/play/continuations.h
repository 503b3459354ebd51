#pragma once
// A key held past the end of its note: the voice goes on with continuation segments, the same string
// rendered on undamped from a later sample by two workers of their own, so that it sounds exactly as a
// longer note would. The audio thread only marks a voice as wanting its next segment and wakes a
// scheduler thread, which hands the marked voices to the workers; each worker installs its segment in
// the voice.

#include "play/synth.h"

namespace rellisk {

// Starts the scheduler thread; false when it cannot be started. Window thread, at the engine's start.
bool startContinuations(Synth& engine);
// Stops it. Before the workers stop; window thread.
void stopContinuations(Synth& engine);

// Waits until every continuation asked for so far has been installed or given up: an offline render
// calls it between blocks, so that no segment comes late however fast the blocks go. Not the audio
// thread.
void awaitContinuations(Synth& engine);

}  // namespace rellisk
