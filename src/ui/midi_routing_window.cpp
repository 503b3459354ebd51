#include "ui/midi_routing_window.h"

#include <algorithm>

#include "devices/midi_input.h"
#include "model/text.h"
#include "ui/program.h"
#include "ui/tool_settings.h"

namespace rellisk {

namespace {

constexpr const char* kNone = "\u2013";       // en dash
constexpr const char* kFollows = "\u00B7";    // middle dot after the master's text
constexpr const char* kSendsRelease = "\u2713";

std::string keyboardText(int keyboard) { return keyboard == 0 ? kNone : std::to_string(keyboard); }

std::u16string_view sourceOf(const InputRouting& routing) {
  return std::u16string_view(routing.source, std::char_traits<char16_t>::length(routing.source));
}

int channelOf(int column) { return column - kRoutingFirstChannel; }

}  // namespace

std::vector<RoutingRow> routingRows(const std::vector<ConnectedInput>& connected,
                                    const std::vector<std::u16string>& releaseSenders, const Settings& settings) {
  std::vector<RoutingRow> rows;
  auto sendsRelease = [&](std::u16string_view name) {
    return std::find(releaseSenders.begin(), releaseSenders.end(), name) != releaseSenders.end();
  };
  auto listed = [&](std::u16string_view name) {
    return std::any_of(rows.begin(), rows.end(), [&](const RoutingRow& row) { return row.name == name; });
  };
  for (const ConnectedInput& input : connected) {
    if (rows.size() == kMaxRoutingRows) break;
    if (!listed(input.name)) rows.push_back({input.name, true, input.sendsReleaseVelocity || sendsRelease(input.name)});
  }
  for (int i = 0; i < settings.routingCount && rows.size() < kMaxRoutingRows; ++i) {
    std::u16string_view source = sourceOf(settings.routing[i]);
    if (!listed(source)) rows.push_back({std::u16string(source), false, sendsRelease(source)});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const RoutingRow& a, const RoutingRow& b) {
    return beforeIgnoringCase<char16_t>(a.name, b.name);
  });
  return rows;
}

std::vector<RoutingRow> routingRows(const MidiInput* input, const Settings& settings) {
  MidiName names[kMaxMidiInputs];
  bool sends[kMaxMidiInputs] = {};
  int count = openMidiInputs(input, names, sends, kMaxMidiInputs);
  std::vector<ConnectedInput> connected;
  for (int i = 0; i < count; ++i) connected.push_back({std::u16string(names[i].view()), sends[i]});
  std::vector<std::u16string> releaseSenders;
  for (int i = 0; i < settings.routingCount; ++i)
    if (sendsReleaseVelocity(input, sourceOf(settings.routing[i])))
      releaseSenders.emplace_back(sourceOf(settings.routing[i]));
  return routingRows(connected, releaseSenders, settings);
}

std::string routingCellText(const RoutingRow& row, int column) {
  if (column == kRoutingInput) return wideToUtf8(row.name);
  if (column == kRoutingRelease) return row.sendsReleaseVelocity ? kSendsRelease : kNone;
  std::string master = keyboardText(masterKeyboard(row.name));
  if (column == kRoutingMaster) return master;
  if (column < kRoutingFirstChannel || column >= kRoutingColumns) return {};
  int setting = channelSetting(row.name, channelOf(column));
  return setting < 0 ? master + kFollows : keyboardText(setting);
}

std::optional<std::vector<RoutingMenuItem>> routingCellMenu(const RoutingRow& row, int column) {
  if (column < kRoutingMaster || column >= kRoutingColumns) return std::nullopt;
  int master = masterKeyboard(row.name);
  int current = column == kRoutingMaster ? master : channelSetting(row.name, channelOf(column));
  std::vector<RoutingMenuItem> items;
  if (column != kRoutingMaster) {
    items.push_back({"Master (" + keyboardText(master) + ")", -1, current == -1});
    items.push_back({"", 0, false});
  }
  items.push_back({"None", 0, current == 0});
  for (int keyboard = 1; keyboard <= 3; ++keyboard)
    items.push_back({"Keyboard " + std::to_string(keyboard), keyboard, current == keyboard});
  return items;
}

void chooseRouting(Program& program, const RoutingRow& row, int column, int value,
                   const std::optional<std::filesystem::path>& appData) {
  if (column == kRoutingMaster)
    setMasterKeyboard(row.name, value);
  else if (column >= kRoutingFirstChannel && column < kRoutingColumns)
    setChannelKeyboard(row.name, channelOf(column), value);
  else
    return;
  saveChangedSettings(program, appData);
  refresh(program, kRefreshSettings);
}

}  // namespace rellisk
