// make_demo_midi: writes the demo song, the first eleven bars of J. S. Bach's Prelude in C major
// (BWV 846, The Well-Tempered Clavier, book 1), as a format 1 Standard MIDI File for the renderer.
//
//   make_demo_midi [folder]     (default: data/midi, run from the top of the tree)
//
// Every bar is one broken chord of five notes played twice, a half bar each: the left hand strikes the
// first note and holds it, then the second a sixteenth later and holds it; the right hand plays the
// other three as sixteenths, twice over.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "model/pitch.h"
#include "platform/platform.h"
#include "test_support/midi_writer.h"

namespace {

using namespace rellisk;

constexpr const char* kBars[] = {
    "C4 E4 G4 C5 E5",   "C4 D4 A4 D5 F5", "B3 D4 G4 D5 F5", "C4 E4 G4 C5 E5",
    "C4 E4 A4 E5 A5",   "C4 D4 F#4 A4 D5", "B3 D4 G4 D5 G5", "B3 C4 E4 G4 C5",
    "A3 C4 E4 G4 C5",   "D3 A3 D4 F#4 C5", "G3 B3 D4 G4 B4",
};
constexpr uint16_t kTicksPerQuarter = 480;
constexpr uint32_t kSixteenth = kTicksPerQuarter / 4;
constexpr uint32_t kHalfBar = 8 * kSixteenth;
constexpr uint32_t kTempo = 909091;  // microseconds per quarter note: 66 a minute
constexpr int kChannel = 0;          // both hands play the same keyboard
constexpr int kReleaseVelocity = 64;

std::optional<std::vector<int>> barKeys(const char* names) {
  std::vector<int> keys;
  std::istringstream words(names);
  std::string word;
  while (words >> word) {
    std::optional<NoteName> note = parseNoteName(word);
    if (!note) return std::nullopt;
    keys.push_back(static_cast<int>(noteMidiKey(*note)));
  }
  if (keys.size() != 5) return std::nullopt;
  return keys;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path folder = argc > 1 ? argv[1] : "data/midi";
  MidiWriter song(kTicksPerQuarter);
  size_t conductor = song.addTrack("Prelude in C major, BWV 846");
  song.tempo(conductor, 0, kTempo);
  song.keySignature(conductor, 0, 0, false);
  size_t right = song.addTrack("Right hand");
  size_t left = song.addTrack("Left hand");

  uint32_t tick = 0;
  for (const char* bar : kBars) {
    std::optional<std::vector<int>> keys = barKeys(bar);
    if (!keys) {
      std::fprintf(stderr, "make_demo_midi: bad bar \"%s\"\n", bar);
      return 1;
    }
    for (int half = 0; half < 2; ++half, tick += kHalfBar) {
      song.note(left, tick, kHalfBar, kChannel, (*keys)[0], 72, kReleaseVelocity);
      song.note(left, tick + kSixteenth, kHalfBar - kSixteenth, kChannel, (*keys)[1], 64, kReleaseVelocity);
      for (uint32_t step = 2; step < 8; ++step) {
        int velocity = step == 2 || step == 5 ? 70 : 62;  // lean a little on each figure's first note
        song.note(right, tick + step * kSixteenth, kSixteenth, kChannel, (*keys)[2 + (step - 2) % 3], velocity,
                  kReleaseVelocity);
      }
    }
  }

  std::vector<uint8_t> bytes = song.bytes();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  std::filesystem::path path = folder / "prelude_c_major.mid";
  unsigned long failure =
      replaceFileAtomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (failure != 0) {
    std::fprintf(stderr, "make_demo_midi: %s could not be written (error %lu)\n", path.string().c_str(), failure);
    return 1;
  }
  std::printf("%s: %zu bars, %zu bytes\n", path.string().c_str(), std::size(kBars), bytes.size());
  return 0;
}
