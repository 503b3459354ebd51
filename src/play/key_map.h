#pragma once
// The render side's hand-off to the voices: for each keyboard and key, the strings that may speak there
// with their samples and everything a voice needs to play them. A key map is built whole, installed
// under the exclusive engine lock and never changed afterwards; the old one is dropped after the lock.

#include <cstdint>
#include <vector>

#include "model/document.h"
#include "platform/shared.h"
#include "play/resonance.h"
#include "synth/render_set.h"
#include "synth/samples.h"

namespace rellisk {

inline constexpr int kKeys = 128;

struct KeyMapEntry {
  InstrumentString string;
  SamplesBlob* samples = nullptr;  // the note, from the pluck
  double gain = 1;                 // 10^(register volume / 20)
  Uuid registerId;
  double damping = 0;   // dB/s
  double delayMin = 0;  // ms
  double delayMax = 0;  // ms
  RampSettings ramp;
  double duration = 0;  // s
  SoundboardBlob* soundboard = nullptr;
  ResonatorSet* resonators = nullptr;
  bool sounding = false;
  uint32_t pitchMask = 0;  // the spelling bit of the string's name, 0 when it has none
};
// Whoever copies an entry adds a reference to each of its three blobs; whoever discards it drops them.
// Any thread for retainEntry; releaseEntry frees and is not for the audio thread.
void retainEntry(const KeyMapEntry& entry) noexcept;
void releaseEntry(KeyMapEntry& entry) noexcept;

// A register of the request: for each key, the spelling bits of its strings on that key.
struct RegisterKeys {
  Uuid id;
  uint32_t masks[kKeys] = {};
};

struct KeyMap {
  std::vector<KeyMapEntry> keys[kKeyboards][kKeys];  // register order, then string order
  std::vector<RegisterKeys> registers;
  KeyMap() = default;
  KeyMap(const KeyMap&) = delete;
  KeyMap& operator=(const KeyMap&) = delete;
  ~KeyMap();  // drops every entry's references
};

// A copy with its own references, or null when memory is short.
KeyMap* copyKeyMap(const KeyMap& map);

// Where a register's strings on a key carry a spelling that the key signature prefers, an entry sounds
// exactly when its own spelling is one of them; elsewhere its flag stays.
void applyKeyChangeRule(KeyMap& map, uint32_t signatureMask);

struct Synth;
// Builds and installs the key map for the request from the engine's string cache, then frees retired
// voices. Render thread. Keeps the old map when memory is short.
void publishKeyMap(Synth& engine, const RenderRequest& request);

}  // namespace rellisk
