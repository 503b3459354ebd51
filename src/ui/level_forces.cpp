#include "ui/level_forces.h"

#include <numeric>

#include "model/soundboard.h"
#include "ui/document_state.h"
#include "ui/program.h"

namespace rellisk {

bool prepareLevelForces(const Program& program, bool all, LevelJob& job) {
  if (!program.state.document) return false;
  const Document& doc = *program.state.document;
  const Soundboard* board = soundboardOrFirst(doc.soundboard.view());
  if (!board) return false;
  std::vector<int> registers;
  if (all) {
    registers.resize(doc.registers.size());
    std::iota(registers.begin(), registers.end(), 0);
  } else if (selectedRegister(program)) {
    registers.push_back(program.selection.reg);
  }
  if (registers.empty()) return false;
  makeLevelJob(job, doc, registers, *board);
  return true;
}

unsigned finishLevelForces(Program& program, const LevelJob& job) {
  if (!program.state.document) return 0;
  std::vector<Uuid> changed =
      applyLevelResults(*program.state.document, job, [&] { beginUndoStep(program, 0); });
  return changed.empty() ? 0 : documentChanged(program, kChangeSound | kChangeFields);
}

}  // namespace rellisk
