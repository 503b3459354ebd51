#include "ui/document_state.h"

#include <utility>

#include "geometry/voicing_reader.h"
#include "model/pitch.h"
#include "model/temperament.h"
#include "model/voicing.h"
#include "play/document_render.h"
#include "play/voices.h"
#include "settings/settings.h"
#include "ui/preview_control.h"
#include "ui/program.h"
#include "ui/selection.h"
#include "ui/startup.h"

namespace rellisk {

namespace {

bool recomputeModified(DocumentState& state) {
  bool was = state.modified;
  state.modified = state.document && (!state.savedCopy || !documentsEqual(*state.document, *state.savedCopy));
  return state.modified != was;
}

std::optional<Uuid> selectedRegisterId(Program& program) {
  const Register* reg = selectedRegister(program);
  return reg ? std::optional<Uuid>(reg->id) : std::nullopt;
}

bool historyStep(Program& program, bool (*step)(UndoHistory&, Document&)) {
  DocumentState& state = program.state;
  if (!state.document) return false;
  std::optional<Uuid> registerId = selectedRegisterId(program);
  if (!step(state.history, *state.document)) return false;
  reselect(program, registerId);
  documentChanged(program, kChangeAll);
  return true;
}

}  // namespace

void beginUndoStep(Program& program, int32_t key) {
  if (program.state.document) pushUndoSnapshot(program.state.history, *program.state.document, key);
}

unsigned documentChanged(Program& program, unsigned kind) {
  DocumentState& state = program.state;
  unsigned what = kRefreshCaseView;
  if (recomputeModified(state)) what |= kRefreshTitle;
  bool playback = kind & (kChangePlayback | kChangeSound);
  if (kind & (kChangeSound | kChangeStructure)) {
    if (state.document && state.document->duration > 0) {
      requestDocumentRender(program);
      what |= kRenderRequested;
    }
    what |= kRefreshLists | kRefreshButtons;
  }
  if (playback) {
    pushPlaybackSettings(program);
    what |= kPlaybackPushed | kRefreshToolbar;
  }
  if (kind & kChangeAll) what |= kRefreshInspector;
  return refresh(program, what);
}

void pushPlaybackSettings(Program& program) {
  if (!program.state.document) return;
  const Document& doc = *program.state.document;
  if (program.engine) setPlaybackSettings(*program.engine, doc);
  applyEqualizer(program.equalizer, doc, currentSettings());
  pushPreviewGains(program);
}

void requestDocumentRender(Program& program) {
  if (program.engine && program.state.document) requestDocumentRender(*program.engine, *program.state.document);
}

unsigned installDocument(Program& program, Document&& document, const std::optional<std::filesystem::path>& path) {
  if (program.engine) allNotesOff(*program.engine);
  if (program.preview) previewStop(*program.preview);
  program.playWhenGenerated = false;
  DocumentState& state = program.state;
  clearHistory(state.history);
  state.document = std::move(document);
  state.path = path.value_or(std::filesystem::path());
  Settings settings = currentSettings();
  for (Register& reg : state.document->registers) applyKeySignature(reg, settings.sharps);
  state.savedCopy.reset();
  if (path) state.savedCopy = copyDocument(*state.document);
  state.modified = !state.savedCopy;
  if (program.engine) setKeySignature(*program.engine, settings.sharps, settings.isMinor);
  program.selection = {};
  pushPlaybackSettings(program);
  if (state.document->duration > 0) requestDocumentRender(program);
  setKeyboardRange(program.keyboard, &*state.document);
  pickRegister(program, state.document->registers.empty() ? -1 : 0);
  return refresh(program, kRefreshAll);
}

bool undo(Program& program) { return historyStep(program, undoStep); }
bool redo(Program& program) { return historyStep(program, redoStep); }

std::string documentFileName(const Program& program) {
  if (program.state.path.empty()) return "Untitled";
  std::u8string name = program.state.path.filename().u8string();
  return std::string(name.begin(), name.end());
}

std::optional<std::string> discardQuestion(const Program& program) {
  if (!program.state.document || !program.state.modified) return std::nullopt;
  return "Save the changes to “" + documentFileName(program) + "”?";
}

bool confirmDiscard(Program& program) {
  std::optional<std::string> question = discardQuestion(program);
  if (!question) return true;
  Answer answer = program.host.askYesNoCancel ? program.host.askYesNoCancel(program.host.user, *question)
                                              : Answer::cancel;
  if (answer == Answer::cancel) return false;
  return answer == Answer::no || saveDocument(program);
}

bool openDocumentFile(Program& program, const std::filesystem::path& path) {
  std::string message;
  std::optional<Document> document = readVoicing(path, &message);
  if (!document) {
    std::u8string name = path.u8string();
    warn(program, "Rellisk",
         "The document “" + std::string(name.begin(), name.end()) + "” could not be opened.\n\n" + message);
    return false;
  }
  installDocument(program, std::move(*document), path);
  return true;
}

bool openPreset(Program& program, int n) {
  if (n < 0 || n >= static_cast<int>(program.presets.size())) return false;
  std::string message;
  std::optional<Document> document = readVoicing(program.presets[n], &message);
  if (!document) {
    warn(program, "Rellisk", message);
    return false;
  }
  installDocument(program, std::move(*document), std::nullopt);
  return true;
}

bool saveDocumentTo(Program& program, const std::filesystem::path& path) {
  DocumentState& state = program.state;
  if (!state.document) return false;
  std::string message;
  if (!writeVoicing(*state.document, path, &message)) {
    warn(program, "Saving failed", message);
    return false;
  }
  state.path = path;
  state.savedCopy = copyDocument(*state.document);
  // Without a saved copy to compare with the document still counts as modified.
  state.modified = !state.savedCopy;
  refresh(program, kRefreshTitle);
  return true;
}

bool saveDocument(Program& program) {
  if (program.state.path.empty()) return saveDocumentAs(program);
  return saveDocumentTo(program, program.state.path);
}

bool saveDocumentAs(Program& program) {
  if (!program.state.document || !program.host.chooseSavePath) return false;
  std::filesystem::path proposed = program.state.path.empty() ? "Untitled.voicing" : program.state.path;
  std::optional<std::filesystem::path> path = program.host.chooseSavePath(program.host.user, proposed);
  return path && saveDocumentTo(program, *path);
}

bool applyRetune(Program& program, double a4, int temperament) {
  Register* reg = selectedRegister(program);
  if (!reg) return false;
  std::optional<Register> copy = copyRegister(*reg);
  if (!copy || !retuneRegister(*copy, a4, temperament, currentSettings().sharps)) return false;
  beginUndoStep(program, 0);
  *reg = std::move(*copy);
  documentChanged(program, kChangeStructure | kChangeFields);
  setKeyboardRange(program.keyboard, &*program.state.document);
  refresh(program, kRefreshKeyboard);
  return true;
}

}  // namespace rellisk
