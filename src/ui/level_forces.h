#pragma once
// The "Level Forces" commands apart from their progress window: the job over the selected register
// or every register, and the levelled forces put into the document as one undo step. Window thread.

#include "synth/levelling.h"

namespace rellisk {

struct Program;

// The job's items for the selected register (`all` false) or every register; false, with the job
// untouched, without a document, its soundboard, or a register to level.
bool prepareLevelForces(const Program& program, bool all, LevelJob& job);
// The results that differ from the strings' forces, stored after one undo step; the refresh bits.
unsigned finishLevelForces(Program& program, const LevelJob& job);

}  // namespace rellisk
