#include "ui/key_changes.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

#include "model/voicing.h"
#include "play/voices.h"
#include "settings/settings.h"
#include "ui/document_change.h"
#include "ui/document_state.h"
#include "ui/program.h"
#include "ui/tool_settings.h"

namespace rellisk {

KeySignature currentKey() {
  Settings settings = currentSettings();
  return {settings.sharps, settings.isMinor};
}

namespace {

// The document with the key signature applied, as one undo step; nothing when no string's choice
// changes or memory runs out.
unsigned applyToDocument(Program& program, int32_t sharps) {
  if (!program.state.document) return 0;
  std::optional<Document> copy = copyDocument(*program.state.document);
  if (!copy) return 0;
  for (Register& reg : copy->registers) applyKeySignature(reg, sharps);
  if (documentsEqual(*copy, *program.state.document)) return 0;
  beginUndoStep(program, 0);
  *program.state.document = std::move(*copy);
  return documentChanged(program, kChangeStructure | kChangeFields);
}

}  // namespace

ClockTime localClockTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  if (localtime_s(&local, &now) != 0) return {};
#else
  if (!localtime_r(&now, &local)) return {};
#endif
  return {local.tm_hour, local.tm_min, local.tm_sec};
}

unsigned changeKey(Program& program, KeyChangeHistory& history, KeySignature key,
                   std::optional<std::u16string_view> source, ClockTime now,
                   const std::optional<std::filesystem::path>& appData) {
  setKeySignature(key.sharps, key.isMinor);
  key = currentKey();  // as the settings clamped it
  saveChangedSettings(program, appData);

  if (history.entries.size() >= kMaxKeyChanges) history.entries.resize(kMaxKeyChanges - 1);
  history.entries.push_front({now, key, std::u16string(source.value_or(kSetHere).substr(0, kKeyChangeSourceLength))});

  if (program.engine) setKeySignature(*program.engine, key.sharps, key.isMinor);
  return applyToDocument(program, key.sharps) | refresh(program, kRefreshSettings);
}

KeyChangesView keyChangesView(const KeyChangeHistory& history, KeySignature current) {
  KeyChangesView view;
  for (int sharps = 7; sharps >= -7; --sharps)
    view.keys.push_back(wideToUtf8(keySignatureName({sharps, current.isMinor})));
  view.selected = 7 - std::clamp(current.sharps, -7, 7);
  view.isMinor = current.isMinor;
  view.strings = "Strings: " + spellingsText(current.sharps);
  for (const KeyChange& change : history.entries) {
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", change.time.hour, change.time.minute, change.time.second);
    view.rows.push_back({time, wideToUtf8(keySignatureName(change.key)), wideToUtf8(change.source)});
  }
  return view;
}

unsigned chooseKeyItem(Program& program, KeyChangeHistory& history, int item,
                       const std::optional<std::filesystem::path>& appData) {
  if (item < 0 || item > 14) return 0;
  return changeKey(program, history, {7 - item, currentKey().isMinor}, std::nullopt, localClockTime(), appData);
}

unsigned chooseKeyMode(Program& program, KeyChangeHistory& history, bool minor,
                       const std::optional<std::filesystem::path>& appData) {
  KeySignature key = currentKey();
  if (key.isMinor == minor) return 0;
  return changeKey(program, history, {key.sharps, minor}, std::nullopt, localClockTime(), appData);
}

}  // namespace rellisk
