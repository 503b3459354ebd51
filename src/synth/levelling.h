#pragma once
// Levelling the plucking forces of whole registers to one loudness: the work behind the "Level
// Forces" command, apart from its progress window. The shell builds a job from the document, runs
// `levelStrings` on a thread of its own while its window shows the progress, and applies the results
// to the document once the thread has ended.
//
// Threads: makeLevelJob and applyLevelResults on the window thread; levelStrings on the levelling
// thread. While it runs the two share only the job's items (read-only), its results (written by the
// levelling thread, read after it ends), `stop` and `done`.

#include <atomic>
#include <functional>
#include <string_view>
#include <vector>

#include "model/document.h"
#include "model/soundboard.h"
#include "model/text.h"
#include "synth/string_params.h"

namespace rellisk {

struct LevelItem {
  InstrumentString string;  // a copy
  RampSettings ramp;        // the string's own, seeded
  FixedText<64> registerName;
};

struct LevelJob {
  std::vector<LevelItem> items;
  double duration = 0;  // s, the document's
  Soundboard soundboard;
  std::vector<double> results;  // one force per item, not-a-number until levelled
  std::atomic<bool> stop{false};
  std::atomic<int> done{0};
};

// The strings of the given registers that have a key and are renderable, in register and string
// order, with the document's duration and the given soundboard (the document's, from the library).
// Indices out of range are skipped.
void makeLevelJob(LevelJob& job, const Document& document, const std::vector<int>& registers,
                  const Soundboard& board);

// What the progress window shows, called on the levelling thread: the string in hand as
// "register: string", and after each levelled string the count done with "%d of %d strings".
struct LevelProgress {
  std::function<void(std::string_view text)> started;
  std::function<void(int done, std::string_view text)> finished;
};

// Levels each item in turn while `stop` is clear, on a render context of its own, with a few helper
// threads of its own for the loudness of each render (joined before it returns). A stop between
// strings leaves the rest unlevelled; a stop inside a search ends it and keeps no result for that
// string.
void levelStrings(LevelJob& job, const LevelProgress& progress);

// Sets the levelled force on each string whose force differs, calling `beforeFirstChange` once,
// before the first change (to open the undo step). Returns the ids of the strings changed.
std::vector<Uuid> applyLevelResults(Document& document, const LevelJob& job,
                                    const std::function<void()>& beforeFirstChange);

}  // namespace rellisk
