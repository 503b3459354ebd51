#include "ui/soundboards_window.h"

#include <algorithm>

#include "model/soundboard.h"
#include "ui/document_state.h"
#include "ui/number_text.h"
#include "ui/program.h"

namespace rellisk {

namespace {

const Soundboard* selectedBoard(const SoundboardsWindow& window) { return findSoundboard(window.selected.view()); }

bool isImported(const Soundboard* board) { return board && !isBuiltInSoundboard(*board); }

void warnSoundboard(Program& program, const std::string& message) {
  warn(program, std::string(kSoundboardWarningTitle), message);
}

// The document may play another soundboard now, or the same one under another name; the inspector
// lists the library, and this window shows it.
void soundboardsChanged(Program& program) {
  requestDocumentRender(program);
  refresh(program, kRefreshSoundboards | kRefreshInspector);
}

void importOne(Program& program, SoundboardsWindow& window, const std::filesystem::path& file) {
  std::string message;
  std::optional<Soundboard> board = readSoundboard(file, &message);
  if (!board) return warnSoundboard(program, message);
  const Soundboard* known = findSoundboard(board->id.view());
  if (known && known->name == board->name && soundboardsEqual(*known, *board)) {
    window.selected = known->id;
    return;
  }
  std::string id;
  if (!importSoundboard(file, id, &message)) return warnSoundboard(program, message);
  window.selected = id;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  text.remove_prefix(text.size() - end.size());
  for (size_t i = 0; i < end.size(); ++i)
    if (lowerAscii(text[i]) != lowerAscii(end[i])) return false;
  return true;
}

}  // namespace

SoundboardsLayout soundboardsLayout(int width, int height) {
  // A window made smaller than its controls shrinks them to nothing, never below.
  auto at = [](int x, int y, int w, int h) { return ToolRect{x, y, std::max(w, 0), std::max(h, 0)}; };
  const int levels = std::max((width - 250) / 2, 0);
  const int resonances = 230 + levels + 10;
  return {at(10, 10, 210, height - 50),           at(10, height - 36, 100, 26),
          at(116, height - 36, 100, 26),          at(230, 10, 100, 26),
          at(336, 10, 100, 26),                   at(230, 50, 50, 20),
          at(284, 47, width - 294, 22),           at(230, 76, width - 240, 20),
          at(230, 102, levels, height - 112),     at(resonances, 102, width - 10 - resonances, height - 112)};
}

void selectDocumentSoundboard(SoundboardsWindow& window, const Program& program) {
  if (program.state.document) window.selected = program.state.document->soundboard.view();
}

SoundboardsView soundboardsView(SoundboardsWindow& window) {
  SoundboardsView view;
  if (!selectedBoard(window) && soundboardCount() > 0) window.selected = soundboardAt(0)->id;
  for (int i = 0; i < soundboardCount(); ++i) {
    const Soundboard* board = soundboardAt(i);
    view.items.push_back({std::string(board->name.view()), i < builtInSoundboardCount()});
    if (board->id == window.selected) view.selected = i;
  }
  view.identifier = "Identifier: ";
  const Soundboard* board = selectedBoard(window);
  if (!board) return view;
  view.canDuplicate = view.canExport = true;
  view.canEdit = isImported(board);
  view.name = board->name.view();
  view.identifier += board->id.view();
  for (int i = 0; i < board->levelCount; ++i)
    view.levels.push_back({numberText("%.0f", bandFrequency(*board, i)), numberText("%.2f", board->left[i]),
                           numberText("%.2f", board->right[i])});
  for (int i = 0; i < board->resonanceCount; ++i) {
    const BodyResonance& r = board->resonances[i];
    view.resonances.push_back(
        {numberText("%.0f", r.frequency), numberText("%.0f", r.decay), numberText("%.1f", r.gain)});
  }
  if (view.resonances.empty()) view.resonances.push_back({"None", "", ""});
  return view;
}

void takeSoundboardName(Program& program, SoundboardsWindow& window, std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  const Soundboard* board = selectedBoard(window);
  if (!isImported(board) || board->name == text) return;
  std::string message;
  if (!renameSoundboard(window.selected.view(), text, &message)) warnSoundboard(program, message);
  soundboardsChanged(program);
}

void importSoundboardFiles(Program& program, SoundboardsWindow& window,
                           const std::vector<std::filesystem::path>& files) {
  for (const std::filesystem::path& file : files) importOne(program, window, file);
  soundboardsChanged(program);
}

void importDroppedFiles(Program& program, SoundboardsWindow& window, const std::vector<std::filesystem::path>& files) {
  std::vector<std::filesystem::path> boards;
  for (const std::filesystem::path& file : files) {
    std::u8string name = file.filename().u8string();
    if (endsWithIgnoringCase(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()), ".soundboard"))
      boards.push_back(file);
  }
  if (!boards.empty()) importSoundboardFiles(program, window, boards);
}

void duplicateSelectedSoundboard(Program& program, SoundboardsWindow& window) {
  if (!selectedBoard(window)) return;
  std::string id, message;
  if (duplicateSoundboard(window.selected.view(), id, &message))
    window.selected = id;
  else
    warnSoundboard(program, message);
  soundboardsChanged(program);
}

std::optional<std::string> deleteSoundboardQuestion(const SoundboardsWindow& window) {
  const Soundboard* board = selectedBoard(window);
  if (!isImported(board)) return std::nullopt;
  std::string first(soundboardAt(0)->name.view());
  return "Delete " + std::string(board->name.view()) + "?\n\nDocuments that use it play with the " + first +
         " soundboard instead.";
}

void deleteSelectedSoundboard(Program& program, SoundboardsWindow& window) {
  if (!isImported(selectedBoard(window))) return;
  std::string message;
  if (!deleteSoundboard(window.selected.view(), &message)) warnSoundboard(program, message);
  soundboardsChanged(program);
}

std::string exportFileName(std::string_view name) {
  std::string safe(name);
  for (char& c : safe)
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
      c = '-';
  return safe;
}

void exportSelectedSoundboard(Program& program, const SoundboardsWindow& window, const std::filesystem::path& path) {
  const Soundboard* board = selectedBoard(window);
  if (!board) return;
  std::string message;
  if (!writeSoundboard(*board, path, &message)) warnSoundboard(program, message);
}

}  // namespace rellisk
