#pragma once
// Undo and redo as whole-document snapshots, oldest first, at most 200 on each side. A run of edits
// of one field shares a non-zero coalescing key and so makes one step. Pure over the documents the
// caller owns; window thread.

#include <cstdint>
#include <deque>

#include "model/document.h"

namespace rellisk {

inline constexpr size_t kMaxUndoSteps = 200;

struct UndoHistory {
  std::deque<Document> undo;
  std::deque<Document> redo;
  int32_t coalescingKey = 0;  // the edit key of the last snapshot; 0: none
};

// Before an edit of `current`: with a non-zero key equal to the coalescing key nothing happens;
// otherwise a copy of `current` becomes the newest undo step (the oldest goes at 200) and the redo
// list is emptied. When memory runs out the edit simply has no step, and the next edit tries again.
// True when a snapshot was made.
bool pushUndoSnapshot(UndoHistory& history, const Document& current, int32_t key);

// Undo: `current` goes to the redo list and the newest undo step becomes current; redo the mirror
// image. Both reset the coalescing key. False, changing nothing, when the list is empty or memory
// runs out.
bool undoStep(UndoHistory& history, Document& current);
bool redoStep(UndoHistory& history, Document& current);

void clearHistory(UndoHistory& history);

}  // namespace rellisk
