#pragma once
// The MIDI Routing window apart from its list: one row per MIDI input (connected now or remembered in
// the settings), the texts of its cells, the menu a cell opens and what choosing an item does to the
// settings' routing.
//
// Threads: window thread only (the MIDI input's lists are read under its own lock).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "settings/settings.h"

namespace rellisk {

struct Program;
struct MidiInput;

inline constexpr int kMaxRoutingRows = 64;
// Columns: "Input", "Release", "Master", then channels 1 to 16.
enum RoutingColumn : int { kRoutingInput = 0, kRoutingRelease = 1, kRoutingMaster = 2, kRoutingFirstChannel = 3 };
inline constexpr int kRoutingColumns = kRoutingFirstChannel + kMidiChannels;

struct ConnectedInput {
  std::u16string name;
  bool sendsReleaseVelocity = false;
};

struct RoutingRow {
  std::u16string name;
  bool connected = false;         // drawn in grey when not
  bool sendsReleaseVelocity = false;
};

// The connected inputs, then the routing's remembered sources that are not among them, at most 64
// in all, sorted by name with letter case ignored. `releaseSenders` names the inputs known to send
// release velocity (also those unplugged since).
std::vector<RoutingRow> routingRows(const std::vector<ConnectedInput>& connected,
                                    const std::vector<std::u16string>& releaseSenders, const Settings& settings);
// The same from the running MIDI input (none: only the remembered inputs).
std::vector<RoutingRow> routingRows(const MidiInput* input, const Settings& settings);

// A cell's text as the list shows it (UTF-8).
std::string routingCellText(const RoutingRow& row, int column);

// The menu a cell opens; none for the Input and Release columns. Each item's value is what choosing
// it sets: -1 follows the master, 0 none, 1 to 3 a keyboard.
struct RoutingMenuItem {
  std::string text;  // empty: a separator
  int value = 0;
  bool checked = false;
};
std::optional<std::vector<RoutingMenuItem>> routingCellMenu(const RoutingRow& row, int column);

// Choosing a menu item: sets the master or the channel (creating the input's entry), saves the
// settings (a failure is told) and refreshes the windows that show the settings, this one's rows
// among them.
void chooseRouting(Program& program, const RoutingRow& row, int column, int value,
                   const std::optional<std::filesystem::path>& appData = appDataFolder());

}  // namespace rellisk
