// Any bytes as a MIDI stream from two inputs: every call the messages make has a key and velocity of
// 0 to 127 (or −1 for an unknown release velocity), a channel of 0 to 15, a key signature of −7 to 7
// sharps and the input's own name; an input is listed as sending release velocity exactly when it
// has sent more than two distinct note-off velocities, and is listed once.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "devices/midi_messages.h"

namespace {

using namespace rellisk;

struct Stream {
  MidiCallbacks callbacks;
  MidiShared* shared;
  MidiSource* source;
  int inputsChanged = 0;
};

void checkName(const char16_t* input) {
  std::u16string_view name(input);
  if (name != u"A" && name != u"B") std::abort();
}

void checkNote(void*, int key, int velocity, int channel, const char16_t* input) {
  if (key < 0 || key > 127 || velocity < 0 || velocity > 127 || channel < 0 || channel > 15) std::abort();
  checkName(input);
}

void checkNoteOn(void* context, int key, int velocity, int channel, const char16_t* input) {
  if (velocity == 0) std::abort();
  checkNote(context, key, velocity, channel, input);
}

void checkNoteOff(void* context, int key, int velocity, int channel, const char16_t* input) {
  checkNote(context, key, velocity == -1 ? 0 : velocity, channel, input);
}

void checkKey(void*, int sharps, bool, const char16_t* input) {
  if (sharps < -7 || sharps > 7) std::abort();
  checkName(input);
}

void shortMessage(void* context, uint32_t message) {
  auto* s = static_cast<Stream*>(context);
  handleShortMessage(s->callbacks, *s->shared, *s->source, message);
}

void sysEx(void* context, const uint8_t* bytes, uint32_t length) {
  if (length == 0 || length > kMidiSysExBufferSize) std::abort();
  auto* s = static_cast<Stream*>(context);
  handleSysEx(s->callbacks, *s->source, bytes, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MidiShared shared;
  MidiSource sources[2];
  sources[0].name.set(u"A");
  sources[1].name.set(u"B");
  MidiByteParser parsers[2];
  Stream streams[2];
  for (int i = 0; i < 2; ++i) {
    streams[i].callbacks = {&streams[i], checkNoteOn, checkNoteOff, nullptr, checkKey,
                            [](void* context) { ++static_cast<Stream*>(context)->inputsChanged; }};
    streams[i].shared = &shared;
    streams[i].source = &sources[i];
  }
  // The first byte of each chunk picks the input; the next says how many bytes follow.
  size_t at = 0;
  while (at + 2 <= size) {
    int input = data[at] & 1;
    size_t length = std::min<size_t>(data[at + 1], size - at - 2);
    parseMidiBytes(parsers[input], data + at + 2, length, {&streams[input], shortMessage, sysEx});
    at += 2 + length;
  }
  for (int i = 0; i < 2; ++i) {
    const MidiSource& source = sources[i];
    int seen = 0;
    for (bool flag : source.seenReleaseVelocity) seen += flag;
    if (seen != source.seenCount || source.sendsReleaseVelocity != (seen > 2) ||
        inReleaseList(shared, source.name.view()) != source.sendsReleaseVelocity ||
        streams[i].inputsChanged != (source.sendsReleaseVelocity ? 1 : 0))
      std::abort();
  }
  if (shared.releaseCount > 2) std::abort();
  return 0;
}
