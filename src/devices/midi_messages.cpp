#include "devices/midi_messages.h"

#include <algorithm>
#include <mutex>

namespace rellisk {
namespace {

constexpr uint8_t kSysExStart = 0xF0;
constexpr uint8_t kSysExEnd = 0xF7;
constexpr uint8_t kNonCommercialId = 0x7D;
constexpr uint8_t kKeySignatureMessage = 0x01;
// More than this many distinct note-off velocities mark an input as sending release velocity: a
// keyboard without it sends one fixed value, some two (0 and 64).
constexpr int kDistinctReleaseVelocities = 2;

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }

// Data bytes a channel message takes: program change and channel pressure take one.
int dataBytesOf(uint8_t status) {
  uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

void learnReleaseVelocity(const MidiCallbacks& callbacks, MidiShared& shared, MidiSource& source, int velocity) {
  if (!learnReleaseVelocity(source, velocity)) return;
  {
    std::unique_lock lock(shared.lock);
    // Two inputs of one name learn separately; the name is listed once.
    if (shared.releaseCount < kMaxMidiInputs && !inReleaseList(shared, source.name.view()))
      shared.releaseNames[shared.releaseCount++] = source.name;
  }
  if (callbacks.inputsChanged) callbacks.inputsChanged(callbacks.context);
}

}  // namespace

bool learnReleaseVelocity(MidiSource& source, int velocity) noexcept {
  if (source.sendsReleaseVelocity) return false;
  if (!source.seenReleaseVelocity[velocity & 0x7F]) {
    source.seenReleaseVelocity[velocity & 0x7F] = true;
    ++source.seenCount;
  }
  source.sendsReleaseVelocity = source.seenCount > kDistinctReleaseVelocities;
  return source.sendsReleaseVelocity;
}

std::u16string_view MidiName::view() const {
  return std::u16string_view(units, std::find(units, units + kMidiNameSize - 1, u'\0') - units);
}

void MidiName::set(std::u16string_view name) {
  size_t n = std::min(name.size(), kMidiNameSize - 1);
  n = std::find(name.begin(), name.begin() + n, u'\0') - name.begin();
  if (n > 0 && n < name.size() && isHighSurrogate(name[n - 1])) --n;
  std::fill(std::copy(name.begin(), name.begin() + n, units), units + kMidiNameSize, u'\0');
}

bool inReleaseList(const MidiShared& shared, std::u16string_view name) noexcept {
  for (int i = 0; i < shared.releaseCount; ++i)
    if (shared.releaseNames[i].view() == name) return true;
  return false;
}

void handleShortMessage(const MidiCallbacks& callbacks, MidiShared& shared, MidiSource& source,
                        uint32_t message) noexcept {
  uint8_t status = message & 0xFF;
  int channel = status & 0x0F;
  int key = (message >> 8) & 0x7F;
  int velocity = (message >> 16) & 0x7F;
  const char16_t* name = source.name.units;
  switch (status & 0xF0) {
    case 0x90:
      if (velocity > 0) {
        if (callbacks.noteOn) callbacks.noteOn(callbacks.context, key, velocity, channel, name);
      } else if (callbacks.noteOff) {
        callbacks.noteOff(callbacks.context, key, -1, channel, name);
      }
      break;
    case 0xB0:
      // There is no sustain pedal: every other controller is ignored.
      if (key == kAllNotesOffController && callbacks.allNotesOff) callbacks.allNotesOff(callbacks.context);
      break;
    case 0x80:
      if (!source.sendsReleaseVelocity) learnReleaseVelocity(callbacks, shared, source, velocity);
      if (callbacks.noteOff)
        callbacks.noteOff(callbacks.context, key, source.sendsReleaseVelocity ? velocity : -1, channel, name);
      break;
    default:
      break;
  }
}

bool readKeySignature(const uint8_t* bytes, uint32_t length, int* sharps, bool* minor) noexcept {
  if (length < 6 || bytes[0] != kSysExStart || bytes[1] != kNonCommercialId || bytes[2] != kKeySignatureMessage ||
      bytes[5] != kSysExEnd)
    return false;
  // Beyond seven sharps or flats there is no key signature to set; a status byte is no data.
  if (bytes[3] > 14 || bytes[4] > 0x7F) return false;
  *sharps = bytes[3] - 7;
  *minor = bytes[4] != 0;
  return true;
}

void handleSysEx(const MidiCallbacks& callbacks, const MidiSource& source, const uint8_t* bytes,
                 uint32_t length) noexcept {
  int sharps = 0;
  bool minor = false;
  if (callbacks.keySignature && readKeySignature(bytes, length, &sharps, &minor))
    callbacks.keySignature(callbacks.context, sharps, minor, source.name.units);
}

void parseMidiBytes(MidiByteParser& parser, const uint8_t* bytes, size_t count, const MidiParseSink& sink) noexcept {
  auto flushSysEx = [&] {
    if (sink.sysEx) sink.sysEx(sink.context, parser.sysEx, parser.sysExLength);
    parser.sysExLength = 0;
  };
  for (size_t i = 0; i < count; ++i) {
    uint8_t byte = bytes[i];
    if (byte >= 0xF8) continue;  // real time: touches neither the running status nor a SysEx
    if (byte < 0x80) {
      if (parser.inSysEx) {
        if (parser.sysExLength == kMidiSysExBufferSize) flushSysEx();  // a full piece goes on its own
        parser.sysEx[parser.sysExLength++] = byte;
      } else if (parser.status) {
        parser.data[parser.have++] = byte;
        if (parser.have == dataBytesOf(parser.status)) {
          if (sink.shortMessage)
            sink.shortMessage(sink.context, parser.status | uint32_t(parser.data[0]) << 8 |
                                                (parser.have == 2 ? uint32_t(parser.data[1]) << 16 : 0));
          parser.have = 0;
        }
      }
      continue;
    }
    if (byte == kSysExEnd) {
      if (parser.inSysEx) {
        if (parser.sysExLength == kMidiSysExBufferSize) flushSysEx();
        parser.sysEx[parser.sysExLength++] = byte;
        flushSysEx();
        parser.inSysEx = false;
      }
      continue;
    }
    // Any other status ends a SysEx still open, which is dropped as cut short.
    parser.inSysEx = false;
    parser.sysExLength = 0;
    parser.have = 0;
    parser.status = 0;
    if (byte == kSysExStart) {
      parser.inSysEx = true;
      parser.sysEx[parser.sysExLength++] = byte;
    } else if (byte < 0xF0) {
      parser.status = byte;
    }
    // System common messages (F1 to F6) cancel the running status; their data is ignored.
  }
}

}  // namespace rellisk
