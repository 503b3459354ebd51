#pragma once
// Standard MIDI Files (formats 0 and 1) read into the events the instrument plays, timed in samples at
// 44100 Hz through the file's tempo map. The offline renderer's input. Any thread; no state.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rellisk {

enum class MidiFileEventKind : uint8_t { noteOn, noteOff, allNotesOff, keySignature };

struct MidiFileEvent {
  int64_t sample = 0;  // from the start of the file, at kMidiFileSampleRate
  MidiFileEventKind kind = MidiFileEventKind::noteOn;
  uint8_t channel = 0;  // 0-15; 0 for key signatures, which belong to no channel
  uint8_t key = 0;      // 0-127, notes only
  uint8_t velocity = 0;  // note-on: 1-127; 0 otherwise
  // Note-off: 0-127 once the file has shown it sends release velocities (learnt as a live input's
  // are), else -1, as for a note-on at velocity 0, which carries none.
  int8_t releaseVelocity = -1;
  int8_t sharps = 0;  // key signature: -7 to 7, flats negative
  bool minor = false;
};

inline constexpr int kMidiFileSampleRate = 44100;
// Limits that keep a hostile file cheap: its size is refused before it is read, and the number of
// events kept (notes, key signatures, All Notes Off and tempo changes together) bounds the memory.
inline constexpr uint64_t kMaxMidiFileBytes = uint64_t(64) << 20;
inline constexpr size_t kMaxMidiFileEvents = 10'000'000;
inline constexpr int64_t kMaxMidiFileSamples = int64_t(24) * 3600 * kMidiFileSampleRate;

// The file's events sorted by time. A note that its own track ends at the tick it starts is left out (it
// could never sound). At the same tick note-offs come first; otherwise events at one tick
// keep their track order, then their order in the track; events whose ticks differ but round to the same sample keep the order of their ticks (so a
// note-off just before a note-on of the same key stays before it). Ticks become samples exactly (integer
// arithmetic over the tempo map, tempo changes of any track applying to all), each event rounded to the
// nearest sample. Nothing, with a one-line message naming the problem and its byte offset where there is
// one, when the bytes are not a playable file.
std::optional<std::vector<MidiFileEvent>> parseMidiFile(std::span<const uint8_t> bytes, std::string* message);
// The same from a file; a file over kMaxMidiFileBytes is refused without reading it.
std::optional<std::vector<MidiFileEvent>> readMidiFile(const std::filesystem::path& path, std::string* message);

}  // namespace rellisk
