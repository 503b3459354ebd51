#include "devices/midi_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_midi.h"
#include "platform/utf16.h"

namespace rellisk::test {
namespace {

using Calls = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Records every callback as a line of text. Written on the MIDI thread, read after FakeMidi::sync.
struct Recorder {
  Calls calls;
  static Recorder& of(void* context) { return *static_cast<Recorder*>(context); }
  static std::string name(const char16_t* input) { return wideToUtf8(std::u16string_view(input)); }

  MidiCallbacks callbacks() {
    MidiCallbacks c;
    c.context = this;
    c.noteOn = [](void* r, int key, int velocity, int channel, const char16_t* input) {
      of(r).calls.push_back("on " + std::to_string(key) + " " + std::to_string(velocity) + " ch" +
                            std::to_string(channel) + " " + name(input));
    };
    c.noteOff = [](void* r, int key, int velocity, int channel, const char16_t* input) {
      of(r).calls.push_back("off " + std::to_string(key) + " " + std::to_string(velocity) + " ch" +
                            std::to_string(channel) + " " + name(input));
    };
    c.allNotesOff = [](void* r) { of(r).calls.push_back("all notes off"); };
    c.keySignature = [](void* r, int sharps, bool minor, const char16_t* input) {
      of(r).calls.push_back("key " + std::to_string(sharps) + (minor ? " minor " : " major ") + name(input));
    };
    c.inputsChanged = [](void* r) { of(r).calls.push_back("inputs changed"); };
    return c;
  }
  Calls take() { return std::exchange(calls, {}); }
};

std::string statusOf(const MidiInput* input) {
  char text[4096];
  midiStatusText(input, text, sizeof text);
  return text;
}

// A running input over the fake, stopped at the end of the test.
struct Session {
  FakeMidi fake;
  Recorder recorder;
  MidiInput* input = nullptr;

  explicit Session(std::vector<FakePortInfo> ports) {
    fake.setPorts(std::move(ports));
    input = startMidiInput(fake.backend(), recorder.callbacks());
    fake.sync();
  }
  ~Session() { stopMidiInput(input); }
  Calls play(uint32_t port, const Bytes& bytes) {
    fake.send(port, bytes);
    fake.sync();
    return recorder.take();
  }
  Calls rescan() {
    fake.tick();
    fake.sync();
    return recorder.take();
  }
};

struct MessageCase {
  const char* name;
  Bytes bytes;
  Calls calls;
};

Bytes hugeSysEx() {
  Bytes bytes{0xF0};
  for (int i = 0; i < 1000; ++i) bytes.push_back(uint8_t(i & 0x7F));
  bytes.push_back(0xF7);
  return bytes;
}

// Played one after another into one input, so that each row also starts from what the one before
// left (running status, buffers in use).
const MessageCase kMessages[] = {
    {"note on and off", {0x90, 60, 100, 0x80, 60, 64}, {"on 60 100 ch0 Keys", "off 60 -1 ch0 Keys"}},
    {"running status", {0x91, 60, 100, 62, 0, 64, 127},
     {"on 60 100 ch1 Keys", "off 62 -1 ch1 Keys", "on 64 127 ch1 Keys"}},
    {"running status carries into the next delivery", {65, 1}, {"on 65 1 ch1 Keys"}},
    {"velocity 0 is a note-off without release velocity", {0x9F, 60, 0}, {"off 60 -1 ch15 Keys"}},
    {"All Notes Off on any channel", {0xB9, 123, 0}, {"all notes off"}},
    {"other controllers do nothing", {0xB0, 64, 127, 0xB0, 7, 100}, {}},
    {"real-time bytes inside a message", {0x90, 0xF8, 60, 0xFE, 100}, {"on 60 100 ch0 Keys"}},
    {"program change and pressure take their data and do nothing", {0xC0, 5, 6, 0xD3, 40, 0x90, 61, 9},
     {"on 61 9 ch0 Keys"}},
    {"a system common message cancels running status", {0x90, 60, 100, 0xF2, 1, 2, 62, 100},
     {"on 60 100 ch0 Keys"}},
    {"data bytes without status", {0xF6, 60, 100, 60}, {}},
    {"three sharps, minor", {0xF0, 0x7D, 0x01, 0x0A, 0x01, 0xF7}, {"key 3 minor Keys"}},
    {"seven flats, major", {0xF0, 0x7D, 0x01, 0x00, 0x00, 0xF7}, {"key -7 major Keys"}},
    {"seven sharps, minor", {0xF0, 0x7D, 0x01, 0x0E, 0x7F, 0xF7}, {"key 7 minor Keys"}},
    {"five bytes", {0xF0, 0x7D, 0x01, 0x0A, 0xF7}, {}},
    {"another manufacturer", {0xF0, 0x7E, 0x01, 0x0A, 0x01, 0xF7}, {}},
    {"another message", {0xF0, 0x7D, 0x02, 0x0A, 0x01, 0xF7}, {}},
    {"eight sharps", {0xF0, 0x7D, 0x01, 0x0F, 0x00, 0xF7}, {}},
    {"seven bytes", {0xF0, 0x7D, 0x01, 0x0A, 0x01, 0x00, 0xF7}, {}},
    {"cut short by a note", {0xF0, 0x7D, 0x01, 0x0A, 0x01, 0x90, 60, 100}, {"on 60 100 ch0 Keys"}},
    {"huge system-exclusive data", hugeSysEx(), {}},
    {"buffers come back after a huge message", {0xF0, 0x7D, 0x01, 0x08, 0x00, 0xF7}, {"key 1 major Keys"}},
};

TEST(MidiInput, MessagesBecomeCalls) {
  Session s({{u"Keys"}});
  ASSERT_NE(s.input, nullptr);
  EXPECT_EQ(s.recorder.take(), Calls{"inputs changed"});
  for (const MessageCase& c : kMessages) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s.play(0, c.bytes), c.calls);
  }
  EXPECT_EQ(s.fake.sysExDropped(), 0);
}

TEST(MidiInput, ReleaseVelocityIsLearntPerInputAndKeptAcrossRescans) {
  Session s({{u"Fixed"}, {u"Fine"}});
  s.recorder.take();
  // A keyboard that always sends 64 (and one that alternates 0 and 64) never counts.
  EXPECT_EQ(s.play(0, {0x80, 60, 64, 0x80, 61, 64, 0x80, 62, 0, 0x80, 63, 64}),
            (Calls{"off 60 -1 ch0 Fixed", "off 61 -1 ch0 Fixed", "off 62 -1 ch0 Fixed", "off 63 -1 ch0 Fixed"}));
  EXPECT_EQ(s.play(1, {0x80, 60, 10, 0x80, 60, 10, 0x80, 60, 20}),
            (Calls{"off 60 -1 ch0 Fine", "off 60 -1 ch0 Fine", "off 60 -1 ch0 Fine"}));
  EXPECT_FALSE(sendsReleaseVelocity(s.input, u"Fine"));
  // The third distinct value marks it, says so, and is passed on; then every value is.
  EXPECT_EQ(s.play(1, {0x80, 60, 30, 0x80, 61, 10, 0x90, 62, 0}),
            (Calls{"inputs changed", "off 60 30 ch0 Fine", "off 61 10 ch0 Fine", "off 62 -1 ch0 Fine"}));
  EXPECT_TRUE(sendsReleaseVelocity(s.input, u"Fine"));
  EXPECT_FALSE(sendsReleaseVelocity(s.input, u"Fixed"));

  // A new port re-opens every input; the knowledge stays.
  s.fake.setPorts({{u"Fixed"}, {u"Fine"}, {u"Pads"}});
  EXPECT_EQ(s.rescan(), (Calls{"all notes off", "inputs changed"}));
  EXPECT_EQ(s.play(1, {0x80, 60, 5}), Calls{"off 60 5 ch0 Fine"});
  EXPECT_EQ(s.play(0, {0x80, 60, 5}), Calls{"off 60 -1 ch0 Fixed"});

  MidiName names[kMaxMidiInputs];
  bool release[kMaxMidiInputs];
  ASSERT_EQ(openMidiInputs(s.input, names, release, kMaxMidiInputs), 3);
  EXPECT_TRUE(names[1].view() == u"Fine" && release[1]);
  EXPECT_TRUE(names[0].view() == u"Fixed" && !release[0]);
  EXPECT_EQ(openMidiInputs(s.input, names, release, 1), 1);
}

TEST(MidiInput, RescanFollowsPortsComingAndGoing) {
  Session s({});
  EXPECT_EQ(s.recorder.take(), Calls{"inputs changed"});
  EXPECT_EQ(statusOf(s.input), "No MIDI inputs");
  EXPECT_EQ(s.rescan(), Calls{});

  s.fake.setPorts({{u"Keys"}, {u"Broken", false, true}, {u"Unreadable", true}});
  EXPECT_EQ(s.rescan(), (Calls{"all notes off", "inputs changed"}));
  // A port that cannot be opened is listed but not open; one whose name cannot be read is neither.
  EXPECT_EQ(statusOf(s.input), "MIDI: Keys, Broken");
  EXPECT_EQ(s.fake.openPorts(), 1);
  EXPECT_EQ(s.rescan(), Calls{});  // the same list: nothing happens
  EXPECT_EQ(s.play(0, {0x90, 60, 100}), Calls{"on 60 100 ch0 Keys"});

  // Unplugged with a note down: every note stops, and the port's late messages are gone with it.
  s.fake.setPorts({{u"Piano \u00e9"}});
  EXPECT_EQ(s.rescan(), (Calls{"all notes off", "inputs changed"}));
  EXPECT_EQ(statusOf(s.input), "MIDI: Piano \u00e9");
  EXPECT_EQ(s.fake.openPorts(), 1);
  EXPECT_EQ(s.play(0, {0x90, 60, 100}), Calls{"on 60 100 ch0 Piano \u00e9"});

  char small[9];
  midiStatusText(s.input, small, sizeof small);
  EXPECT_STREQ(small, "MIDI: Pi");
  EXPECT_EQ(statusOf(nullptr), "No MIDI inputs");
}

TEST(MidiInput, AtMostThirtyTwoInputsAndCutNames) {
  std::vector<FakePortInfo> ports;
  for (int i = 0; i < 40; ++i) ports.push_back({u"Port " + utf8ToWide(std::to_string(i)) + u" with a long, longer name"});
  Session s(ports);
  EXPECT_EQ(s.fake.openPorts(), kMaxMidiInputs);
  MidiName names[kMaxMidiInputs];
  bool release[kMaxMidiInputs];
  ASSERT_EQ(openMidiInputs(s.input, names, release, kMaxMidiInputs), kMaxMidiInputs);
  EXPECT_EQ(names[0].view(), u"Port 0 with a long, longer name");
  EXPECT_EQ(names[31].view(), u"Port 31 with a long, longer nam");
  // The status names the ports the system lists, up to the list's 1023 characters: 31 names of 31.
  std::string status = statusOf(s.input);
  EXPECT_EQ(status.size(), 6u + 1023u);
  EXPECT_EQ(status.rfind("MIDI: Port 0 with", 0), 0u);
  EXPECT_EQ(status.substr(status.size() - 33), "Port 30 with a long, longer nam, ");
}

TEST(MidiInput, DoesNotStartWithoutAQueue) {
  FakeMidi fake;
  fake.queueFails = true;
  Recorder recorder;
  EXPECT_EQ(startMidiInput(fake.backend(), recorder.callbacks()), nullptr);
  stopMidiInput(nullptr);
  EXPECT_TRUE(recorder.calls.empty());
}

}  // namespace
}  // namespace rellisk::test
