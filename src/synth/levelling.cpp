/*
 * Finds the plucking force that brings each string to the target loudness, working on copies so
 * that the document is not touched during the search. Results line up with the items by index, and
 * not-a-number marks an item with nothing to apply. Applying looks each string up again by id,
 * since the document may have changed meanwhile.
 */
#include "synth/levelling.h"

#include <cmath>
#include <string>

#include "synth/loudness.h"
#include "synth/render_context.h"
#include "synth/worker_pool.h"

namespace rellisk {

namespace {

InstrumentString* findString(Document& document, const Uuid& id) {
  for (Register& reg : document.registers) {
    for (InstrumentString& string : reg.strings) {
      if (string.id == id) return &string;
    }
  }
  return nullptr;
}

}  // namespace

void makeLevelJob(LevelJob& job, const Document& document, const std::vector<int>& registers,
                  const Soundboard& board) {
  job.items.clear();
  for (int index : registers) {
    if (index < 0 || index >= static_cast<int>(document.registers.size())) continue;
    const Register& reg = document.registers[index];
    RampSettings shared = registerRampSettings(reg);
    for (const InstrumentString& string : reg.strings) {
      if (stringKey(reg, string) >= 0 && isRenderable(string))
        job.items.push_back({string, stringRampSettings(shared, string.id), reg.name});
    }
  }
  job.duration = document.duration;
  job.soundboard = board;
  // Sized here, so levelling writes into existing slots and a string never reached stays
  // not-a-number.
  job.results.assign(job.items.size(), NAN);
  job.stop = false;
  job.done = 0;
}

void levelStrings(LevelJob& job, const LevelProgress& progress) {
  RenderContextPtr context(createRenderContext());
  WorkerPool pool(loudnessHelpers());  // for the loudness of each render, joined when levelling ends
  const std::string total = std::to_string(job.items.size());
  for (size_t i = 0; i < job.items.size() && !job.stop; ++i) {
    const LevelItem& item = job.items[i];
    if (progress.started) progress.started(std::string(item.registerName.view()) + ": " + item.string.name.c_str());
    // A string whose note does not render is left as it is rather than moved by a search that
    // measured nothing.
    bool failed = false;
    // After a stop this reports the target without rendering. `levelForce` takes that as reached
    // and ends its search, and the check after it discards the force.
    auto measure = [&](double force) {
      if (job.stop) return kLoudnessTarget;
      PreviewRenderRef render =
          renderForLoudness(context.get(), item.string, force, job.duration, item.ramp, job.soundboard, &pool);
      failed = failed || !render;
      return loudnessOrTarget(render);
    };
    // The search scales the force by the loudness error: a force of 1.00 measured 6 below the
    // target is next tried at 1.00 * 10^(6/20), about 2.00 on the 0.01 grid, if within the force
    // limits.
    double force = levelForce(item.string.force, measure(item.string.force), measure);
    if (job.stop) break;
    if (!failed) job.results[i] = force;
    // Counts strings whose render failed too, so the progress still reaches the total.
    int done = ++job.done;
    if (progress.finished) progress.finished(done, std::to_string(done) + " of " + total + " strings");
  }
}

std::vector<Uuid> applyLevelResults(Document& document, const LevelJob& job,
                                    const std::function<void()>& beforeFirstChange) {
  std::vector<Uuid> changed;
  for (size_t i = 0; i < job.items.size(); ++i) {
    if (std::isnan(job.results[i])) continue;
    InstrumentString* string = findString(document, job.items[i].string.id);
    // Forces come back snapped to the grid, so an unchanged one compares exactly equal and opens
    // no undo step.
    if (!string || string->force == job.results[i]) continue;
    // `string` already points into the document, so the callback must not move or remove its
    // strings.
    if (changed.empty() && beforeFirstChange) beforeFirstChange();
    string->force = job.results[i];
    changed.push_back(string->id);
  }
  return changed;
}

}  // namespace rellisk
