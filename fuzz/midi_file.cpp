// Any bytes as a Standard MIDI File: refused with a one-line message, or read into events that the
// instrument can play as they are: in time order from sample 0 to the length limit, within the limit on
// their count, and each in its kind's ranges.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devices/midi_file.h"

namespace {

using namespace rellisk;

bool playable(const MidiFileEvent& e) {
  if (e.sample < 0 || e.sample > kMaxMidiFileSamples || e.channel > 15) return false;
  switch (e.kind) {
    case MidiFileEventKind::noteOn:
      return e.key <= 127 && e.velocity >= 1 && e.velocity <= 127 && e.releaseVelocity == -1;
    case MidiFileEventKind::noteOff:
      return e.key <= 127 && e.velocity == 0 && e.releaseVelocity >= -1;
    case MidiFileEventKind::allNotesOff:
      return e.key == 0 && e.velocity == 0;
    case MidiFileEventKind::keySignature:
      return e.channel == 0 && e.sharps >= -7 && e.sharps <= 7;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string message;
  std::optional<std::vector<MidiFileEvent>> events = parseMidiFile(std::span(data, size), &message);
  if (!events) {
    if (message.empty() || message.find('\n') != std::string::npos || message.back() != '.') std::abort();
    return 0;
  }
  if (!message.empty() || events->size() > kMaxMidiFileEvents) std::abort();
  for (size_t i = 0; i < events->size(); ++i) {
    if (!playable((*events)[i])) std::abort();
    if (i > 0 && (*events)[i].sample < (*events)[i - 1].sample) std::abort();
  }
  return 0;
}
