// The plug-in as a host loads it: the bundle found by the reference host library, a note played at a
// chosen frame and measured by the Wine checks' oracle, the instrument carried through the state, and
// the cases where it must stay silent without taking the host down.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include "geometry/voicing_reader.h"
#include "lv2_host.h"
#include "model/document.h"
#include "model/json.h"
#include "model/voicing.h"
#include "test_support/temp_folder.h"
#include "test_support/thread_sleeps.h"

namespace rellisk {
namespace {

using test::Host;
using test::Instance;
using test::Note;

constexpr double kReadyWait = 300;  // s; the first render also builds the kernels
constexpr uint32_t kBlock = 1000;    // longer than the engine's block, so each run is cut in pieces
constexpr uint32_t kNoteFrame = 100;
constexpr int kVelocity = 100;
constexpr uint8_t kMiddleC = 60;
const char* const kFirstPreset = "presets/Flemish Double.voicing";  // preset 0, beside the tests
// Middle C in quarter-comma meantone at A4 = 415 Hz: three pure-fifth-tempered fifths below A4, an
// octave up.
const double kMiddleCHz = 415 * 2 / std::pow(5.0, 0.75);

std::string command(const std::string& line, int* status) {
  std::string out;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 512> buffer;
  while (std::fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
  *status = ::pclose(pipe);
  return out;
}

std::string logText(Instance& instance) {
  std::string text;
  for (const std::string& line : instance.log.lines()) text += line;
  return text;
}

// One held note and its release, as the left channel heard it.
struct Take {
  long onset = -1;         // frame
  double hz = 0, cents = 0;
  double levelDb = -999;   // over the second after the pluck's noise
  double dampedDb = 999;   // 0.5 s after the release against the 0.1 s before it
};

double rmsDb(const std::vector<float>& x, size_t from, size_t n) {
  double sum = 0;
  for (size_t i = from; i < from + n && i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
  return 10 * std::log10(sum / static_cast<double>(n) + 1e-30);
}

Take play(Instance& instance) {
  instance.left.clear();
  instance.right.clear();
  instance.run(kBlock, {{kNoteFrame, LV2_MIDI_MSG_NOTE_ON, kMiddleC, kVelocity}});
  while (instance.left.size() < static_cast<size_t>(1.5 * test::kRate)) instance.run(kBlock);
  const size_t release = instance.left.size() + 10;
  instance.run(kBlock, {{10, LV2_MIDI_MSG_NOTE_OFF, kMiddleC, 64}});
  // After the release at the pace of real time, so that the workers' damper tails come in time.
  while (instance.left.size() < release + static_cast<size_t>(0.6 * test::kRate)) {
    instance.run(kBlock);
    std::this_thread::sleep_for(std::chrono::milliseconds(23));
  }

  Take take;
  TempFolder folder;
  const std::filesystem::path file = folder.path() / "left.f32";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(instance.left.data()), static_cast<std::streamsize>(release * sizeof(float)));
  int status = 0;
  std::istringstream out(command(std::string(RELLISK_ORACLE) + " pitch " + file.string() + " " +
                                     std::to_string(kNoteFrame) + " " + std::to_string(kMiddleCHz),
                                 &status));
  std::string word;
  while (out >> word) {
    if (word == "onset") out >> take.onset;
    if (word == "peak") out >> take.hz >> take.cents;
  }
  if (take.onset >= 0) {
    take.levelDb = rmsDb(instance.left, static_cast<size_t>(take.onset) + 2205, 44100);
    take.dampedDb = rmsDb(instance.left, release + 22050, 4410) - rmsDb(instance.left, release - 4410, 4410);
  }
  return take;
}

// The pluck delay of the first string of keyboard 1 to sound at the velocity, in frames.
double pluckDelayFrames() {
  std::string message;
  std::optional<Document> document = readVoicing(kFirstPreset, &message);
  double delay = 1e9;
  for (const Register& reg : document.value().registers)
    if (reg.keyboards[0] && reg.keyboardA4 > 0) delay = std::min(delay, pluckDelaySeconds(reg, kVelocity));
  return delay * test::kRate;
}

TEST(PluginHost, PlaysMiddleCAtItsFrameAndPitchAndDampsIt) {
  Host host;
  ASSERT_TRUE(host.plugin()) << "no plug-in in " << test::pluginSearchPath();
  Instance instance(host);
  ASSERT_TRUE(instance.valid());
  ASSERT_TRUE(instance.waitUntilReady(kReadyWait)) << logText(instance);

  const Take take = play(instance);
  const double expectedOnset = kNoteFrame + pluckDelayFrames();
  std::printf("onset at frame %ld, expected %.0f (%.2f ms later); pitch %.3f Hz (%+.2f cents from %.2f Hz); "
              "level %.1f dBFS; damped by %.1f dB\n",
              take.onset, expectedOnset, (static_cast<double>(take.onset) - expectedOnset) / 44.1, take.hz, take.cents,
              kMiddleCHz, take.levelDb, -take.dampedDb);
  EXPECT_NEAR(static_cast<double>(take.onset), expectedOnset, 0.002 * test::kRate);
  EXPECT_NEAR(take.cents, 0, 2);
  // Undamped, the string would have lost a few dB; what is left is mostly the room.
  EXPECT_LT(take.dampedDb, -15) << "the damper did not stop the string";
  EXPECT_EQ(logText(instance), "") << "nothing to report on a machine with OpenCL";
}

// The state holds the whole document: a second instance given an edited one plays it as edited, and
// one given text that is no document keeps what it plays.
TEST(PluginHost, TheStateCarriesTheInstrument) {
  Host host;
  Instance first(host), second(host);
  ASSERT_TRUE(first.valid() && second.valid());
  ASSERT_TRUE(first.waitUntilReady(kReadyWait)) << logText(first);
  test::SavedState state;
  ASSERT_EQ(first.save(state), LV2_STATE_SUCCESS);
  const uint32_t voicingKey = host.urids().map("urn:rellisk:harpsichord#voicing");
  ASSERT_EQ(state.values.count(voicingKey), 1u);

  // Louder by 12 dB, as the program would save it after a move of its volume.
  std::string& text = state.values[voicingKey].bytes;
  std::string message;
  JsonPtr root = jsonParse(std::string_view(text.c_str()), &message);
  ASSERT_TRUE(root) << message;
  std::optional<Document> document = documentFromJson(*root, &message);
  ASSERT_TRUE(document) << message;
  document->masterVolume += 12;
  text = jsonSerialize(*voicingJson(*document)) + '\0';
  ASSERT_EQ(second.restore(state), LV2_STATE_SUCCESS);
  ASSERT_TRUE(second.waitUntilReady(kReadyWait)) << logText(second);

  test::SavedState broken = state;
  broken.values[voicingKey].bytes = std::string("{\"registers\": [") + '\0';
  EXPECT_NE(second.restore(broken), LV2_STATE_SUCCESS);
  EXPECT_NE(logText(second).find("could not be read"), std::string::npos) << logText(second);
  EXPECT_TRUE(second.ready());

  const Take original = play(first), restored = play(second);
  std::printf("restored: %+.2f cents against %+.2f, %.1f dBFS against %.1f\n", restored.cents, original.cents,
              restored.levelDb, original.levelDb);
  EXPECT_NEAR(restored.cents, original.cents, 1);
  // Two plucks differ by a few dB (their noises, variants and delays are drawn afresh); a state that
  // was not restored differs by none.
  EXPECT_NEAR(restored.levelDb - original.levelDb, 12, 4);
}

// The French preset is in equal temperament: its middle C lies 9 semitones of 100 cents below A4.
TEST(PluginHost, ThePresetControlChangesTheInstrument) {
  Host host;
  Instance instance(host);
  ASSERT_TRUE(instance.valid());
  ASSERT_TRUE(instance.waitUntilReady(kReadyWait)) << logText(instance);
  instance.set(Instance::kPresetPort, 1);  // "French Double"
  for (int i = 0; i < 200 && instance.ready(); ++i) {
    instance.run(512);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(instance.ready()) << "the new preset's strings were never rendered";
  ASSERT_TRUE(instance.waitUntilReady(kReadyWait)) << logText(instance);
  const double equalHz = 415 * std::exp2(-9.0 / 12);
  EXPECT_NEAR(play(instance).cents, 1200 * std::log2(equalHz / kMiddleCHz), 2);
}

// Deactivated, the instance stops its threads; activated again, it renders the same instrument anew.
TEST(PluginHost, PlaysAgainAfterADeactivation) {
  Host host;
  Instance instance(host);
  ASSERT_TRUE(instance.valid());
  ASSERT_TRUE(instance.waitUntilReady(kReadyWait)) << logText(instance);
  test::SavedState before, after;
  ASSERT_EQ(instance.save(before), LV2_STATE_SUCCESS);
  instance.deactivate();
  instance.activate();
  ASSERT_TRUE(instance.waitUntilReady(kReadyWait)) << logText(instance);
  ASSERT_EQ(instance.save(after), LV2_STATE_SUCCESS);
  const uint32_t voicingKey = host.urids().map("urn:rellisk:harpsichord#voicing");
  EXPECT_EQ(after.values[voicingKey].bytes, before.values[voicingKey].bytes);
  EXPECT_NEAR(play(instance).cents, 0, 2);
}

// Its strings ready, an instance whose host plays silence at the pace of real time leaves its threads
// asleep: they wake for a change of a control, not to look for one.
TEST(PluginHost, AnIdleInstanceLeavesItsThreadsAsleep) {
  Host host;
  Instance instance(host);
  ASSERT_TRUE(instance.valid());
  ASSERT_TRUE(instance.waitUntilReady(kReadyWait)) << logText(instance);
  const long before = test::otherThreadsSlept();
  for (int block = 0; block < 30; ++block) {
    instance.run(441);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_LE(test::otherThreadsSlept() - before, 20);
}

TEST(PluginHost, Lv2infoListsThePortsByName) {
  int status = -1;
  const std::string out = command("LV2_PATH='" + test::pluginSearchPath() + "' lv2info " + test::kPluginUri, &status);
  EXPECT_EQ(status, 0) << out;
  for (const char* line : {"Name:              Rellisk Harpsichord", "Class:             Instrument",
                           "Extension Data:    http://lv2plug.in/ns/ext/state#interface"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  const char* ports[][2] = {{"midi_in", "MIDI in"}, {"out_left", "Left"}, {"out_right", "Right"},
                            {"preset", "Preset"}, {"volume", "Volume"}, {"reverb", "Reverb"},
                            {"reverb_level", "Reverb level"}, {"resonance", "Sympathetic resonance"},
                            {"ready", "Strings ready"}};
  for (size_t i = 0; i < std::size(ports); ++i) {
    const std::string entry = "Port " + std::to_string(i) + ":";
    const size_t at = out.find(entry);
    ASSERT_NE(at, std::string::npos) << entry;
    const std::string block = out.substr(at, out.find("Port ", at + entry.size()) - at);
    EXPECT_NE(block.find(std::string("Symbol:      ") + ports[i][0] + "\n"), std::string::npos) << block;
    EXPECT_NE(block.find(std::string("Name:        ") + ports[i][1] + "\n"), std::string::npos) << block;
  }
  EXPECT_NE(out.find("0 = \"Flemish Double\""), std::string::npos) << out;
}

// Run in a process of its own, since the machine's OpenCL is chosen once a process: the instance
// instantiates, says why it is silent, stays silent with a note held, and cleans up.
void silentInstance(double rate, const char* told) {
  Host host;
  auto instance = std::make_unique<Instance>(host, rate);
  bool ok = instance->valid();
  for (int i = 0; ok && i < 3000 && !instance->log.has(told); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ok = ok && instance->log.has(told);
  instance->run(kBlock, {{kNoteFrame, LV2_MIDI_MSG_NOTE_ON, kMiddleC, kVelocity}});
  for (int i = 0; i < 50; ++i) instance->run(kBlock);
  ok = ok && std::all_of(instance->left.begin(), instance->left.end(), [](float x) { return x == 0; }) &&
       !instance->ready();
  instance.reset();
  std::exit(ok ? 0 : 1);
}

TEST(PluginHostDeathTest, StaysSilentWhereItCannotPlay) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(silentInstance(48000, "only at 44100 Hz"), testing::ExitedWithCode(0), "") << "another rate";
  // The loader finds no platform in an empty vendor folder: a machine without OpenCL.
  TempFolder vendors;
  ::setenv("OCL_ICD_VENDORS", vendors.path().c_str(), 1);
  EXPECT_EXIT(silentInstance(test::kRate, "without OpenCL"), testing::ExitedWithCode(0), "") << "no device";
  ::unsetenv("OCL_ICD_VENDORS");
}

}  // namespace
}  // namespace rellisk
