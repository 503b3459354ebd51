#pragma once
// The kinds of change, as bit sets. An editor reports a DocumentChange to the shell after changing
// the document: playback pushes the settings to the engine; sound re-renders what changed; structure
// re-renders and rebuilds the lists (the keys strings answer to, names); fields refresh the inspector
// and the case view. The shell answers with RefreshKinds: what the windows must redo, each window
// taking the kinds it shows, plus a few bits that say what was done to the engine. A new kind takes
// the next free bit here and nowhere else.

#include <cstdint>

namespace rellisk {

enum DocumentChange : unsigned {
  kChangePlayback = 1,
  kChangeSound = 2,
  kChangeStructure = 4,
  kChangeFields = 8,
  kChangeAll = 15,
};

using RefreshKinds = std::uint32_t;

inline constexpr RefreshKinds kRefreshTitle = 1u << 0;
inline constexpr RefreshKinds kRefreshLists = 1u << 1;    // register and string lists
inline constexpr RefreshKinds kRefreshButtons = 1u << 2;  // enabled states of the lists' "+" and "−"
inline constexpr RefreshKinds kRefreshInspector = 1u << 3;
inline constexpr RefreshKinds kRefreshCaseView = 1u << 4;
inline constexpr RefreshKinds kRefreshWaveform = 1u << 5;
inline constexpr RefreshKinds kRefreshStatus = 1u << 6;
inline constexpr RefreshKinds kRefreshKeyboard = 1u << 7;
inline constexpr RefreshKinds kRefreshToolbar = 1u << 8;  // check boxes, the Record button, the device list
inline constexpr RefreshKinds kRefreshLayout = 1u << 9;
// What was done, for the window side to follow.
inline constexpr RefreshKinds kRenderRequested = 1u << 10;  // the instrument went to the render service
inline constexpr RefreshKinds kPlaybackPushed = 1u << 11;   // the playback settings went to the engine
inline constexpr RefreshKinds kPreviewStarted = 1u << 12;   // the preview plays: the play cursor's timer starts
inline constexpr RefreshKinds kRefreshSettings = 1u << 13;     // the settings changed: the tool windows show them
inline constexpr RefreshKinds kRefreshSoundboards = 1u << 14;  // the soundboard library changed
inline constexpr RefreshKinds kRefreshMidiInputs = 1u << 15;   // MIDI inputs came or went
// Everything a newly opened document needs: every window redone, its instrument rendered and its
// playback pushed.
inline constexpr RefreshKinds kRefreshAll = kRefreshTitle | kRefreshLists | kRefreshButtons | kRefreshInspector |
                                            kRefreshCaseView | kRefreshWaveform | kRefreshStatus | kRefreshKeyboard |
                                            kRefreshToolbar | kRefreshLayout | kRenderRequested | kPlaybackPushed |
                                            kRefreshSettings | kRefreshSoundboards | kRefreshMidiInputs;

}  // namespace rellisk
