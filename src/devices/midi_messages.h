#pragma once
// What MIDI messages do: short messages to note and All Notes Off calls, with release velocities
// learnt per input; the program's key-signature system-exclusive message; and a byte-stream parser
// (running status, system-exclusive data in buffer-sized pieces) for services and tests that deliver
// raw bytes. Nothing here allocates, blocks or keeps more than fixed-size state, so a hostile stream
// costs only the messages it makes.
//
// Threads: the MIDI thread, apart from the shared lists (read by the window thread under the lock).

#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <string_view>

namespace rellisk {

inline constexpr int kMaxMidiInputs = 32;
inline constexpr size_t kMidiNameSize = 32;        // 31 UTF-16 units and the terminating zero
inline constexpr size_t kMidiDeviceListSize = 1024;
inline constexpr int kMidiSysExBuffers = 4;
inline constexpr uint32_t kMidiSysExBufferSize = 256;
inline constexpr int kAllNotesOffController = 123;

// Keys and velocities 0 to 127, channels 0 to 15. Names are the input's zero-terminated UTF-16 name.
// Any of the functions may be null.
struct MidiCallbacks {
  void* context = nullptr;
  void (*noteOn)(void* context, int key, int velocity, int channel, const char16_t* input) = nullptr;
  // The release velocity, or −1 when the input is not known to send one.
  void (*noteOff)(void* context, int key, int releaseVelocity, int channel, const char16_t* input) = nullptr;
  void (*allNotesOff)(void* context) = nullptr;
  void (*keySignature)(void* context, int sharps, bool minor, const char16_t* input) = nullptr;
  void (*inputsChanged)(void* context) = nullptr;
};

struct MidiName {
  char16_t units[kMidiNameSize] = {};
  std::u16string_view view() const;
  void set(std::u16string_view name);  // cut to 31 units, never inside a surrogate pair
};

// The lists the window thread reads, written by the MIDI thread under the exclusive lock.
struct MidiShared {
  mutable std::shared_mutex lock;
  char16_t deviceList[kMidiDeviceListSize] = {};  // every port the system lists, joined by ", "
  MidiName openNames[kMaxMidiInputs];
  int openCount = 0;
  MidiName releaseNames[kMaxMidiInputs];  // inputs known to send release velocity, for the process's life
  int releaseCount = 0;
};

// One input as the messages see it.
struct MidiSource {
  MidiName name;
  bool sendsReleaseVelocity = false;
  bool seenReleaseVelocity[128] = {};
  int seenCount = 0;
};

// Notes a note-off velocity of a source not yet known to send release velocity; true when this one
// makes it known (more than two distinct values seen). Live inputs and MIDI files learn alike.
bool learnReleaseVelocity(MidiSource& source, int velocity) noexcept;

// Whether `name` is in the release-velocity list; the caller holds the lock (either way).
bool inReleaseList(const MidiShared& shared, std::u16string_view name) noexcept;

// One packed short message (status | data 1 << 8 | data 2 << 16) from `source`.
void handleShortMessage(const MidiCallbacks& callbacks, MidiShared& shared, MidiSource& source,
                        uint32_t message) noexcept;
// One returned system-exclusive buffer from `source`.
void handleSysEx(const MidiCallbacks& callbacks, const MidiSource& source, const uint8_t* bytes,
                 uint32_t length) noexcept;
// F0 7D 01 s m F7: sharps s − 7 from −7 to 7, minor when m is not 0. False for anything else.
bool readKeySignature(const uint8_t* bytes, uint32_t length, int* sharps, bool* minor) noexcept;

// Where the byte parser puts what it finds.
struct MidiParseSink {
  void* context = nullptr;
  void (*shortMessage)(void* context, uint32_t message) = nullptr;
  // A complete message or a full 256-byte piece of a longer one.
  void (*sysEx)(void* context, const uint8_t* bytes, uint32_t length) = nullptr;
};

struct MidiByteParser {
  uint8_t status = 0;  // the running status; 0 when data bytes have none to go with
  uint8_t data[2] = {};
  int have = 0;
  bool inSysEx = false;
  uint8_t sysEx[kMidiSysExBufferSize] = {};
  uint32_t sysExLength = 0;
};

// Channel messages with running status; real-time bytes anywhere are skipped; a system-exclusive
// message cut short by a status byte is dropped; data bytes without a status are ignored.
void parseMidiBytes(MidiByteParser& parser, const uint8_t* bytes, size_t count, const MidiParseSink& sink) noexcept;

}  // namespace rellisk
