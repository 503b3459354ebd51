#pragma once
// The Soundboards window apart from its controls: the selection it remembers, what it shows for the
// library and the selected soundboard, and its actions (import, duplicate, rename, delete, export)
// over the soundboard library, each followed by what depends on soundboards.
//
// Threads: window thread only, like the library.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/text.h"

namespace rellisk {

struct Program;

inline constexpr std::string_view kSoundboardWarningTitle = "Soundboard";
inline constexpr std::string_view kDeleteSoundboardTitle = "Soundboards";
inline constexpr std::string_view kSoundboardFilter = "Soundboards (*.soundboard)";
inline constexpr std::string_view kSoundboardExtension = "soundboard";

struct SoundboardsWindow {
  FixedText<96> selected;  // the selected soundboard's identifier
};

// The window's controls, and where they go for a client area of `width` × `height`, all in 96-dpi
// units: the list and its buttons on the left, the selected soundboard's name, identifier, levels and
// resonances on the right, the two lists sharing the width.
enum class SoundboardsPlace {
  list, import, remove, duplicate, exportFile, nameLabel, name, identifier, levels, resonances, count
};
struct ToolRect {
  int x = 0, y = 0, width = 0, height = 0;
};
using SoundboardsLayout = std::array<ToolRect, static_cast<size_t>(SoundboardsPlace::count)>;
SoundboardsLayout soundboardsLayout(int width, int height);

// Opening the window from the inspector: the open document's soundboard becomes the selection.
void selectDocumentSoundboard(SoundboardsWindow& window, const Program& program);

struct SoundboardItem {
  std::string name;
  bool builtIn = false;  // the "Built In" group; else "Imported"
};
struct SoundboardRow {
  std::string hz, left, right;  // levels: "Hz", "Left dB", "Right dB"; resonances: "Hz", "Decay dB/s", "Gain dB"
};
struct SoundboardsView {
  std::vector<SoundboardItem> items;  // the library in its order
  int selected = -1;                  // -1: none
  bool canDuplicate = false, canExport = false;
  bool canEdit = false;               // Delete and the name edit: an imported soundboard
  std::string name;
  std::string identifier;             // "Identifier: " and the id
  std::vector<SoundboardRow> levels;
  std::vector<SoundboardRow> resonances;  // one row "None" when there are none
};
// A refresh: a selection the library no longer holds becomes its first soundboard.
SoundboardsView soundboardsView(SoundboardsWindow& window);

// The name edit's text as it is taken: trimmed of spaces; stored when not empty, different and the
// soundboard imported. A failure is told.
void takeSoundboardName(Program& program, SoundboardsWindow& window, std::string_view text);

// Imports each file in turn (a file equal to a soundboard of the library only selects that one);
// the last imported or found becomes the selection. Failures are told one by one.
void importSoundboardFiles(Program& program, SoundboardsWindow& window,
                           const std::vector<std::filesystem::path>& files);
// Dropped files: only those named "*.soundboard" (letter case ignored) are imported.
void importDroppedFiles(Program& program, SoundboardsWindow& window, const std::vector<std::filesystem::path>& files);

void duplicateSelectedSoundboard(Program& program, SoundboardsWindow& window);

// The question before Delete (OK and Cancel, titled "Soundboards"); none when the selection is not an
// imported soundboard. After OK, deleteSelectedSoundboard.
std::optional<std::string> deleteSoundboardQuestion(const SoundboardsWindow& window);
void deleteSelectedSoundboard(Program& program, SoundboardsWindow& window);

// The file name the save dialog proposes: the name with \ / : * ? " < > | and control characters
// made "-".
std::string exportFileName(std::string_view name);
void exportSelectedSoundboard(Program& program, const SoundboardsWindow& window, const std::filesystem::path& path);

}  // namespace rellisk
