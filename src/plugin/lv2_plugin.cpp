// The LV2 face of the instrument: the ports rellisk.ttl describes, MIDI into notes at their exact
// frames, and the voicing document saved with the host's song.

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "plugin/instrument.h"
#include "synth/string_params.h"

namespace {

using namespace rellisk;

constexpr const char* kPluginUri = "urn:rellisk:harpsichord";
// These two name the values in a saved song, so a changed string would leave existing songs' state
// unfound.
constexpr const char* kVoicingKey = "urn:rellisk:harpsichord#voicing";
constexpr const char* kPresetKey = "urn:rellisk:harpsichord#preset";

// In the order of rellisk.ttl's lv2:index.
enum Port : uint32_t { kMidiIn, kLeft, kRight, kPreset, kVolume, kReverb, kReverbLevel, kResonance, kReady };

struct Plugin {
  LV2_URID_Map* map = nullptr;
  LV2_Log_Logger logger{};
  LV2_URID midiEvent = 0, atomString = 0, atomInt = 0, voicingKey = 0, presetKey = 0;

  const LV2_Atom_Sequence* midi = nullptr;
  float* out[2] = {};
  // Indexed by port number less `kPreset`: `kReverb` is port 5 and lands in slot 2. A new control
  // between `kPreset` and `kResonance` needs a larger array.
  const float* controls[5] = {};  // preset to resonance
  float* ready = nullptr;

  // Declared last so that it is destroyed first: its destructor joins the loader, which may still
  // log through `logger` above.
  std::unique_ptr<Instrument> instrument;  // none at a sample rate the engine does not play

  void log(const std::string& line) { lv2_log_error(&logger, "Rellisk: %s\n", line.c_str()); }
};

// The `unique_ptr` frees the plug-in on the early failures; `release` passes it to the host, which
// gives it back to `cleanup`.
LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features) {
  auto plugin = std::unique_ptr<Plugin>(new (std::nothrow) Plugin);
  if (!plugin) return nullptr;
  LV2_Log_Log* log = nullptr;
  // The host's feature list ends with a null pointer and may itself be null.
  for (int i = 0; features && features[i]; ++i) {
    if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) plugin->map = static_cast<LV2_URID_Map*>(features[i]->data);
    if (std::strcmp(features[i]->URI, LV2_LOG__log) == 0) log = static_cast<LV2_Log_Log*>(features[i]->data);
  }
  if (!plugin->map) return nullptr;  // a required feature
  // `log` may be null, as the host need not offer that feature; the LV2 logger then prints to
  // standard error.
  lv2_log_logger_init(&plugin->logger, plugin->map, log);
  LV2_URID_Map& map = *plugin->map;
  // URIs are mapped to numbers once here, so that `run` has just integers to compare on the audio
  // thread.
  plugin->midiEvent = map.map(map.handle, LV2_MIDI__MidiEvent);
  plugin->atomString = map.map(map.handle, LV2_ATOM__String);
  plugin->atomInt = map.map(map.handle, LV2_ATOM__Int);
  plugin->voicingKey = map.map(map.handle, kVoicingKey);
  plugin->presetKey = map.map(map.handle, kPresetKey);
  // The handle returned has no instrument, so the host can still load the plug-in; the callbacks
  // below test for that and `run` writes silence.
  if (rate != kSampleRate) {
    lv2_log_error(&plugin->logger, "Rellisk plays only at 44100 Hz; at %g Hz it stays silent\n", rate);
    return plugin.release();
  }
  try {
    // The logging callback keeps this raw pointer. It stays good because `release` gives up
    // ownership without moving the object.
    Plugin* p = plugin.get();
    plugin->instrument = std::make_unique<Instrument>(std::filesystem::u8path(bundle),
                                                      [p](const std::string& line) { p->log(line); });
  } catch (const std::exception& e) {
    lv2_log_error(&plugin->logger, "Rellisk could not start: %s\n", e.what());
    return nullptr;
  }
  return plugin.release();
}

// Stores the host's pointers without reading through them, since the host may connect a port
// before its data is valid. Unknown port numbers are ignored.
void connectPort(LV2_Handle handle, uint32_t port, void* data) {
  Plugin& p = *static_cast<Plugin*>(handle);
  if (port == kMidiIn) p.midi = static_cast<const LV2_Atom_Sequence*>(data);
  else if (port == kLeft || port == kRight) p.out[port - kLeft] = static_cast<float*>(data);
  else if (port >= kPreset && port <= kResonance) p.controls[port - kPreset] = static_cast<const float*>(data);
  else if (port == kReady) p.ready = static_cast<float*>(data);
}

// Channels 1 to 3 play keyboards 1 to 3, every other channel keyboard 1.
void playMidi(Instrument& instrument, const uint8_t* bytes, uint32_t size, int32_t frame) {
  // Shorter messages, such as program changes and clock ticks, carry nothing played here, and this
  // check makes reading `bytes[2]` valid.
  if (size < 3) return;
  const int status = bytes[0] & 0xF0, channel = bytes[0] & 0x0F;
  NoteEvent event;
  event.key = bytes[1];
  // Status byte 0x92 has channel nibble 2 and plays keyboard 3; 0x93 has nibble 3 and falls back
  // to keyboard 1.
  event.keyboard = static_cast<int16_t>(channel < 3 ? channel + 1 : 1);
  if (status == LV2_MIDI_MSG_NOTE_ON && bytes[2] > 0) {
    event.velocity = bytes[2];
  } else if (status == LV2_MIDI_MSG_NOTE_ON || status == LV2_MIDI_MSG_NOTE_OFF) {
    event.kind = NoteEventKind::off;
    // A note-on with velocity 0 is MIDI's other form of note-off and carries no release speed, so
    // it passes -1 rather than 0.
    event.velocity = static_cast<int16_t>(status == LV2_MIDI_MSG_NOTE_OFF ? bytes[2] : -1);
  } else if (status == LV2_MIDI_MSG_CONTROLLER &&
             (bytes[1] == LV2_MIDI_CTL_ALL_SOUNDS_OFF || bytes[1] == LV2_MIDI_CTL_ALL_NOTES_OFF)) {
    event.kind = NoteEventKind::allOff;
  } else {
    return;
  }
  instrument.post(event, frame);
}

// An unconnected port and a NaN or infinite value both give the fallback, so what reaches the
// instrument is finite.
float control(const Plugin& p, Port port, float fallback) {
  const float* value = p.controls[port - kPreset];
  return value && std::isfinite(*value) ? *value : fallback;
}

void run(LV2_Handle handle, uint32_t frames) {
  Plugin& p = *static_cast<Plugin*>(handle);
  float* left = p.out[0];
  float* right = p.out[1];
  if (p.ready) *p.ready = p.instrument && p.instrument->ready() ? 1.0f : 0.0f;
  if (!p.instrument) {
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    return;
  }
  Instrument& instrument = *p.instrument;
  PlayerControls wanted;
  // Clamped before rounding so that a huge value cannot overflow the integer; 2.6 gives preset 3.
  // `Instrument::want` then narrows it to the presets there are.
  wanted.preset = static_cast<int>(std::lround(std::clamp(control(p, kPreset, 0), 0.0f, 1000.0f)));
  wanted.volumeDb = control(p, kVolume, 0);
  wanted.reverb = control(p, kReverb, 1) > 0.5f;
  wanted.reverbDb = control(p, kReverbLevel, 0);
  wanted.resonance = control(p, kResonance, 1) > 0.5f;
  instrument.want(wanted);

  // Each event lands on its own frame: the engine cuts the block there.
  if (p.midi) {
    LV2_ATOM_SEQUENCE_FOREACH(p.midi, event) {
      if (event->body.type != p.midiEvent) continue;  // time:Position and the rest are ignored
      // The time stamp is 64-bit and is brought into range before it is narrowed: in a block of
      // 256 frames, -5 becomes 0 and 300 becomes 256.
      const auto frame = static_cast<int32_t>(std::clamp<int64_t>(event->time.frames, 0, frames));
      // The MIDI bytes follow the event header directly, so `event + 1` points at the first of
      // them.
      playMidi(instrument, reinterpret_cast<const uint8_t*>(event + 1), event->body.size, frame);
    }
  }
  // Comes after the posting because offsets count from the start of the next render; rendered
  // first, the notes would sound a block late.
  instrument.render(left, right, static_cast<int32_t>(frames));
}

// Instantiating started the instrument, so that its strings render while the host sets up; a host
// that deactivates it stops its threads, and activating again starts them afresh.
void activate(LV2_Handle handle) {
  // The first activation finds the loader already running, and `start` then returns at once.
  if (Plugin& p = *static_cast<Plugin*>(handle); p.instrument) p.instrument->start();
}

void deactivate(LV2_Handle handle) {
  if (Plugin& p = *static_cast<Plugin*>(handle); p.instrument) p.instrument->stop();
}

// Deleting the plug-in also stops the instrument, so this waits for the loader thread to end.
void cleanup(LV2_Handle handle) { delete static_cast<Plugin*>(handle); }

LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t,
                      const LV2_Feature* const*) {
  Plugin& p = *static_cast<Plugin*>(handle);
  if (!p.instrument) return LV2_STATE_SUCCESS;
  int preset = 0;
  const std::string text = p.instrument->savedText(&preset);
  if (text.empty()) return LV2_STATE_SUCCESS;  // nothing installed yet
  // Copied to a fixed-width integer because an LV2 Int atom is 32 bits and the host reads it
  // through a pointer.
  const int32_t presetValue = preset;
  const uint32_t flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
  // The size counts the closing zero, which an LV2 String atom includes.
  LV2_State_Status status = store(state, p.voicingKey, text.c_str(), text.size() + 1, p.atomString, flags);
  if (status == LV2_STATE_SUCCESS)
    status = store(state, p.presetKey, &presetValue, sizeof presetValue, p.atomInt, flags);
  return status;
}

LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t,
                         const LV2_Feature* const*) {
  Plugin& p = *static_cast<Plugin*>(handle);
  if (!p.instrument) return LV2_STATE_SUCCESS;
  size_t size = 0;
  uint32_t type = 0, flags = 0;
  const void* data = retrieve(state, p.voicingKey, &size, &type, &flags);
  if (!data) return LV2_STATE_SUCCESS;  // a state saved before any instrument was installed
  if (type != p.atomString) {
    p.log("the saved instrument is not text; keeping the current one");
    return LV2_STATE_ERR_BAD_TYPE;
  }
  // `strnlen` leaves the closing zero out and stays within the stored size if there is none. The
  // length is taken now because the next `retrieve` overwrites `size`.
  const std::string_view text(static_cast<const char*>(data), strnlen(static_cast<const char*>(data), size));
  int32_t preset = -1;  // none saved: the preset control stands as it is
  const void* presetData = retrieve(state, p.presetKey, &size, &type, &flags);
  // A preset of another type or size is passed over, leaving -1, which `Instrument::restore`
  // replaces with the control's present value.
  if (presetData && type == p.atomInt && size == sizeof preset) std::memcpy(&preset, presetData, sizeof preset);
  std::string message;
  if (!p.instrument->restore(text, preset, &message)) {
    p.log("the saved instrument could not be read (" + message + "); keeping the current one");
    return LV2_STATE_ERR_UNKNOWN;
  }
  return LV2_STATE_SUCCESS;
}

const void* extensionData(const char* uri) {
  // Static because the host goes on using the returned pointer after this call.
  static const LV2_State_Interface state = {save, restore};
  return std::strcmp(uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}

const LV2_Descriptor kDescriptor = {kPluginUri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData};

}  // namespace

// The host counts up from 0 until it gets null, so one descriptor is offered.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
