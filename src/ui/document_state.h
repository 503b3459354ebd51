#pragma once
// The document's life in the main window: installing an opened document, the undo steps every editor
// opens before a change and the report it gives after one, undo and redo, opening, saving, and the
// question before a document with changes is dropped. Window thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "model/document.h"

namespace rellisk {

struct Program;

// Before every edit: key 0 always opens a new step; a non-zero key equal to the last one's does not,
// so a run of edits of one field is one step. Nothing without a document.
void beginUndoStep(Program& program, int32_t key);

// After every edit, with the DocumentChange bits of what changed: recomputes the modified flag,
// re-renders for sound and structure changes, pushes the playback settings for playback and sound
// changes. Returns the refresh bits (also given to the host).
unsigned documentChanged(Program& program, unsigned kind);

// Makes `document` current with `path` (none: untitled, and modified from the start): drops the old
// document and its undo history, applies the settings' key signature, selects the first register and
// its first string, sets the keyboard's range and renders.
unsigned installDocument(Program& program, Document&& document, const std::optional<std::filesystem::path>& path);

// False when the list is empty.
bool undo(Program& program);
bool redo(Program& program);

// The engine's playback settings and the equalizer from the document.
void pushPlaybackSettings(Program& program);
// Hands the render service the registers with a positive A4, the duration and the soundboard.
void requestDocumentRender(Program& program);

// "Untitled" for a document never saved, else its file name with extension.
std::string documentFileName(const Program& program);
// "Save the changes to “name”?" when a modified document would be lost, else nothing.
std::optional<std::string> discardQuestion(const Program& program);
// True when the caller may go on: no modified document, No, or Yes with a save that succeeded.
bool confirmDiscard(Program& program);

// Open a voicing file (with its path) or preset n (untitled); on failure a warning and the document
// stays as it was.
bool openDocumentFile(Program& program, const std::filesystem::path& path);
bool openPreset(Program& program, int n);

// Saving: to a path (on success it becomes the document's path and saved copy); Save uses the path or
// asks like Save As.
bool saveDocumentTo(Program& program, const std::filesystem::path& path);
bool saveDocument(Program& program);
bool saveDocumentAs(Program& program);

// The Retune Register dialog's OK: the selected register retuned with the settings' key signature,
// as one undo step. False, changing nothing, when retuning fails or no register is selected.
bool applyRetune(Program& program, double a4, int temperament);

}  // namespace rellisk
