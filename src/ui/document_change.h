#pragma once
// The kinds of change an editor reports to the shell after changing the document: a bit set that
// tells it what to redo. Playback pushes the settings to the engine; sound re-renders what changed;
// structure re-renders and rebuilds the lists (the keys strings answer to, names); fields refresh the
// inspector and the case view.

namespace rellisk {

enum DocumentChange : unsigned {
  kChangePlayback = 1,
  kChangeSound = 2,
  kChangeStructure = 4,
  kChangeFields = 8,
  kChangeAll = 15,
};

}  // namespace rellisk
