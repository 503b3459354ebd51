#include "devices/midi_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_support/midi_writer.h"
#include "test_support/temp_folder.h"

namespace rellisk {
namespace {

using Bytes = std::vector<uint8_t>;
using Kind = MidiFileEventKind;

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes chunk(const char* type, const Bytes& body, uint32_t length) {
  Bytes out(type, type + 4);
  out.insert(out.end(), {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}
Bytes chunk(const char* type, const Bytes& body) { return chunk(type, body, uint32_t(body.size())); }

Bytes header(uint16_t format, uint16_t tracks, uint16_t division) {
  return chunk("MThd", {0, uint8_t(format), uint8_t(tracks >> 8), uint8_t(tracks), uint8_t(division >> 8),
                        uint8_t(division)});
}

// A file of one track chunk holding `body` (its first byte lies at offset 22).
Bytes oneTrack(const Bytes& body, uint16_t division = 96) {
  return concat({header(0, 1, division), chunk("MTrk", body)});
}

// Events compared as text, so that a failure shows the whole list.
std::string describe(const MidiFileEvent& e) {
  static const char* const kNames[] = {"on", "off", "allNotesOff", "keySignature"};
  char text[96];
  std::snprintf(text, sizeof text, "%lld %s ch%d key%d vel%d rel%d sharps%d%s", static_cast<long long>(e.sample),
                kNames[static_cast<int>(e.kind)], e.channel, e.key, e.velocity, e.releaseVelocity, e.sharps,
                e.minor ? " minor" : "");
  return text;
}
std::vector<std::string> describe(const std::vector<MidiFileEvent>& events) {
  std::vector<std::string> out;
  for (const MidiFileEvent& e : events) out.push_back(describe(e));
  return out;
}

MidiFileEvent on(int64_t sample, int channel, int key, int velocity) {
  return {sample, Kind::noteOn, uint8_t(channel), uint8_t(key), uint8_t(velocity), -1, 0, false};
}
MidiFileEvent off(int64_t sample, int channel, int key, int releaseVelocity = -1) {
  return {sample, Kind::noteOff, uint8_t(channel), uint8_t(key), 0, int8_t(releaseVelocity), 0, false};
}
MidiFileEvent allOff(int64_t sample, int channel) { return {sample, Kind::allNotesOff, uint8_t(channel), 0, 0, -1, 0, false}; }
MidiFileEvent keySignature(int64_t sample, int sharps, bool minor) {
  return {sample, Kind::keySignature, 0, 0, 0, -1, int8_t(sharps), minor};
}

Bytes formatOneWithTempoTracks() {
  // Tempo changes in the first and in the last track steer the notes of the middle one.
  MidiWriter writer(480);
  size_t tempos = writer.addTrack("tempo");
  writer.tempo(tempos, 0, 250000);  // a quarter in 0.25 s
  size_t notes = writer.addTrack();
  for (uint32_t quarter = 0; quarter < 4; ++quarter) writer.note(notes, quarter * 480, 480, 2, 60 + quarter, 90, 30);
  size_t late = writer.addTrack();
  writer.tempo(late, 960, 1000000);  // from the third quarter on, a quarter in 1 s
  return writer.bytes();
}

Bytes equalTimesInTwoTracks() {
  // At 1000 µs a quarter over 480 ticks, ticks 10 and 11 both round to sample 1.
  MidiWriter writer(480);
  size_t first = writer.addTrack();
  writer.tempo(first, 0, 1000);
  writer.note(first, 0, 11, 0, 60, 100, -1);
  size_t second = writer.addTrack();
  writer.note(second, 0, 10, 0, 62, 101, -1);
  return writer.bytes();
}

// Key 60 ends in one track at the quarter where the other track starts it again; `endingFirst` puts
// the ending track first.
Bytes keyHandedOverBetweenTracks(bool endingFirst) {
  MidiWriter writer(96);
  size_t first = writer.addTrack(), second = writer.addTrack();
  writer.note(endingFirst ? first : second, 0, 96, 0, 60, 90, 20);
  writer.note(endingFirst ? second : first, 96, 96, 0, 60, 91, 20);
  return writer.bytes();
}

// Note-offs of four release velocities, one of them a note-on at velocity 0.
Bytes releaseVelocitiesLearnt() {
  MidiWriter writer(96);
  size_t track = writer.addTrack();
  const int releases[] = {10, 20, -1, 20, 30, 10};
  for (uint32_t i = 0; i < std::size(releases); ++i) writer.note(track, 96 * i, 48, 0, 60, 90, releases[i]);
  return writer.bytes();
}

struct ValidCase {
  const char* name;
  Bytes file;
  std::vector<MidiFileEvent> expected;
};

// 96 ticks a quarter at the default 120 beats a minute: 96 ticks are 22050 samples.
const ValidCase kValidCases[] = {
    {"running status, skipped messages and velocity-0 note-on",
     oneTrack({0x00, 0x90, 60, 100,                  // note-on C4
               0x00, 0xF0, 0x03, 0x7D, 0x01, 0xF7,  // SysEx skipped by its length
               0x00, 0xFF, 0x01, 0x02, 'h', 'i',    // text
               0x60, 60, 0,                         // a quarter later, running status across both:
                                                    // note-on at velocity 0
               0x00, 64, 80,                        // note-on E4
               0x00, 0xC0, 5,                       // program change: one data byte
               0x00, 0xE0, 0x00, 0x40,              // pitch bend: two
               0x81, 0x40, 0x80, 64, 32,            // 192 ticks on, note-off with release velocity 32
               0x00, 0xFF, 0x2F, 0x00,
               0x00, 0x90, 70, 70}),                // after the end of track: not part of it
     {on(0, 0, 60, 100), off(22050, 0, 60), on(22050, 0, 64, 80), off(66150, 0, 64)}},
    {"tempo change mid-track moves only what follows it",
     oneTrack({0x00, 0x91, 60, 90,
               0x83, 0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // at tick 480: 1 s a quarter
               0x00, 0x81, 60, 0,                                // same tick as the change
               0x83, 0x60, 0x91, 62, 90},                        // 480 ticks later
              480),
     {on(0, 1, 60, 90), off(22050, 1, 60), on(66150, 1, 62, 90)}},
    {"format 1: tempo changes of any track apply to all",
     formatOneWithTempoTracks(),
     {on(0, 2, 60, 90), off(11025, 2, 60), on(11025, 2, 61, 90), off(22050, 2, 61), on(22050, 2, 62, 90),
      off(66150, 2, 62), on(66150, 2, 63, 90), off(110250, 2, 63)}},
    {"equal ticks keep track order, equal samples keep tick order",
     equalTimesInTwoTracks(),
     {on(0, 0, 60, 100), on(0, 0, 62, 101), off(1, 0, 62), off(1, 0, 60)}},
    {"at one tick a note-off goes before the note-on of its key, the ending track first",
     keyHandedOverBetweenTracks(true),
     {on(0, 0, 60, 90), off(22050, 0, 60), on(22050, 0, 60, 91), off(44100, 0, 60)}},
    {"at one tick a note-off goes before the note-on of its key, the starting track first",
     keyHandedOverBetweenTracks(false),
     {on(0, 0, 60, 90), off(22050, 0, 60), on(22050, 0, 60, 91), off(44100, 0, 60)}},
    {"a note ended at the tick it starts in its own track is left out, not held",
     oneTrack({0x00, 0x90, 60, 90,   // struck and ended at tick 0
               0x00, 0x80, 60, 20,
               0x60, 0x90, 60, 91,   // struck again a quarter later and held a quarter
               0x60, 0x80, 60, 20}),
     {on(22050, 0, 60, 91), off(44100, 0, 60)}},
    {"release velocities count from the third distinct value on, as a live input's",
     releaseVelocitiesLearnt(),
     {on(0, 0, 60, 90), off(11025, 0, 60), on(22050, 0, 60, 90), off(33075, 0, 60), on(44100, 0, 60, 90),
      off(55125, 0, 60), on(66150, 0, 60, 90), off(77175, 0, 60), on(88200, 0, 60, 90), off(99225, 0, 60, 30),
      on(110250, 0, 60, 90), off(121275, 0, 60, 10)}},
    {"SMPTE 25 frames of 40 ticks ignores tempo",
     oneTrack({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x87, 0x68, 0x90, 60, 1}, 0xE728),
     {on(44100, 0, 60, 1)}},
    {"SMPTE drop-frame 29.97, one tick a frame",
     oneTrack({30, 0x90, 60, 1}, 0xE301),
     {on(44144, 0, 60, 1)}},  // 30 × 1001 / 30000 s = 44144.1 samples
    {"All Notes Off, other controllers, key signature, unknown chunk",
     concat({header(0, 1, 96), chunk("XFIH", {1, 2, 3}),
             chunk("MTrk", {0x00, 0xFF, 0x59, 0x02, 0xFD, 0x01,  // three flats, minor
                            0x00, 0xB5, 64, 127,                 // sustain: no pedal here
                            0x60, 0xB5, 123, 0})}),
     {keySignature(0, -3, true), allOff(22050, 5)}},
};

TEST(MidiFile, ReadsHandMadeFiles) {
  for (const ValidCase& c : kValidCases) {
    SCOPED_TRACE(c.name);
    std::string message;
    std::optional<std::vector<MidiFileEvent>> events = parseMidiFile(c.file, &message);
    ASSERT_TRUE(events) << message;
    EXPECT_EQ(describe(*events), describe(c.expected));
  }
}

// A file whose single event lies `ticks` ticks in, at one tick a second.
Bytes eventAfterSeconds(uint32_t ticks) {
  Bytes body = {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};
  MidiWriter::putNumber(body, ticks);
  body.insert(body.end(), {0x90, 60, 1});
  return oneTrack(body, 1);
}

TEST(MidiFile, TakesSongsUpToTwentyFourHours) {
  std::optional<std::vector<MidiFileEvent>> events = parseMidiFile(eventAfterSeconds(86400), nullptr);
  ASSERT_TRUE(events);
  EXPECT_EQ(events->at(0).sample, kMaxMidiFileSamples);
}

// The slowest tempo, one tick a quarter, and a note 6 × (2^28 - 1) ticks in: more than 64 bits of time.
Bytes slowestFarEvent() {
  Bytes body = {0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF};
  for (int i = 0; i < 5; ++i) body.insert(body.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00});
  body.insert(body.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 1});
  return oneTrack(body, 1);
}

struct BadCase {
  const char* name;
  Bytes file;
  const char* message;
};

const BadCase kBadCases[] = {
    {"empty", {}, "The file is not a Standard MIDI File."},
    {"other file", chunk("RIFF", {0, 0, 0, 0, 0, 0}), "The file is not a Standard MIDI File."},
    {"short header chunk", chunk("MThd", {0, 0, 0, 1, 0}), "The file is not a Standard MIDI File."},
    {"header cut", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0}, "The MIDI file is cut short at byte 11."},
    {"format 2", header(2, 1, 96), "The MIDI file is of format 2; only formats 0 and 1 can be played."},
    {"no division", oneTrack({}, 0), "The MIDI file has an unknown time division at byte 12."},
    {"SMPTE 23 frames", oneTrack({}, 0xE928), "The MIDI file has an unknown time division at byte 12."},
    {"SMPTE no ticks", oneTrack({}, 0xE700), "The MIDI file has an unknown time division at byte 12."},
    {"track past the end", concat({header(0, 1, 96), chunk("MTrk", {0x00, 0x90, 60, 1}, 100)}),
     "The MIDI file is cut short at byte 26."},
    {"missing track", concat({header(1, 2, 96), chunk("MTrk", {})}), "The MIDI file is cut short at byte 22."},
    {"number over 4 bytes", oneTrack({0x00, 0x90, 60, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x80, 60, 0}),
     "The MIDI file has a number longer than 4 bytes at byte 26."},
    {"running status without status", oneTrack({0x00, 60, 1}),
     "The MIDI file has a data byte without a status at byte 23."},
    {"status where data belongs", oneTrack({0x00, 0x90, 60, 0x90, 0x00}),
     "The MIDI file has a status byte where a data byte belongs at byte 25."},
    {"system common status", oneTrack({0x00, 0xF2, 0, 0}),
     "The MIDI file has a status byte that does not belong in a file at byte 23."},
    {"note cut by track end", oneTrack({0x00, 0x90, 60, 1, 0x00, 0x80, 60}),
     "The MIDI file has an event running past the end of its track at byte 26."},
    {"delta cut by track end", oneTrack({0x00, 0x90, 60, 1, 0x81}),
     "The MIDI file has an event running past the end of its track at byte 26."},
    {"SysEx past track end", oneTrack({0x00, 0xF0, 0x05, 1, 2}),
     "The MIDI file has an event running past the end of its track at byte 22."},
    {"meta past track end", oneTrack({0x00, 0xFF, 0x01, 0x8F, 0x7F, 'a'}),
     "The MIDI file has an event running past the end of its track at byte 22."},
    {"tempo of two bytes", oneTrack({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}), "The MIDI file has a bad tempo at byte 22."},
    {"tempo zero", oneTrack({0x00, 0xFF, 0x51, 0x03, 0, 0, 0}), "The MIDI file has a bad tempo at byte 22."},
    {"eight sharps", oneTrack({0x00, 0xFF, 0x59, 0x02, 8, 0}), "The MIDI file has a bad key signature at byte 22."},
    {"mode 2", oneTrack({0x00, 0xFF, 0x59, 0x02, 0, 2}), "The MIDI file has a bad key signature at byte 22."},
    {"key signature of one byte", oneTrack({0x00, 0xFF, 0x59, 0x01, 0}),
     "The MIDI file has a bad key signature at byte 22."},
    {"a second past 24 hours", eventAfterSeconds(86401), "The MIDI file is longer than 24 hours."},
    {"time past 64 bits", slowestFarEvent(), "The MIDI file is longer than 24 hours."},
};

TEST(MidiFile, RefusesBrokenFilesWithTheirOffset) {
  for (const BadCase& c : kBadCases) {
    SCOPED_TRACE(c.name);
    std::string message;
    EXPECT_FALSE(parseMidiFile(c.file, &message));
    EXPECT_EQ(message, c.message);
  }
}

TEST(MidiFile, RefusesMoreEventsThanItKeeps) {
  Bytes body = {0x00, 0x90, 60, 1};
  body.reserve(body.size() + 3 * kMaxMidiFileEvents);
  for (size_t i = 0; i < kMaxMidiFileEvents; ++i) body.insert(body.end(), {0x00, 60, 1});
  std::string message;
  EXPECT_FALSE(parseMidiFile(oneTrack(body), &message));
  EXPECT_EQ(message, "The MIDI file has more than 10000000 events.");
}

TEST(MidiFile, ReadsFromAPathAndRefusesHugeOrMissingFiles) {
  TempFolder folder;
  std::string message;
  EXPECT_FALSE(readMidiFile(folder.path() / "missing.mid", &message));
  EXPECT_EQ(message, "The MIDI file could not be read.");

  std::filesystem::path huge = folder.path() / "huge.mid";
  std::ofstream(huge, std::ios::binary) << "MThd";
  std::filesystem::resize_file(huge, kMaxMidiFileBytes + 1);  // sparse: costs no disk
  EXPECT_FALSE(readMidiFile(huge, &message));
  EXPECT_EQ(message, "The MIDI file is larger than 64 MB.");

  std::filesystem::path small = folder.path() / "small.mid";
  Bytes bytes = kValidCases[0].file;
  std::ofstream(small, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  std::optional<std::vector<MidiFileEvent>> events = readMidiFile(small, &message);
  ASSERT_TRUE(events) << message;
  EXPECT_EQ(describe(*events), describe(kValidCases[0].expected));
}

TEST(MidiFile, ShippedDemoSongReadsBack) {
  std::string message;
  std::optional<std::vector<MidiFileEvent>> events =
      readMidiFile(programFolder() / "midi" / "prelude_c_major.mid", &message);
  ASSERT_TRUE(events) << message;
  // Eleven bars of 16 notes at 66 quarters a minute (909091 µs a quarter).
  int ons = 0, offs = 0, sounding = 0, mostSounding = 0;
  for (const MidiFileEvent& e : *events) {
    EXPECT_EQ(e.channel, 0);
    if (e.kind == Kind::noteOn) {
      ++ons;
      EXPECT_GE(e.key, 50);  // D3 to A5
      EXPECT_LE(e.key, 81);
      mostSounding = std::max(mostSounding, ++sounding);
    } else if (e.kind == Kind::noteOff) {
      ++offs;
      EXPECT_EQ(e.releaseVelocity, -1);  // every note-off carries 64: not a release velocity
      --sounding;
    }
  }
  EXPECT_EQ(ons, 176);
  EXPECT_EQ(offs, 176);
  EXPECT_EQ(mostSounding, 3);  // two held notes of the left hand and one of the right
  EXPECT_EQ(describe(events->front()), describe(keySignature(0, 0, false)));
  EXPECT_EQ(events->back().sample, std::llround(11 * 4 * 0.909091 * 44100));
}

}  // namespace
}  // namespace rellisk
