#include "ui/undo.h"

#include <gtest/gtest.h>

#include "test_support/allocation_failure.h"

namespace rellisk {
namespace {

Document withVolume(double db) {
  Document doc;
  doc.masterVolume = db;
  return doc;
}

// Edits with these keys one after another: how many undo steps they leave.
TEST(UndoHistory, EditsOfOneNonZeroKeyInARowMakeOneStep) {
  struct Case {
    std::vector<int32_t> keys;
    size_t steps;
  };
  const Case cases[] = {
      {{7, 7, 7}, 1}, {{0, 0}, 2}, {{7, 8, 7}, 3}, {{7, 0, 7}, 3}, {{0, 7, 7, 0}, 3},
  };
  for (const Case& c : cases) {
    UndoHistory history;
    Document doc;
    for (int32_t key : c.keys) {
      pushUndoSnapshot(history, doc, key);
      doc.masterVolume += 1;
    }
    EXPECT_EQ(history.undo.size(), c.steps) << "keys " << ::testing::PrintToString(c.keys);
  }
}

TEST(UndoHistory, UndoAndRedoWalkTheSnapshotsAndAnEditEmptiesRedo) {
  UndoHistory history;
  Document doc = withVolume(1);
  for (double db : {2.0, 3.0}) {
    pushUndoSnapshot(history, doc, 0);
    doc.masterVolume = db;
  }
  ASSERT_TRUE(undoStep(history, doc));
  EXPECT_EQ(doc.masterVolume, 2);
  ASSERT_TRUE(undoStep(history, doc));
  EXPECT_EQ(doc.masterVolume, 1);
  EXPECT_FALSE(undoStep(history, doc));
  EXPECT_EQ(doc.masterVolume, 1);
  ASSERT_TRUE(redoStep(history, doc));
  EXPECT_EQ(doc.masterVolume, 2);
  EXPECT_EQ(history.redo.size(), 1u);

  // A key continued after an undo still opens a step: undo reset the coalescing key.
  history.coalescingKey = 5;
  undoStep(history, doc);
  EXPECT_EQ(history.coalescingKey, 0);
  EXPECT_TRUE(pushUndoSnapshot(history, doc, 5));
  EXPECT_TRUE(history.redo.empty());
  EXPECT_FALSE(redoStep(history, doc));
}

TEST(UndoHistory, The201stEditDropsTheOldestStepOnBothSides) {
  UndoHistory history;
  Document doc = withVolume(0);
  for (int i = 1; i <= 201; ++i) {
    pushUndoSnapshot(history, doc, 0);
    doc.masterVolume = i;
  }
  ASSERT_EQ(history.undo.size(), kMaxUndoSteps);
  EXPECT_EQ(history.undo.front().masterVolume, 1);  // the state before edit 2; before edit 1 is gone
  while (undoStep(history, doc)) {
  }
  EXPECT_EQ(doc.masterVolume, 1);
  EXPECT_EQ(history.redo.size(), kMaxUndoSteps);
  EXPECT_EQ(history.redo.front().masterVolume, 201);
}

TEST(UndoHistory, RunningOutOfMemoryLeavesTheEditWithoutAStepAndNothingElseChanged) {
  Document doc = withVolume(4);
  doc.registers.resize(2);
  doc.registers[1].strings.resize(3);
  bool succeeded = false;
  for (long failAt = 0; !succeeded; ++failAt) {
    UndoHistory history;
    pushUndoSnapshot(history, withVolume(1), 0);
    pushUndoSnapshot(history, withVolume(2), 9);
    allocationsBeforeFailure = failAt;
    succeeded = pushUndoSnapshot(history, doc, 4);
    allocationsBeforeFailure = -1;
    ASSERT_EQ(history.undo.size(), succeeded ? 3u : 2u) << failAt;
    EXPECT_EQ(history.coalescingKey, succeeded ? 4 : 0) << failAt;
    if (succeeded) {
      EXPECT_EQ(history.undo.back().registers[1].strings.size(), 3u);
    }
  }
  succeeded = false;
  for (long failAt = 0; !succeeded; ++failAt) {
    UndoHistory history;
    Document current = withVolume(3);
    pushUndoSnapshot(history, withVolume(2), 0);
    allocationsBeforeFailure = failAt;
    succeeded = undoStep(history, current);
    allocationsBeforeFailure = -1;
    EXPECT_EQ(current.masterVolume, succeeded ? 2 : 3) << failAt;
    EXPECT_EQ(history.undo.size() + history.redo.size(), 1u) << failAt;
  }
}

}  // namespace
}  // namespace rellisk
