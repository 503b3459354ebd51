#include "ui/undo.h"

#include <new>
#include <utility>

namespace rellisk {

namespace {

// Appends `document`, dropping the oldest entry first when the list is full. The list is unchanged
// when memory runs out.
bool append(std::deque<Document>& list, Document&& document) {
  try {
    list.push_back(std::move(document));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (list.size() > kMaxUndoSteps) list.pop_front();
  return true;
}

// Moves the newest entry of `from` into `current` and `current` into `to`: no copy, so it cannot fail
// half-way once the slot in `to` exists.
bool step(std::deque<Document>& from, std::deque<Document>& to, Document& current, int32_t& key) {
  if (from.empty()) return false;
  if (!append(to, std::move(current))) return false;
  current = std::move(from.back());
  from.pop_back();
  key = 0;
  return true;
}

}  // namespace

bool pushUndoSnapshot(UndoHistory& history, const Document& current, int32_t key) {
  if (key != 0 && key == history.coalescingKey) return false;
  history.redo.clear();
  std::optional<Document> copy = copyDocument(current);
  if (!copy || !append(history.undo, std::move(*copy))) {
    history.coalescingKey = 0;
    return false;
  }
  history.coalescingKey = key;
  return true;
}

bool undoStep(UndoHistory& history, Document& current) {
  return step(history.undo, history.redo, current, history.coalescingKey);
}

bool redoStep(UndoHistory& history, Document& current) {
  return step(history.redo, history.undo, current, history.coalescingKey);
}

void clearHistory(UndoHistory& history) {
  history.undo.clear();
  history.redo.clear();
  history.coalescingKey = 0;
}

}  // namespace rellisk
