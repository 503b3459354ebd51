#include "devices/midi_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <new>

#include "devices/midi_messages.h"
#include "platform/platform.h"

namespace rellisk {

namespace {

constexpr uint32_t kDefaultTempo = 500000;  // microseconds per quarter note: 120 beats a minute
constexpr uint8_t kAllNotesOff = 123;
constexpr const char* kTooLarge = "The MIDI file is larger than 64 MB.";
constexpr const char* kNoMemory = "There is not enough memory to read the MIDI file.";
constexpr const char* kUnreadable = "The MIDI file could not be read.";

struct TempoChange {
  int64_t tick;
  uint32_t microsPerQuarter;
};

// The tick as a fraction of samples: a tick lasts perTick / divisor samples. Tempo files have
// perTick = tempo (µs) × 441 and divisor = ticks per quarter × 10000 (44100 / 10^6 reduced), so that
// every product below stays far inside 64 bits for any song that fits the length limit.
struct TickRate {
  int64_t perTick;
  int64_t divisor;
};

uint32_t bigEndian(const uint8_t* bytes, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

// Ticks per quarter note, or (high bit set) SMPTE frames per second, negated, over ticks per frame.
std::optional<TickRate> tickRate(uint32_t division, uint32_t tempo) {
  if (!(division & 0x8000)) {
    if (division == 0) return std::nullopt;
    return TickRate{int64_t{tempo} * 441, int64_t{division} * 10000};
  }
  int framesPerSecond = -static_cast<int8_t>(division >> 8);
  int64_t ticksPerFrame = division & 0xFF;
  if (ticksPerFrame == 0) return std::nullopt;
  switch (framesPerSecond) {
    case 24:
    case 25:
    case 30:
      return TickRate{kMidiFileSampleRate, framesPerSecond * ticksPerFrame};
    case 29:  // drop-frame: 30000 frames every 1001 seconds
      return TickRate{int64_t{kMidiFileSampleRate} * 1001, 30000 * ticksPerFrame};
    default:
      return std::nullopt;
  }
}

// One pass over the file. The first pass only counts what it would keep, so that the second reserves
// exactly that and a hostile file never grows a vector past its need.
class Parser {
 public:
  Parser(std::span<const uint8_t> bytes, std::vector<MidiFileEvent>* events, std::vector<TempoChange>* tempos,
         std::string& message)
      : bytes_(bytes), events_(events), tempos_(tempos), message_(message) {}

  bool parse() {
    if (bytes_.size() < 8 || !hasType(0, "MThd")) return fail("The file is not a Standard MIDI File.");
    uint32_t headerLength = bigEndian(&bytes_[4], 4);
    if (headerLength < 6) return fail("The file is not a Standard MIDI File.");
    if (headerLength > bytes_.size() - 8) return cutShort();
    uint32_t format = bigEndian(&bytes_[8], 2);
    uint32_t trackCount = bigEndian(&bytes_[10], 2);
    division_ = bigEndian(&bytes_[12], 2);
    if (!tickRate(division_, kDefaultTempo)) return failAt("has an unknown time division", 12);
    if (format > 1) {
      char text[96];
      std::snprintf(text, sizeof text, "The MIDI file is of format %u; only formats 0 and 1 can be played.",
                    static_cast<unsigned>(format));
      return fail(text);
    }
    size_t pos = 8 + size_t{headerLength};
    for (uint32_t track = 0; track < trackCount;) {
      if (bytes_.size() - pos < 8) return cutShort();
      uint32_t length = bigEndian(&bytes_[pos + 4], 4);
      size_t begin = pos + 8;
      if (length > bytes_.size() - begin) return cutShort();
      // Chunks of other types are skipped, as the format asks of readers.
      if (hasType(pos, "MTrk")) {
        if (!readTrack(begin, begin + length)) return false;
        ++track;
      }
      pos = begin + length;
    }
    return true;
  }

  size_t eventCount() const { return eventCount_; }
  size_t tempoCount() const { return tempoCount_; }
  uint32_t division() const { return division_; }

 private:
  bool hasType(size_t pos, const char* type) const { return std::equal(type, type + 4, &bytes_[pos]); }

  bool fail(const char* text) {
    message_ = text;
    return false;
  }
  bool failAt(const char* problem, size_t offset) {
    char text[128];
    std::snprintf(text, sizeof text, "The MIDI file %s at byte %zu.", problem, offset);
    return fail(text);
  }
  bool cutShort() { return failAt("is cut short", bytes_.size()); }

  // A variable-length quantity of at most 4 bytes (28 bits) that ends before `end`.
  bool readNumber(size_t& pos, size_t end, size_t eventStart, uint32_t& value) {
    size_t start = pos;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos >= end) return pastTrack(eventStart);
      uint8_t byte = bytes_[pos++];
      value = value << 7 | (byte & 0x7F);
      if (!(byte & 0x80)) return true;
    }
    return failAt("has a number longer than 4 bytes", start);
  }
  bool pastTrack(size_t eventStart) { return failAt("has an event running past the end of its track", eventStart); }

  bool keep(size_t& count) {
    ++count;
    if (eventCount_ + tempoCount_ > kMaxMidiFileEvents) {
      char text[96];
      std::snprintf(text, sizeof text, "The MIDI file has more than %zu events.", kMaxMidiFileEvents);
      return fail(text);
    }
    return true;
  }
  bool add(const MidiFileEvent& event) {
    if (!keep(eventCount_)) return false;
    if (events_) events_->push_back(event);
    return true;
  }

  static size_t noteSlot(const MidiFileEvent& event) { return size_t{event.channel} * 128 + event.key; }

  // A note that its own track ends at the tick it starts never sounds (its note-off falls in the pluck
  // delay); it is left out, so that note-offs going first at a tick cannot turn it into a held note.
  // Its note-on is marked here and dropped once the file is read.
  bool addNoteOff(MidiFileEvent event) {
    event.kind = MidiFileEventKind::noteOff;
    size_t slot = noteSlot(event);
    if (noteOnTick_[slot] == event.sample) {
      noteOnTick_[slot] = -1;
      if (events_) (*events_)[noteOnIndex_[slot]].velocity = 0;
      return true;
    }
    return add(event);
  }

  bool readTrack(size_t pos, size_t end) {
    noteOnTick_.fill(-1);
    int64_t tick = 0;  // at most 2^28 a delta and one delta per two bytes: no overflow
    uint8_t status = 0;
    while (pos < end) {
      size_t eventStart = pos;
      uint32_t delta;
      if (!readNumber(pos, end, eventStart, delta)) return false;
      tick += delta;
      if (pos >= end) return pastTrack(eventStart);
      uint8_t first = bytes_[pos];
      if (first == 0xFF) {
        if (end - pos < 2) return pastTrack(eventStart);
        uint8_t type = bytes_[pos + 1];
        pos += 2;
        uint32_t length;
        if (!readNumber(pos, end, eventStart, length)) return false;
        if (length > end - pos) return pastTrack(eventStart);
        if (type == 0x2F) return true;  // end of track: whatever follows in the chunk is not part of it
        if (!readMeta(type, &bytes_[pos], length, tick, eventStart)) return false;
        pos += length;
        // Meta and SysEx events leave running status as it was: the format says they cancel it, but
        // some writers rely on it surviving, and a data byte here can mean nothing else.
      } else if (first == 0xF0 || first == 0xF7) {
        ++pos;
        uint32_t length;
        if (!readNumber(pos, end, eventStart, length)) return false;
        if (length > end - pos) return pastTrack(eventStart);
        pos += length;
      } else if (first >= 0xF0) {
        return failAt("has a status byte that does not belong in a file", pos);
      } else {
        if (first & 0x80) {
          status = first;
          ++pos;
        } else if (status == 0) {
          return failAt("has a data byte without a status", pos);
        }
        size_t count = (status & 0xE0) == 0xC0 ? 1 : 2;  // program change and channel pressure take one
        if (end - pos < count) return pastTrack(eventStart);
        for (size_t i = 0; i < count; ++i)
          if (bytes_[pos + i] & 0x80) return failAt("has a status byte where a data byte belongs", pos + i);
        uint8_t data1 = bytes_[pos], data2 = count > 1 ? bytes_[pos + 1] : 0;
        pos += count;
        if (!readChannelEvent(status, data1, data2, tick)) return false;
      }
    }
    return true;  // a track without its end-of-track event ends with its chunk
  }

  bool readMeta(uint8_t type, const uint8_t* data, uint32_t length, int64_t tick, size_t eventStart) {
    if (type == 0x51) {
      uint32_t tempo = length == 3 ? bigEndian(data, 3) : 0;
      if (tempo == 0) return failAt("has a bad tempo", eventStart);
      if (!keep(tempoCount_)) return false;
      if (tempos_) tempos_->push_back({tick, tempo});
    } else if (type == 0x59) {
      // sf: sharps (negative for flats); mi: 0 major, 1 minor.
      int8_t sharps = length == 2 ? static_cast<int8_t>(data[0]) : 0;
      if (length != 2 || sharps < -7 || sharps > 7 || data[1] > 1)
        return failAt("has a bad key signature", eventStart);
      MidiFileEvent event;
      event.sample = tick;
      event.kind = MidiFileEventKind::keySignature;
      event.sharps = sharps;
      event.minor = data[1] == 1;
      return add(event);
    }
    return true;
  }

  bool readChannelEvent(uint8_t status, uint8_t data1, uint8_t data2, int64_t tick) {
    MidiFileEvent event;
    event.sample = tick;
    event.channel = status & 0x0F;
    switch (status & 0xF0) {
      case 0x90:
        event.key = data1;
        if (data2 == 0) return addNoteOff(event);
        event.velocity = data2;
        noteOnTick_[noteSlot(event)] = tick;
        noteOnIndex_[noteSlot(event)] = eventCount_;
        return add(event);
      case 0x80:
        event.key = data1;
        event.releaseVelocity = static_cast<int8_t>(data2);
        return addNoteOff(event);
      case 0xB0:
        if (data1 != kAllNotesOff) return true;
        event.kind = MidiFileEventKind::allNotesOff;
        return add(event);
      default:
        return true;
    }
  }

  std::span<const uint8_t> bytes_;
  std::vector<MidiFileEvent>* events_;
  std::vector<TempoChange>* tempos_;
  std::string& message_;
  uint32_t division_ = 0;
  size_t eventCount_ = 0;
  size_t tempoCount_ = 0;
  // Per channel and key, the tick and event index of the track's latest note-on.
  std::array<int64_t, 16 * 128> noteOnTick_{};
  std::array<size_t, 16 * 128> noteOnIndex_{};
};

// A note-on at velocity 0 is never kept as such (it reads as a note-off): it marks a note left out.
bool isLeftOut(const MidiFileEvent& event) {
  return event.kind == MidiFileEventKind::noteOn && event.velocity == 0;
}

// A point on the time line held exactly: whole samples plus rest / divisor of one.
struct Position {
  int64_t tick = 0;
  int64_t whole = 0;
  int64_t rest = 0;
};

// rest + (tick - at.tick) × perTick, or nothing when that leaves 64 bits, which only a song far past the
// length limit can make.
std::optional<int64_t> elapsed(const Position& at, int64_t tick, const TickRate& rate) {
  int64_t ticks = tick - at.tick;
  if (ticks > (std::numeric_limits<int64_t>::max() - 2 * rate.divisor) / rate.perTick) return std::nullopt;
  return at.rest + ticks * rate.perTick;
}

// Events hold their ticks in `sample` on the way in and their samples on the way out.
bool ticksToSamples(std::vector<MidiFileEvent>& events, std::vector<TempoChange>& tempos, uint32_t division,
                    std::string& message) {
  bool smpte = division & 0x8000;
  std::optional<TickRate> rate = tickRate(division, kDefaultTempo);  // checked with the header
  // At one tick note-offs go first: a key that one track ends where another starts it sounds, whatever
  // the tracks' order.
  auto byTick = [](const MidiFileEvent& a, const MidiFileEvent& b) {
    if (a.sample != b.sample) return a.sample < b.sample;
    return a.kind == MidiFileEventKind::noteOff && b.kind != MidiFileEventKind::noteOff;
  };
  std::stable_sort(events.begin(), events.end(), byTick);
  std::stable_sort(tempos.begin(), tempos.end(), [](const TempoChange& a, const TempoChange& b) {
    return a.tick < b.tick;
  });

  auto tooLong = [&] {
    message = "The MIDI file is longer than 24 hours.";
    return false;
  };
  Position at;
  size_t nextTempo = 0;
  for (MidiFileEvent& event : events) {
    // Tempo changes take effect from their tick on; SMPTE time ignores them.
    while (!smpte && nextTempo < tempos.size() && tempos[nextTempo].tick <= event.sample) {
      const TempoChange& change = tempos[nextTempo++];
      std::optional<int64_t> span = elapsed(at, change.tick, *rate);
      if (!span) return tooLong();
      at = {change.tick, at.whole + *span / rate->divisor, *span % rate->divisor};
      if (at.whole > kMaxMidiFileSamples) return tooLong();
      rate = tickRate(division, change.microsPerQuarter);
    }
    std::optional<int64_t> span = elapsed(at, event.sample, *rate);
    if (!span) return tooLong();
    int64_t sample = at.whole + (*span + rate->divisor / 2) / rate->divisor;
    if (sample > kMaxMidiFileSamples) return tooLong();
    event.sample = sample;
  }
  return true;
}

// The file is one input: its note-off velocities count once it has shown it sends them, as a live
// input's do; until then, and for ever in a file of one or two values, they are -1.
void learnReleaseVelocities(std::vector<MidiFileEvent>& events) {
  MidiSource source;
  for (MidiFileEvent& event : events) {
    if (event.kind != MidiFileEventKind::noteOff || event.releaseVelocity < 0) continue;
    learnReleaseVelocity(source, event.releaseVelocity);
    if (!source.sendsReleaseVelocity) event.releaseVelocity = -1;
  }
}

}  // namespace

std::optional<std::vector<MidiFileEvent>> parseMidiFile(std::span<const uint8_t> bytes, std::string* message) {
  std::string text;
  auto fail = [&]() -> std::optional<std::vector<MidiFileEvent>> {
    if (message) *message = text;
    return std::nullopt;
  };
  if (bytes.size() > kMaxMidiFileBytes) {
    text = kTooLarge;
    return fail();
  }
  try {
    Parser counter(bytes, nullptr, nullptr, text);
    if (!counter.parse()) return fail();
    std::vector<MidiFileEvent> events;
    std::vector<TempoChange> tempos;
    events.reserve(counter.eventCount());
    tempos.reserve(counter.tempoCount());
    Parser(bytes, &events, &tempos, text).parse();  // the same bytes again: it succeeds as the first did
    std::erase_if(events, isLeftOut);
    if (!ticksToSamples(events, tempos, counter.division(), text)) return fail();
    learnReleaseVelocities(events);
    return events;
  } catch (const std::bad_alloc&) {
    text = kNoMemory;
    return fail();
  }
}

std::optional<std::vector<MidiFileEvent>> readMidiFile(const std::filesystem::path& path, std::string* message) {
  auto fail = [&](const char* text) -> std::optional<std::vector<MidiFileEvent>> {
    if (message) *message = text;
    return std::nullopt;
  };
  std::string bytes;
  FileRead read = readFileBytes(path, kMaxMidiFileBytes, bytes);
  if (read == FileRead::kTooLarge) return fail(kTooLarge);
  if (read == FileRead::kNoMemory) return fail(kNoMemory);
  if (read != FileRead::kOk) {
    if (message) *message = fileReadMessage(kUnreadable, read);
    return std::nullopt;
  }
  return parseMidiFile(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), message);
}

}  // namespace rellisk
