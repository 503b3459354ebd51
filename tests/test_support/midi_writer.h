#pragma once
// A small Standard MIDI File writer (format 1) for tests and the demo generator. Events are added to
// tracks at absolute ticks in any order; bytes() writes each track in tick order (at one tick: meta
// events, then note-offs, then the rest, each in the order added) with delta times, running status and
// an end of track.

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace rellisk {

class MidiWriter {
 public:
  // `division` as the header holds it: ticks per quarter note, or an SMPTE rate with the high bit set.
  explicit MidiWriter(uint16_t division = 480) : division_(division) {}

  // The new track's index; a name, when given, is written as its first event.
  size_t addTrack(std::string_view name = {}) {
    tracks_.emplace_back();
    if (!name.empty()) meta(tracks_.size() - 1, 0, 0x03, std::vector<uint8_t>(name.begin(), name.end()));
    return tracks_.size() - 1;
  }

  void tempo(size_t track, uint32_t tick, uint32_t microsPerQuarter) {
    meta(track, tick, 0x51,
         {uint8_t(microsPerQuarter >> 16), uint8_t(microsPerQuarter >> 8), uint8_t(microsPerQuarter)});
  }
  void keySignature(size_t track, uint32_t tick, int sharps, bool minor) {
    meta(track, tick, 0x59, {uint8_t(int8_t(sharps)), uint8_t(minor ? 1 : 0)});
  }
  // A note-on and, `length` ticks later, its note-off with `releaseVelocity`, or for a negative one a
  // note-on at velocity 0.
  void note(size_t track, uint32_t tick, uint32_t length, int channel, int key, int velocity,
            int releaseVelocity = 64) {
    channelEvent(track, tick, 2, uint8_t(0x90 | channel), uint8_t(key), uint8_t(velocity));
    if (releaseVelocity < 0)
      channelEvent(track, tick + length, 1, uint8_t(0x90 | channel), uint8_t(key), 0);
    else
      channelEvent(track, tick + length, 1, uint8_t(0x80 | channel), uint8_t(key), uint8_t(releaseVelocity));
  }
  void controller(size_t track, uint32_t tick, int channel, int number, int value) {
    channelEvent(track, tick, 2, uint8_t(0xB0 | channel), uint8_t(number), uint8_t(value));
  }

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    put16(out, uint16_t(tracks_.size()));
    put16(out, division_);
    for (std::vector<Event> track : tracks_) {
      std::stable_sort(track.begin(), track.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.rank < b.rank;
      });
      std::vector<uint8_t> body;
      uint32_t tick = 0;
      uint8_t status = 0;
      for (const Event& event : track) {
        putNumber(body, event.tick - tick);
        tick = event.tick;
        bool repeat = event.bytes[0] < 0xF0 && event.bytes[0] == status;
        body.insert(body.end(), event.bytes.begin() + (repeat ? 1 : 0), event.bytes.end());
        if (event.bytes[0] < 0xF0) status = event.bytes[0];
      }
      body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
      out.insert(out.end(), {'M', 'T', 'r', 'k'});
      put32(out, uint32_t(body.size()));
      out.insert(out.end(), body.begin(), body.end());
    }
    return out;
  }

  static void putNumber(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t groups[4];
    int count = 0;
    do {
      groups[count++] = value & 0x7F;
      value >>= 7;
    } while (value && count < 4);
    while (count > 1) out.push_back(uint8_t(groups[--count] | 0x80));
    out.push_back(groups[0]);
  }

 private:
  struct Event {
    uint32_t tick;
    int rank;  // order among events at one tick
    std::vector<uint8_t> bytes;
  };

  void meta(size_t track, uint32_t tick, uint8_t type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes = {0xFF, type};
    putNumber(bytes, uint32_t(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    tracks_[track].push_back({tick, 0, std::move(bytes)});
  }
  void channelEvent(size_t track, uint32_t tick, int rank, uint8_t status, uint8_t data1, uint8_t data2) {
    tracks_[track].push_back({tick, rank, {status, data1, data2}});
  }
  static void put16(std::vector<uint8_t>& out, uint16_t value) { out.insert(out.end(), {uint8_t(value >> 8), uint8_t(value)}); }
  static void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, uint16_t(value >> 16));
    put16(out, uint16_t(value));
  }

  uint16_t division_;
  std::vector<std::vector<Event>> tracks_;
};

}  // namespace rellisk
