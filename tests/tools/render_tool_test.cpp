// The tools as a user runs them: rellisk-render as a child process on a MIDI file and a voicing made
// here, its WAV read back and measured (onsets from the rise of the signal, pitches from a windowed
// spectrum), and its answers to bad input; rellisk-level on the same voicing; what every tool says to
// --help and to names that are not UTF-8.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "model/voicing.h"
#include "platform/platform.h"
#include "test_support/midi_writer.h"
#include "test_support/strings.h"
#include "test_support/small_disk.h"
#include "test_support/temp_folder.h"


namespace rellisk {
namespace {

namespace fs = std::filesystem;
constexpr double kRate = 44100;

std::string readText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct ToolRun {
  int exitCode = -1;
  std::string errors;  // standard error, which is a file here and so carries no progress line
};

// The file of the tool `name` beside this test ("rellisk-level"), named as the build names rellisk-render.
fs::path toolFile(const std::string& name) {
  std::string file = RELLISK_RENDER_FILE;
  return programFolder() / file.replace(file.find("rellisk-render"), 14, name);
}

// Runs the tool `name` beside this test with `args`, its standard error into a file of `folder`.
ToolRun runTool(const std::string& name, const std::vector<std::string>& args, const fs::path& folder) {
  const fs::path errors = folder / "errors.txt";
  const fs::path tool = toolFile(name);
#ifdef _WIN32
  // cmd.exe takes off the outer pair of quotes and keeps the rest as written.
  auto quote = [](const std::string& text) { return "\"" + text + "\""; };
  std::string command = "\"" + quote(tool.string());
  for (const std::string& arg : args) command += " " + quote(arg);
  command += " 2>" + quote(errors.string()) + "\"";
  int status = std::system(command.c_str());
  int exitCode = status;
#else
  auto quote = [](const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  };
  std::string command = quote(tool.string());
  for (const std::string& arg : args) command += " " + quote(arg);
  command += " >/dev/null 2>" + quote(errors.string());
  int status = std::system(command.c_str());
  int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  ToolRun run{exitCode, readText(errors)};
  fs::remove(errors);
  return run;
}

ToolRun runTool(const std::vector<std::string>& args, const fs::path& folder) {
  return runTool("rellisk-render", args, folder);
}

bool noOpenCL(const ToolRun& run) { return run.exitCode != 0 && run.errors.find("OpenCL") != std::string::npos; }

// A 24-bit stereo WAV as this program writes it: the left channel, or nothing when it is not one.
std::optional<std::vector<float>> readLeft(const fs::path& path) {
  std::string bytes = readText(path);
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(36, 4, "data") != 0) return std::nullopt;
  auto u8 = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])); };
  uint32_t dataBytes = u8(40) | u8(41) << 8 | u8(42) << 16 | u8(43) << 24;
  if (dataBytes != bytes.size() - 44 || dataBytes % 6) return std::nullopt;
  std::vector<float> left(dataBytes / 6);
  for (size_t k = 0; k < left.size(); ++k) {
    size_t i = 44 + 6 * k;
    int32_t v = static_cast<int32_t>((u8(i) | u8(i + 1) << 8 | u8(i + 2) << 16) << 8) >> 8;
    left[k] = static_cast<float>(v / 8388607.0);
  }
  return left;
}

// The first sample of [from, from + 150 ms) at 2% of that stretch's peak: where the note rises out of
// the silence before it.
double onsetSeconds(const std::vector<float>& x, double from) {
  size_t a = static_cast<size_t>(from * kRate), b = std::min(x.size(), a + static_cast<size_t>(0.15 * kRate));
  float top = 0;
  for (size_t i = a; i < b; ++i) top = std::max(top, std::fabs(x[i]));
  for (size_t i = a; i < b; ++i)
    if (top > 0 && std::fabs(x[i]) >= 0.02f * top) return static_cast<double>(i) / kRate;
  return -1;
}

// The strongest frequency within 40 cents of `near` in the Hann-windowed stretch [from, to): a scan in
// steps of a cent, then a golden-section search around the best step.
double pitchNear(const std::vector<float>& x, double from, double to, double near) {
  size_t a = static_cast<size_t>(from * kRate), n = static_cast<size_t>((to - from) * kRate);
  auto magnitude = [&](double f) {
    std::complex<double> sum = 0, turn = std::polar(1.0, -2 * std::numbers::pi * f / kRate), z = 1;
    for (size_t i = 0; i < n; ++i, z *= turn)
      sum += (0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n))) * double(x[a + i]) * z;
    return std::abs(sum);
  };
  double best = near, bestValue = -1;
  for (int cents = -40; cents <= 40; ++cents) {
    double f = near * std::pow(2.0, cents / 1200.0), value = magnitude(f);
    if (value > bestValue) best = f, bestValue = value;
  }
  double lo = best * std::pow(2.0, -1 / 1200.0), hi = best * std::pow(2.0, 1 / 1200.0), g = (std::sqrt(5.0) - 1) / 2;
  for (int i = 0; i < 30; ++i) {
    double p = hi - g * (hi - lo), q = lo + g * (hi - lo);
    if (magnitude(p) > magnitude(q)) hi = q; else lo = p;
  }
  return (lo + hi) / 2;
}

double cents(double f, double reference) { return 1200 * std::log2(f / reference); }

// One register at A4 = 440 Hz of long brass strings, whose fundamentals are their frequencies, with a
// split key 56 (G#3, and Ab3 30 cents higher). Every noise, the room and the resonance off; the
// hardest velocity speaks at once, so that a note starts at its event (within its 1 ms of scatter).
Document testVoicing() {
  Document d;
  d.duration = 0.5;
  d.reverbEnabled = false;
  d.damperNoiseEnabled = false;
  d.pluckNoiseEnabled = false;
  d.releaseNoiseEnabled = false;
  d.sympatheticResonanceEnabled = false;
  d.masterVolume = 0;
  Register reg;
  reg.id = newUuid();
  reg.name = "Test";
  reg.keyboardA4 = 440;
  reg.delayMin = 0;
  reg.delayMax = 0;
  struct Row {
    const char* name;
    double frequency, length;
  };
  for (Row row : {Row{"C3", 130.8128, 800}, Row{"G3", 195.9977, 600}, Row{"G#3", 207.6523, 600},
                  Row{"Ab3", 211.2833, 600}, Row{"C4", 261.6256, 500}}) {
    InstrumentString s = tunedString(row.frequency, row.length, 0.4, kBrass, 100, 1.2);
    s.id = newUuid();
    s.name = row.name;
    s.attackRampMin = 100;
    reg.strings.push_back(s);
  }
  d.registers.push_back(reg);
  return d;
}

// Tempo 120 (960 ticks a second) until 2.5 s, then 240 (1920 a second).
uint32_t tickAt(double seconds) {
  return seconds <= 2.5 ? static_cast<uint32_t>(std::lround(seconds * 960))
                        : 2400 + static_cast<uint32_t>(std::lround((seconds - 2.5) * 1920));
}

struct TestNote {
  double seconds;
  int channel, key;
  double frequency;  // 0: must stay silent
};

// Notes 0.6 s apart, so each has died away before the next; held 0.4 s.
const TestNote kNotes[] = {
    {0.25, 0, 48, 130.8128}, {0.85, 0, 55, 195.9977}, {1.45, 0, 60, 261.6256},
    {2.05, 9, 60, 0},          // channel 10 plays no keyboard unless routed
    {2.65, 0, 56, 207.6523},   // the key signature of C major sounds G#3
    {3.25, 0, 56, 211.2833},   // after four flats, Ab3
};
constexpr double kFlatsAt = 3.1;
constexpr double kCutNoteAt = 3.85, kAllNotesOffAt = 3.95;

std::vector<uint8_t> testSong() {
  MidiWriter midi(480);
  size_t tempo = midi.addTrack("tempo");
  size_t notes = midi.addTrack("notes");
  midi.tempo(tempo, 0, 500000);
  midi.tempo(tempo, tickAt(2.5), 250000);
  midi.keySignature(tempo, tickAt(kFlatsAt), -4, false);
  for (const TestNote& n : kNotes)
    midi.note(notes, tickAt(n.seconds), tickAt(n.seconds + 0.4) - tickAt(n.seconds), n.channel, n.key, 127);
  // Held past the note's end, but cut by All Notes Off a tenth of a second in.
  midi.note(notes, tickAt(kCutNoteAt), tickAt(kCutNoteAt + 0.4) - tickAt(kCutNoteAt), 0, 55, 127);
  midi.controller(notes, tickAt(kAllNotesOffAt), 0, 123, 0);
  return midi.bytes();
}

double rms(const std::vector<float>& x, double from, double to) {
  double sum = 0;
  size_t a = static_cast<size_t>(from * kRate), b = static_cast<size_t>(to * kRate);
  for (size_t i = a; i < b; ++i) sum += double(x[i]) * x[i];
  return std::sqrt(sum / double(b - a));
}

struct RenderTool : ::testing::Test {
  TempFolder folder;
  fs::path song = folder.path() / "song.mid";
  fs::path voicing = folder.path() / "test.voicing";
  fs::path output = folder.path() / "song.wav";

  void SetUp() override {
    writeBytes(song, testSong());
    std::string message;
    ASSERT_TRUE(writeVoicing(testVoicing(), voicing, &message)) << message;
  }
};

TEST_F(RenderTool, NotesSoundAtTheFilesTimesAndTheStringsPitches) {
  ToolRun run = runTool({song.string(), "--voicing", voicing.string(), "-o", output.string()}, folder.path());
  if (run.exitCode != 0 && run.errors.find("OpenCL") != std::string::npos) GTEST_SKIP() << run.errors;
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.errors, "");  // no progress line when standard error is no terminal
  auto left = readLeft(output);
  ASSERT_TRUE(left);
  // Rung out and stopped at the first silent block: All Notes Off takes a voice below 0.0001 in 0.267 s.
  EXPECT_GT(left->size(), static_cast<size_t>((kAllNotesOffAt + 0.26) * kRate));
  EXPECT_LT(left->size(), static_cast<size_t>((kAllNotesOffAt + 0.3) * kRate));

  for (const TestNote& n : kNotes) {
    SCOPED_TRACE(n.seconds);
    if (n.frequency == 0) {
      EXPECT_EQ(rms(*left, n.seconds - 0.05, n.seconds + 0.5), 0);
      continue;
    }
    double onset = onsetSeconds(*left, n.seconds - 0.05);
    EXPECT_NEAR(onset, n.seconds, 0.005);
    EXPECT_NEAR(cents(pitchNear(*left, onset + 0.02, onset + 0.38, n.frequency), n.frequency), 0, 3);
  }
  // All Notes Off fades its note by 80 dB in about 0.27 s; the same string uncut is still ringing.
  double cut = rms(*left, kCutNoteAt + 0.3, kCutNoteAt + 0.38), uncut = rms(*left, kNotes[1].seconds + 0.3, kNotes[1].seconds + 0.38);
  EXPECT_LT(cut, uncut * 0.01);
}

TEST_F(RenderTool, ItsWavHeaderReadsBackInSox) {
#ifdef _WIN32
  GTEST_SKIP() << "sox is a program of the host";
#else
  if (std::system("command -v soxi >/dev/null 2>&1") != 0) GTEST_SKIP() << "no soxi";
  ToolRun run = runTool({song.string(), "--voicing", voicing.string(), "-o", output.string()}, folder.path());
  if (run.exitCode != 0 && run.errors.find("OpenCL") != std::string::npos) GTEST_SKIP() << run.errors;
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  auto left = readLeft(output);
  ASSERT_TRUE(left);
  const fs::path info = folder.path() / "soxi.txt";
  std::string command = "soxi '" + output.string() + "' > '" + info.string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << readText(info);
  std::string text = readText(info);
  EXPECT_NE(text.find("Channels       : 2"), std::string::npos) << text;
  EXPECT_NE(text.find("Sample Rate    : 44100"), std::string::npos) << text;
  EXPECT_NE(text.find("Precision      : 24-bit"), std::string::npos) << text;
  EXPECT_NE(text.find("= " + std::to_string(left->size()) + " samples"), std::string::npos) << text;
#endif
}

// Bad input: its message names the file and the problem, the exit is not 0, and the output (here a
// file from before) is as it was, with nothing beside it.
TEST_F(RenderTool, BadInputLeavesNoOutput) {
  std::vector<uint8_t> bytes = testSong();
  const fs::path truncated = folder.path() / "truncated.mid";
  writeBytes(truncated, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)));
  const fs::path garbage = folder.path() / "garbage.voicing";
  writeBytes(garbage, {'{', '"', 'x'});
  const fs::path missingFolder = folder.path() / "no such folder" / "out.wav";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string mentions;
    std::string problem;
  };
  const Case cases[] = {
      {"truncated MIDI file", {truncated.string(), "--voicing", voicing.string(), "-o", output.string()},
       truncated.string(), "MIDI"},
      {"unknown preset", {song.string(), "--preset", "No Such Harpsichord", "-o", output.string()},
       "No Such Harpsichord", "no such preset"},
      {"unreadable voicing", {song.string(), "--voicing", garbage.string(), "-o", output.string()},
       garbage.string(), ""},
      {"unwritable output", {song.string(), "--voicing", voicing.string(), "-o", missingFolder.string()},
       missingFolder.string(), "could not be opened for writing"},
      // Fails after the output was opened: its temporary must go too.
      {"unknown OpenCL device", {song.string(), "--voicing", voicing.string(), "-o", output.string(), "--device", "99"},
       "99", "no such OpenCL device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(output, {'o', 'l', 'd'});
    ToolRun run = runTool(c.args, folder.path());
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_NE(run.errors.find(c.mentions), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(c.problem), std::string::npos) << run.errors;
    EXPECT_EQ(readText(output), "old");
    EXPECT_FALSE(fs::exists(missingFolder.parent_path()));
    size_t entries = std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator());
    EXPECT_EQ(entries, 5u);  // the song, the voicing, the two bad inputs and the old output
  }
}

#ifdef __linux__
// A disk that fills part-way through the song: a small tmpfs, where the system allows mounting one.
TEST_F(RenderTool, AFullDiskLeavesNothing) {
  const fs::path small = folder.path() / "small";
  SmallDisk disk(small);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.problem();
  ToolRun run = runTool({song.string(), "--voicing", voicing.string(), "-o", (small / "song.wav").string()}, folder.path());
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.errors.find("song.wav: The file could not be written (error 28)."), std::string::npos) << run.errors;
  EXPECT_TRUE(fs::is_empty(small));
}
#endif


TEST_F(RenderTool, RefusesAnOutputThatIsOneOfItsInputs) {
  const fs::path link = folder.path() / "link.mid";
  std::error_code noLinks;
  fs::create_symlink(song, link, noLinks);
  const std::string before = readText(song), voicingBefore = readText(voicing);
  std::vector<std::pair<const char*, std::string>> outputs = {
      {"the song", song.string()},
      {"the song spelt another way", (folder.path() / "." / "song.mid").string()},
      {"the voicing", voicing.string()},
  };
  if (!noLinks) outputs.emplace_back("a link to the song", link.string());
  for (const auto& [what, input] : outputs) {
    SCOPED_TRACE(what);
    ToolRun run = runTool({song.string(), "--voicing", voicing.string(), "-o", input}, folder.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.errors.find("would overwrite an input"), std::string::npos) << run.errors;
    EXPECT_EQ(readText(song), before);
    EXPECT_EQ(readText(voicing), voicingBefore);
  }
}

// A song or a voicing that can sound nothing is an error, not a WAV of silence.
TEST_F(RenderTool, NothingToPlayIsAnError) {
  MidiWriter tempoOnly(480);
  tempoOnly.tempo(tempoOnly.addTrack("tempo"), 0, 500000);
  MidiWriter percussion(480), high(480);
  percussion.note(percussion.addTrack(), 0, 480, 9, 60, 100);
  high.note(high.addTrack(), 0, 480, 0, 100, 100);  // no string of the voicing has key 100
  Document silent = testVoicing(), unplayable = testVoicing();
  for (InstrumentString& string : silent.registers[0].strings) string.force = 0;
  for (InstrumentString& string : unplayable.registers[0].strings) string.jackDistance = 2 * string.length;
  const fs::path silentVoicing = folder.path() / "silent.voicing", unplayableVoicing = folder.path() / "unplayable.voicing";
  std::string message;
  ASSERT_TRUE(writeVoicing(silent, silentVoicing, &message)) << message;
  ASSERT_TRUE(writeVoicing(unplayable, unplayableVoicing, &message)) << message;
  const fs::path noTracks = folder.path() / "no tracks.mid", noNotes = folder.path() / "no notes.mid",
                 drums = folder.path() / "drums.mid", stringless = folder.path() / "stringless.mid";
  writeBytes(noTracks, {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 0, 1, 0xE0});
  writeBytes(noNotes, tempoOnly.bytes());
  writeBytes(drums, percussion.bytes());
  writeBytes(stringless, high.bytes());
  struct Case {
    fs::path song, voicing;
    const char* problem;
  };
  const Case cases[] = {
      {noTracks, voicing, "no notes"},
      {noNotes, voicing, "no notes"},
      {drums, voicing, "on a channel that plays a keyboard"},
      {song, silentVoicing, "force of 0"},
      {song, unplayableVoicing, "can be rendered"},
      {stringless, voicing, "nothing sounded"},  // found only once played
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.song.filename().string() + " with " + c.voicing.filename().string());
    ToolRun run = runTool({c.song.string(), "--voicing", c.voicing.string(), "-o", output.string()}, folder.path());
    if (noOpenCL(run)) continue;
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_NE(run.errors.find(c.problem), std::string::npos) << run.errors;
    EXPECT_FALSE(fs::exists(output));
  }
}

// A voicing whose soundboard no library holds still plays, on the first board, and says so; a render
// that goes past full scale says how far.
TEST_F(RenderTool, WarnsOfAMissingSoundboardAndOfClipping) {
  Document loud = testVoicing();
  loud.soundboard = "no.such.board";
  loud.masterVolume = 6;
  loud.registers[0].volume = 12;
  for (InstrumentString& string : loud.registers[0].strings) string.force = 5;
  const fs::path loudVoicing = folder.path() / "loud.voicing";
  std::string message;
  ASSERT_TRUE(writeVoicing(loud, loudVoicing, &message)) << message;
  MidiWriter chord(480);
  size_t track = chord.addTrack();
  for (int key : {48, 55, 56, 60}) chord.note(track, 0, 480, 0, key, 127);
  writeBytes(song, chord.bytes());
  ToolRun run = runTool({song.string(), "--voicing", loudVoicing.string(), "-o", output.string()}, folder.path());
  if (noOpenCL(run)) GTEST_SKIP() << run.errors;
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_NE(run.errors.find("\"no.such.board\" is not in the library; playing on \""), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("samples clipped, the peak at +"), std::string::npos) << run.errors;
  EXPECT_TRUE(fs::exists(output));
}

// Strings whose renders could not all be held are refused before any is rendered, with the size.
TEST_F(RenderTool, ARenderTooLargeForMemoryIsRefusedAtOnce) {
  Document huge = testVoicing();
  huge.duration = 60;
  Register& reg = huge.registers[0];
  const InstrumentString model = reg.strings[0];
  while (reg.strings.size() < 8000) {  // over 21 MB each at 60 s
    reg.strings.push_back(model);
    reg.strings.back().id = newUuid();
  }
  const fs::path hugeVoicing = folder.path() / "huge.voicing";
  std::string message;
  ASSERT_TRUE(writeVoicing(huge, hugeVoicing, &message)) << message;
  ToolRun run = runTool({song.string(), "--voicing", hugeVoicing.string(), "-o", output.string()}, folder.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.errors.find("the renders of its 8000 strings at 60 s need 17"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find(" GB, more than the "), std::string::npos) << run.errors;
  EXPECT_FALSE(fs::exists(output));
}

#ifndef _WIN32
// Linux names are bytes: a song and an output whose names are not UTF-8 are read and written.
TEST_F(RenderTool, NamesThatAreNotUtf8) {
  const fs::path oddSong = folder.path() / "song\xff.mid", oddOutput = folder.path() / "out\xfe.wav";
  fs::rename(song, oddSong);
  ToolRun run = runTool({oddSong.string(), "--voicing", voicing.string(), "-o", oddOutput.string()}, folder.path());
  if (noOpenCL(run)) GTEST_SKIP() << run.errors;
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_TRUE(readLeft(oddOutput));
  run = runTool({oddSong.string(), "--voicing", voicing.string()}, folder.path());
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_TRUE(readLeft(folder.path() / "song\xff.wav"));
  const fs::path oddVoicing = folder.path() / "tuned\xff.voicing";
  run = runTool("rellisk-tune", {voicing.string(), "--retune", "Werckmeister III", "-o", oddVoicing.string()},
                folder.path());
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_TRUE(fs::exists(oddVoicing));
  const fs::path oddLevelled = folder.path() / "levelled\xff.voicing";
  run = runTool("rellisk-level", {oddVoicing.string(), oddLevelled.string()}, folder.path());
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_TRUE(fs::exists(oddLevelled));
}
#endif

TEST(Tools, AnswerHelpWithTheirUsage) {
  TempFolder folder;
  for (const char* tool : {"rellisk-render", "rellisk-level", "rellisk-tune"}) {
    for (const char* ask : {"-h", "--help"}) {
      SCOPED_TRACE(std::string(tool) + " " + ask);
      ToolRun run = runTool(tool, {ask}, folder.path());
      EXPECT_EQ(run.exitCode, 0);
      EXPECT_EQ(run.errors, "");
    }
  }
}

// Levelling the test voicing, then its own output: the second pass is a fixed point, a string that no
// force in range brings to the target is named, and a log gets no progress line.
TEST_F(RenderTool, LevellingALevelledDocumentChangesNothing) {
  Document document = testVoicing();
  document.soundboard = "rellisk.antwerp";
  // A short thin iron D7 plucked near its end, as high as a 4' register goes, is heard too little at 5 N.
  InstrumentString high = tunedString(2349.318, 69, 0.12, kIron, 8, 1);
  high.id = newUuid();
  high.name = "D7";
  high.attackRampMin = 100;
  document.registers[0].strings.push_back(high);
  std::string message;
  ASSERT_TRUE(writeVoicing(document, voicing, &message)) << message;
  const fs::path once = folder.path() / "once.voicing", twice = folder.path() / "twice.voicing";
  ToolRun first = runTool("rellisk-level", {voicing.string(), once.string()}, folder.path());
  if (noOpenCL(first)) GTEST_SKIP() << first.errors;
  ASSERT_EQ(first.exitCode, 0) << first.errors;
  // A carriage return that ends no line rewrites it (Windows ends every line of a text stream with one).
  for (size_t at = first.errors.find('\r'); at != std::string::npos; at = first.errors.find('\r', at + 1))
    EXPECT_EQ(first.errors.compare(at, 2, "\r\n"), 0) << first.errors;
  EXPECT_NE(first.errors.find("1 string stays at a force limit short of 84.46 phon: Test D7 ("), std::string::npos)
      << first.errors;
  ToolRun second = runTool("rellisk-level", {once.string(), twice.string()}, folder.path());
  ASSERT_EQ(second.exitCode, 0) << second.errors;
  EXPECT_NE(second.errors.find("0 of 6 forces changed"), std::string::npos) << second.errors;
}


// The demo song on the first preset: a seed repeats the render byte for byte, another seed does not.
TEST_F(RenderTool, TheSameSeedRendersTheSameBytes) {
  const fs::path demo = programFolder() / "midi" / "prelude_c_major.mid";
  auto render = [&](const std::string& seed, const std::string& name) {
    const fs::path wav = folder.path() / name;
    ToolRun run = runTool({demo.string(), "--seed", seed, "-o", wav.string()}, folder.path());
    return std::make_pair(run, readText(wav));
  };
  auto [first, once] = render("12345", "once.wav");
  if (noOpenCL(first)) GTEST_SKIP() << first.errors;
  ASSERT_EQ(first.exitCode, 0) << first.errors;
  auto [second, again] = render("12345", "again.wav");
  ASSERT_EQ(second.exitCode, 0) << second.errors;
  EXPECT_GT(once.size(), 44u * 44100);
  EXPECT_TRUE(once == again) << "the same seed rendered different files";
  auto [third, other] = render("12346", "other.wav");
  ASSERT_EQ(third.exitCode, 0) << third.errors;
  EXPECT_FALSE(once == other) << "another seed rendered the same file";
  EXPECT_EQ(runTool({demo.string(), "--seed", "x1"}, folder.path()).exitCode, 2);
}

}  // namespace
}  // namespace rellisk
