#pragma once
// Key changes: `changeKey`, the one operation behind every change of the key signature (from the
// Key Changes window or a MIDI input), the history of the newest 100, and what the Key Changes
// window shows and does.
//
// Threads: window thread only. A MIDI key signature reaches the engine on the MIDI thread first and
// this operation once its posted message arrives.

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/pitch.h"
#include "platform/platform.h"

namespace rellisk {

struct Program;

inline constexpr size_t kMaxKeyChanges = 100;
inline constexpr size_t kKeyChangeSourceLength = 63;  // UTF-16 units
inline constexpr std::u16string_view kSetHere = u"Set here";

struct ClockTime {
  int hour = 0, minute = 0, second = 0;
};
// The local time of day now.
ClockTime localClockTime();

struct KeyChange {
  ClockTime time;
  KeySignature key;
  std::u16string source;  // the MIDI input's name, or "Set here"
};

// Newest first, kept for the running program only.
struct KeyChangeHistory {
  std::deque<KeyChange> entries;
};

// The key signature the settings hold now.
KeySignature currentKey();

// Stores the key signature in the settings and saves them (a failure is told), records it in the
// history (source none: "Set here"), hands it to the engine, and applies it to the open document's
// registers; when that changes the document it is one undo step and a structure change. The tool
// windows are refreshed for the settings. Returns the refresh bits given to the host.
unsigned changeKey(Program& program, KeyChangeHistory& history, KeySignature key,
                   std::optional<std::u16string_view> source, ClockTime now = localClockTime(),
                   const std::optional<std::filesystem::path>& appData = appDataFolder());

// What the Key Changes window shows (UTF-8).
struct KeyChangeRow {
  std::string time;  // "%02d:%02d:%02d"
  std::string key;
  std::string source;
};
struct KeyChangesView {
  std::vector<std::string> keys;  // 7 sharps down to 7 flats, named in the current mode
  int selected = 7;               // 7 - sharps
  bool isMinor = false;
  std::string strings;            // "Strings: " and the preferred spellings
  std::vector<KeyChangeRow> rows;  // newest first
};
KeyChangesView keyChangesView(const KeyChangeHistory& history, KeySignature current);

// The window's actions: choosing item `item` of the key list (7 - sharps), or a mode button. The
// mode button changes nothing when it is the current mode.
unsigned chooseKeyItem(Program& program, KeyChangeHistory& history, int item,
                       const std::optional<std::filesystem::path>& appData = appDataFolder());
unsigned chooseKeyMode(Program& program, KeyChangeHistory& history, bool minor,
                       const std::optional<std::filesystem::path>& appData = appDataFolder());

}  // namespace rellisk
