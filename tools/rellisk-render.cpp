// rellisk-render: plays a Standard MIDI File through the whole engine into a 24-bit WAV file, with no
// sound device, windows or MIDI ports: the instrument as a listener would hear it from the program.
//
//   rellisk-render SONG.mid [-o OUT.wav] [--preset NAME | --voicing FILE] [--channel C=K]...
//                  [--device N|LABEL] [--seed N]
//
// It starts things as the program does (settings, soundboards, OpenCL, engine, equalizer), installs
// the instrument as the program installs a document, waits until every string is rendered, then plays
// the file's events at their exact samples through the output chain, as the audio thread would, and
// lets the room ring out. A run that fails leaves no output file behind.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "devices/midi_file.h"
#include "devices/wav_file.h"
#include "devices/wav_format.h"
#include "document_board.h"
#include "document_path.h"
#include "geometry/voicing_reader.h"
#include "model/pitch.h"
#include "model/soundboard.h"
#include "platform/platform.h"
#include "play/continuations.h"
#include "play/document_render.h"
#include "play/output_chain.h"
#include "play/synth.h"
#include "play/voices.h"
#include "settings/settings.h"
#include "synth/opencl_device.h"
#include "synth/render_set.h"
#include "system_memory.h"
#include "tool_main.h"
#include "ui/startup.h"

namespace {

using namespace rellisk;
namespace fs = std::filesystem;

constexpr double kProgressInterval = 0.1;  // s of wall time between progress lines
constexpr const char* kUsage =
    "usage: rellisk-render SONG.mid [-o OUT.wav] [--preset NAME | --voicing FILE] [--channel C=K]...\n"
    "                      [--device N|LABEL] [--seed N]\n"
    "  -o OUT.wav       where the WAV goes (default: SONG with .wav for .mid)\n"
    "  --preset NAME    a preset beside the program, by name (default: the first)\n"
    "  --voicing FILE   a voicing document instead of a preset\n"
    "  --channel C=K    MIDI channel C (1-16) plays keyboard K (1-3, 0 for none); the others follow\n"
    "                   the routing of the settings file, with the song's file name as the input\n"
    "  --device N|LABEL the OpenCL device by its number (from 1) or label (default: the settings')\n"
    "  --seed N         the seed of every random draw (a whole number), so that two renders with the\n"
    "                   same seed are identical (default: a fresh seed)\n"
    "  -h, --help       this text\n";

struct Options {
  fs::path song;
  fs::path output;
  std::optional<std::string> preset;
  std::optional<fs::path> voicing;
  int channels[kMidiChannels];  // the keyboard of each channel; -1 follows the routing
  std::optional<std::string> device;
  std::optional<uint64_t> seed;
};

int failWith(const std::string& line) {
  std::fprintf(stderr, "rellisk-render: %s\n", line.c_str());
  return 1;
}

std::optional<int> wholeNumber(std::string_view text, int low, int high) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

// False, with the problem in `problem`, when the arguments are not a valid command.
bool parseOptions(int argc, char** argv, Options& options, std::string& problem) {
  std::fill(std::begin(options.channels), std::end(options.channels), -1);
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 < argc) return argv[++i];
      problem = std::string(arg) + " needs a value";
      return nullptr;
    };
    if (arg == "-o" || arg == "--preset" || arg == "--voicing" || arg == "--device" || arg == "--channel" ||
        arg == "--seed") {
      const char* text = value();
      if (!text) return false;
      if (arg == "-o") {
        options.output = text;
      } else if (arg == "--preset") {
        options.preset = text;
      } else if (arg == "--voicing") {
        options.voicing = fs::path(text);
      } else if (arg == "--device") {
        options.device = text;
      } else if (arg == "--seed") {
        std::string_view digits = text;
        uint64_t seed = 0;
        bool valid = !digits.empty() && digits.size() <= 19;
        for (char c : digits) {
          valid = valid && c >= '0' && c <= '9';
          seed = seed * 10 + static_cast<uint64_t>(c - '0');
        }
        if (!valid) {
          problem = "--seed takes a whole number of at most 19 digits, not \"" + std::string(digits) + "\"";
          return false;
        }
        options.seed = seed;
      } else {
        std::string_view pair = text;
        size_t equals = pair.find('=');
        auto channel = wholeNumber(pair.substr(0, equals), 1, kMidiChannels);
        auto keyboard = equals == std::string_view::npos ? std::nullopt : wholeNumber(pair.substr(equals + 1), 0, kKeyboards);
        if (!channel || !keyboard) {
          problem = "--channel takes CHANNEL=KEYBOARD, a channel of 1 to 16 and a keyboard of 0 to 3, not \"" +
                    std::string(pair) + "\"";
          return false;
        }
        options.channels[*channel - 1] = *keyboard;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      problem = "unknown option " + std::string(arg);
      return false;
    } else if (options.song.empty()) {
      options.song = fs::path(arg);
    } else {
      problem = "one MIDI file at a time";
      return false;
    }
  }
  if (options.song.empty()) {
    problem = "no MIDI file given";
    return false;
  }
  if (options.preset && options.voicing) {
    problem = "--preset and --voicing exclude each other";
    return false;
  }
  if (options.output.empty()) {
    options.output = options.song;
    options.output.replace_extension(".wav");
    if (options.output == options.song) options.output += ".wav";
  }
  return true;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return !beforeIgnoringCase(a, b) && !beforeIgnoringCase(b, a);
}

// The voicing file the options name, or nothing with the problem.
std::optional<fs::path> voicingFile(const Options& options, std::string& problem) {
  if (options.voicing) return *options.voicing;
  std::vector<fs::path> presets = collectPresets(programFolder() / "presets");
  if (presets.empty()) {
    problem = pathText(programFolder() / "presets") + ": there are no presets beside the program";
    return std::nullopt;
  }
  if (!options.preset) return presets.front();
  std::string names;
  for (const fs::path& file : presets) {
    std::string name = file.stem().string();
    if (sameIgnoringCase(name, *options.preset)) return file;
    names += (names.empty() ? "" : ", ") + name;
  }
  problem = "\"" + *options.preset + "\": there is no such preset (the presets are " + names + ")";
  return std::nullopt;
}

// Makes the device the options or the settings name current; the settings' choice is only followed
// where it exists, as at the program's start.
bool chooseDevice(const Options& options, const Settings& settings, std::string& problem) {
  std::string message;
  if (!ensureOpenCL(&message)) {
    problem = "The strings cannot be rendered: " + message;
    return false;
  }
  const int count = openCLDeviceCount();
  if (!options.device) {
    selectOpenCLDeviceLabelled(settings.openclDevice.view());
    return true;
  }
  int index = -1;
  if (auto number = wholeNumber(*options.device, 1, count)) index = *number - 1;
  for (int i = 0; i < count && index < 0; ++i)
    if (openCLDeviceLabel(i) == *options.device) index = i;
  if (index < 0) {
    std::string labels;
    for (int i = 0; i < count; ++i)
      labels += (i ? "; " : "") + std::to_string(i + 1) + ": " + openCLDeviceLabel(i);
    problem = "\"" + *options.device + "\": there is no such OpenCL device (the devices are " + labels + ")";
    return false;
  }
  if (!selectOpenCLDevice(index, &message)) {
    problem = openCLDeviceLabel(index) + ": " + message;
    return false;
  }
  return true;
}

// Installs the document as the program does, then asks for every string to be rendered.
void installDocument(Synth& engine, EqualizerStage* equalizer, Document& document, const Settings& settings,
                     const Soundboard& board) {
  for (Register& reg : document.registers) applyKeySignature(reg, settings.sharps);
  setKeySignature(engine, settings.sharps, settings.isMinor);
  setPlaybackSettings(engine, document);
  applyEqualizer(equalizer, document, settings);
  std::vector<Register> tuned = soundingRegisters(document);
  requestRender(engine, tuned.data(), static_cast<int>(tuned.size()), document.duration, board);
}

// Why the song can sound nothing with this document, or empty text when some note can.
std::string nothingToPlay(const std::vector<MidiFileEvent>& events, const int (&keyboards)[kMidiChannels],
                          const Document& document) {
  bool anyNote = false, anyPlayed[kKeyboards] = {};
  for (const MidiFileEvent& event : events) {
    if (event.kind != MidiFileEventKind::noteOn) continue;
    anyNote = true;
    if (keyboards[event.channel] > 0) anyPlayed[keyboards[event.channel] - 1] = true;
  }
  if (!anyNote) return "the song has no notes";
  if (std::none_of(std::begin(anyPlayed), std::end(anyPlayed), [](bool b) { return b; }))
    return "none of the song's notes is on a channel that plays a keyboard";
  bool anyForce = false;
  for (const Register& reg : document.registers) {
    bool played = false;
    for (int k = 0; k < kKeyboards; ++k) played = played || (anyPlayed[k] && reg.keyboards[k]);
    if (!played || !(reg.keyboardA4 > 0)) continue;
    for (const InstrumentString& string : reg.strings) {
      if (string.force == 0) continue;
      anyForce = true;
      if (isRenderable(string)) return {};
    }
  }
  return anyForce ? "no string on the keyboards the song plays has physics that can be rendered"
                  : "every string on the keyboards the song plays is plucked with a force of 0";
}

std::string gigabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
  return text;
}

// The strings' renders, kept for the whole song, and the one being rendered beside them, or empty text
// when that fits in the memory free now.
std::string tooLargeForMemory(const Document& document) {
  const std::vector<Register> registers = soundingRegisters(document);
  const RenderSet set = buildRenderSet(registers);  // points into `registers`
  const uint64_t oneNote = 8 * static_cast<uint64_t>(std::max(0.0, document.duration * kSampleRate));
  const uint64_t need = renderMemoryEstimate(set, document.duration) + 2 * oneNote;
  const uint64_t free = availableMemoryBytes();
  if (free == 0 || need <= free) return {};
  char text[160];
  std::snprintf(text, sizeof text, "the renders of its %zu strings at %g s need %s, more than the %s of memory free",
                set.items.size(), document.duration, gigabytes(need).c_str(), gigabytes(free).c_str());
  return text;
}

// One line on standard error, rewritten in place, when standard error is a terminal.
class ProgressLine {
 public:
  ProgressLine() : shown_(standardErrorIsTerminal()) {}
  ~ProgressLine() { end(); }

  // Whether a line is due; the first always is.
  bool due() const { return shown_ && secondsNow() - last_ >= kProgressInterval; }
  void show(const char* text) {
    if (!shown_) return;
    std::fprintf(stderr, "\r%-60s", text);
    std::fflush(stderr);
    last_ = secondsNow();
    open_ = true;
  }
  void end() {
    if (open_) std::fputc('\n', stderr);
    open_ = false;
  }

 private:
  bool shown_;
  bool open_ = false;
  double last_ = -1e9;
};

// Every string rendered, its pluck noises made and the release noises ready, as a player who waited
// for "Ready" would have them.
void waitUntilReady(Synth& engine, ProgressLine& progress) {
  auto showStrings = [&](bool last) {
    RenderStatus status = renderStatus(engine);
    if (!last && status.total == 0) return;  // the request has not started yet
    char text[96];
    std::snprintf(text, sizeof text, "Rendering strings: %d of %d", status.total - status.remaining, status.total);
    progress.show(text);
  };
  ReadyWatch watch;
  watch.asked(engine);
  while (!watch.ready(engine)) {
    if (progress.due()) showStrings(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  showStrings(true);
  progress.end();
}

// The engine stage of the output chain, noting whether the engine gave anything but exact silence.
struct EngineStage {
  Synth* engine = nullptr;
  bool silent = true;
  bool sounded = false;  // in any block of the song
};

void renderEngine(void* user, float* left, float* right, int32_t n) {
  auto& stage = *static_cast<EngineStage*>(user);
  renderBlock(*stage.engine, left, right, n);
  for (int32_t i = 0; i < n && stage.silent; ++i)
    if (left[i] != 0 || right[i] != 0) stage.silent = false;
  stage.sounded = stage.sounded || !stage.silent;
}

// What the WAV receives beyond full scale or beyond numbers.
struct OutputCheck {
  int64_t nonFinite = 0;
  int64_t clipped = 0;
  float peak = 0;

  void add(const float* samples, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      const float x = std::fabs(samples[i]);
      if (!std::isfinite(x)) {
        ++nonFinite;
      } else {
        clipped += x > 1 ? 1 : 0;
        peak = std::max(peak, x);
      }
    }
  }
};

bool anyVoiceActive(Synth& engine) {
  std::shared_lock hold(engine.engineLock);
  return std::any_of(std::begin(engine.voices), std::end(engine.voices), [](const Voice& v) { return v.active; });
}

void playEvent(Synth& engine, const MidiFileEvent& event, const int (&keyboards)[kMidiChannels]) {
  if (event.kind == MidiFileEventKind::keySignature) {
    setKeySignature(engine, event.sharps, event.minor);
    return;
  }
  // A channel that plays no keyboard is skipped whole, its All Notes Off included.
  const int keyboard = keyboards[event.channel];
  if (keyboard == 0) return;
  if (event.kind == MidiFileEventKind::noteOn)
    noteOn(engine, event.key, event.velocity, keyboard);
  else if (event.kind == MidiFileEventKind::noteOff)
    noteOff(engine, event.key, event.releaseVelocity, keyboard);
  else
    allNotesOff(engine);
}

struct Song {
  const std::vector<MidiFileEvent>* events = nullptr;
  OutputCheck check;
  bool sounded = false;  // the engine gave anything but exact silence
  int keyboards[kMidiChannels] = {};
  int64_t end = 0;      // the last event's sample
  int64_t ringOut = 0;  // the most samples anything can still sound after it
  double seconds = 0;   // what the progress line expects: the song and one note's length
};

// Plays the song into the writer in blocks of the audio thread's size, each cut where an event falls so
// that every event lands on its own sample. False with the writer's message.
bool play(Synth& engine, EqualizerStage* equalizer, Song& song, WavFileWriter& writer, ProgressLine& progress,
          std::string& problem) {
  EngineStage stage{&engine, true};
  OutputChain chain;
  chain.render = renderEngine;
  chain.renderUser = &stage;
  chain.equalizer = equalizer;
  const std::vector<MidiFileEvent>& events = *song.events;
  const int64_t limit = song.end + song.ringOut;
  float left[kMaxBlock], right[kMaxBlock];
  size_t next = 0;
  // Offline, blocks take far less than their 15 ms of lead: wait for the release tails of a key
  // release before playing past its release point, as the real-time workers would have delivered them.
  int64_t tailsDue = INT64_MAX;
  for (int64_t t = 0; t < limit; t += kMaxBlock) {
    const int64_t blockEnd = std::min(t + kMaxBlock, limit);
    stage.silent = true;
    for (int64_t at = t; at < blockEnd;) {
      for (; next < events.size() && events[next].sample <= at; ++next) {
        playEvent(engine, events[next], song.keyboards);
        if (events[next].kind == MidiFileEventKind::noteOff) tailsDue = std::min(tailsDue, at + kReleaseLead);
      }
      if (tailsDue <= at) {
        while (engine.releaseJobsInFlight.load() > 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
        tailsDue = INT64_MAX;
      }
      int64_t stop = std::min(blockEnd, tailsDue);
      if (next < events.size()) stop = std::min(stop, events[next].sample);
      runOutputChain(&chain, left + (at - t), right + (at - t), static_cast<int32_t>(stop - at));
      awaitContinuations(engine);  // likewise the segments of held voices, asked for with a lead
      at = stop;
    }
    // Done once the song is over and the engine has fallen silent for good: no voice waits or sounds
    // and the room has rung out (a room still ringing is not exact silence).
    if (next == events.size() && stage.silent && !anyVoiceActive(engine)) break;
    song.check.add(left, static_cast<int32_t>(blockEnd - t));
    song.check.add(right, static_cast<int32_t>(blockEnd - t));
    if (!writeWavFrames(writer, left, right, static_cast<int32_t>(blockEnd - t), &problem)) {
      progress.end();
      return false;
    }
    if (progress.due()) {
      char text[96];
      double now = static_cast<double>(blockEnd) / kMidiFileSampleRate;
      std::snprintf(text, sizeof text, "Playing: %.1f of %.1f s", now, std::max(now, song.seconds));
      progress.show(text);
    }
  }
  progress.end();
  song.sounded = stage.sounded;
  return true;
}

// The longest the engine can sound after the song's last event: a note's pluck delay (with its 44
// samples of scatter) and its whole length, then the room's tail, and a block more.
int64_t ringOutSamples(const Synth& engine, const Document& document) {
  double delay = 0;
  for (const Register& reg : document.registers)
    delay = std::max({delay, pluckDelaySeconds(reg, 0), pluckDelaySeconds(reg, 127)});
  double seconds = std::min(delay, 1e6) + document.duration;
  return static_cast<int64_t>(std::ceil(seconds * kMidiFileSampleRate)) + 45 + roomTail(*engine.room) + kMaxBlock;
}

int run(int argc, char** argv) {
  Options options;
  std::string problem;
  if (!parseOptions(argc, argv, options, problem)) {
    std::fprintf(stderr, "rellisk-render: %s\n%s", problem.c_str(), kUsage);
    return 2;
  }

  loadSettings();
  const Settings settings = currentSettings();
  scanSoundboards(programFolder() / "soundboards", importedSoundboardFolder(appDataFolder()));
  if (soundboardCount() == 0)
    return failWith(pathText(programFolder() / "soundboards") + ": the built-in soundboards are missing");

  std::string message;
  std::optional<std::vector<MidiFileEvent>> events = readMidiFile(options.song, &message);
  if (!events) return failWith(pathText(options.song) + ": " + message);

  std::optional<fs::path> voicing = voicingFile(options, problem);
  if (!voicing) return failWith(problem);
  for (const fs::path& input : {options.song, *voicing}) {
    if (sameFile(input, options.output)) {
      std::fprintf(stderr, "rellisk-render: %s: the output would overwrite an input\n", pathText(options.output).c_str());
      return 2;
    }
  }
  std::optional<Document> document = readVoicing(*voicing, &message);
  if (!document) return failWith(pathText(*voicing) + ": " + message);

  Song song;
  song.events = &*events;
  song.end = events->empty() ? 0 : events->back().sample;
  const std::u16string input = fileNameText(options.song);
  for (int channel = 0; channel < kMidiChannels; ++channel)
    song.keyboards[channel] =
        options.channels[channel] >= 0 ? options.channels[channel] : keyboardForChannel(input, channel);
  problem = nothingToPlay(*events, song.keyboards, *document);
  if (problem.empty()) problem = tooLargeForMemory(*document);
  if (!problem.empty()) return failWith(pathText(options.song) + " with " + pathText(*voicing) + ": " + problem);
  const Soundboard* board = documentSoundboard(*document, "rellisk-render");

  // Opened before the long render, so that an output that cannot be written fails at once.
  WavFileWriter writer;
  if (!openWavFile(writer, options.output, &message)) return failWith(pathText(options.output) + ": " + message);

  if (!chooseDevice(options, settings, problem)) return failWith(problem);
  SynthPtr engine(createSynthEngine(nullptr, nullptr, options.seed));
  std::unique_ptr<EqualizerStage, void (*)(EqualizerStage*)> equalizer(createEqualizerStage(),
                                                                      [](EqualizerStage* s) { destroyEqualizerStage(s); });
  if (!engine || !equalizer) return failWith("The keyboard engine could not start.");
  setOfflineRendering(*engine, true);
  song.ringOut = ringOutSamples(*engine, *document);
  song.seconds = static_cast<double>(song.end) / kMidiFileSampleRate + document->duration;
  if (song.end + song.ringOut > kMaxWavFrames)
    return failWith(pathText(options.song) + ": the song is too long for a WAV file");

  ProgressLine progress;
  installDocument(*engine, equalizer.get(), *document, settings, *board);
  waitUntilReady(*engine, progress);
  if (renderStatus(*engine).failed)
    return failWith(pathText(*voicing) + ": some strings could not be rendered on " + currentOpenCLLabel());

  if (!play(*engine, equalizer.get(), song, writer, progress, message))
    return failWith(pathText(options.output) + ": " + message);
  const int64_t nonFinite = song.check.nonFinite + engine->nonFiniteSamples.load();
  if (nonFinite > 0)
    return failWith(pathText(*voicing) + ": the engine produced " + std::to_string(nonFinite) +
                    " samples that are not numbers; nothing was written");
  if (!song.sounded)
    return failWith(pathText(options.song) + " with " + pathText(*voicing) +
                    ": nothing sounded (no note of the song reached a string that could be rendered)");
  if (!finishWavFile(writer, &message)) return failWith(pathText(options.output) + ": " + message);
  if (song.check.clipped > 0)
    std::fprintf(stderr, "rellisk-render: warning: %lld samples clipped, the peak at %+.1f dBFS\n",
                 static_cast<long long>(song.check.clipped), 20 * std::log10(song.check.peak));
  const double seconds = static_cast<double>(writer.frames) / kMidiFileSampleRate;
  std::printf("%s: %.1f s from %s with %s\n", pathText(options.output).c_str(), seconds,
               pathText(options.song).c_str(), pathText(voicing->stem()).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return toolMain("rellisk-render", kUsage, argc, argv, run); }
