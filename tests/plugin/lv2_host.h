#pragma once
// A small LV2 host over lilv for the plug-in's tests: it finds the bundle built in the tree, gives
// the plug-in URID mapping and a log it can read back, connects every port to buffers of its own and
// sends MIDI at chosen frames. The state is saved and restored through the plug-in's own interface,
// into a table of properties kept here.

#include <lilv/lilv.h>
#include <lv2/atom/util.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "urid_map.h"

namespace rellisk::test {

// The bundle built in the tree first, then the system's specifications.
inline std::string pluginSearchPath() { return std::string(RELLISK_LV2_PATH) + ":/usr/lib/lv2"; }

// What the plug-in logged, from any of its threads.
class HostLog {
 public:
  std::vector<std::string> lines() {
    std::lock_guard hold(lock_);
    return lines_;
  }
  bool has(const std::string& part) {
    for (const std::string& line : lines())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  LV2_Log_Log feature{this, printLine, printList};

 private:
  static int printList(LV2_Log_Handle h, LV2_URID, const char* format, va_list args) {
    char text[2048];
    const int n = std::vsnprintf(text, sizeof text, format, args);
    auto& self = *static_cast<HostLog*>(h);
    std::lock_guard hold(self.lock_);
    self.lines_.emplace_back(text);
    return n;
  }
  static int printLine(LV2_Log_Handle h, LV2_URID type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = printList(h, type, format, args);
    va_end(args);
    return n;
  }
  std::mutex lock_;
  std::vector<std::string> lines_;
};

// The state as the plug-in stored it: property to type and bytes.
struct SavedState {
  struct Value {
    uint32_t type = 0;
    std::string bytes;
  };
  std::map<uint32_t, Value> values;
};

struct Note {
  uint32_t frame;
  uint8_t status, key, velocity;
};

class Host {
 public:
  Host() {
    ::setenv("LV2_PATH", pluginSearchPath().c_str(), 1);
    world_ = lilv_world_new();
    lilv_world_load_all(world_);
    LilvNode* uri = lilv_new_uri(world_, kPluginUri);
    plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
    lilv_node_free(uri);
  }
  ~Host() { lilv_world_free(world_); }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  const LilvPlugin* plugin() const { return plugin_; }
  UridMap& urids() { return map_; }

 private:
  LilvWorld* world_ = nullptr;
  const LilvPlugin* plugin_ = nullptr;
  UridMap map_;
};

// One instance with its buffers; every port is connected before the first run, as hosts must.
class Instance {
 public:
  // The ports by index, as the lv2info check finds them by symbol.
  static constexpr uint32_t kMidiPort = 0, kPresetPort = 3, kVolumePort = 4, kReverbPort = 5, kReadyPort = 8;
  static constexpr int kControls = 9;  // the highest port index and one

  Instance(Host& host, double rate = kRate) : host_(host) {
    features_[0] = {LV2_URID__map, &host.urids().feature};
    features_[1] = {LV2_LOG__log, &log.feature};
    instance_ = lilv_plugin_instantiate(host.plugin(), rate, features_list_);
    if (!instance_) return;
    midiEvent_ = host.urids().map(LV2_MIDI__MidiEvent);
    sequenceType_ = host.urids().map(LV2_ATOM__Sequence);
    const LilvPlugin* plugin = host.plugin();
    std::vector<float> defaults(lilv_plugin_get_num_ports(plugin));
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    for (uint32_t i = 3; i < kControls && i < defaults.size(); ++i) controls_[i] = defaults[i];
    lilv_instance_connect_port(instance_, kMidiPort, sequence_);
    for (uint32_t i = 3; i < kControls; ++i) lilv_instance_connect_port(instance_, i, &controls_[i]);
    lilv_instance_activate(instance_);
  }
  ~Instance() {
    if (!instance_) return;
    lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  bool valid() const { return instance_ != nullptr; }
  void activate() { lilv_instance_activate(instance_); }
  void deactivate() { lilv_instance_deactivate(instance_); }
  void set(uint32_t port, float value) { controls_[port] = value; }
  float control(uint32_t port) const { return controls_[port]; }
  bool ready() const { return controls_[kReadyPort] > 0.5f; }

  // Runs one block of `frames` with the notes, appending both channels to `left` and `right`.
  void run(uint32_t frames, const std::vector<Note>& notes = {}) {
    auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(sequence_);
    seq->atom.type = sequenceType_;
    seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
    seq->body.unit = 0;
    seq->body.pad = 0;
    for (const Note& note : notes) {
      struct {
        LV2_Atom_Event event;
        uint8_t bytes[8];
      } e{};
      e.event.time.frames = note.frame;
      e.event.body.type = midiEvent_;
      e.event.body.size = 3;
      e.bytes[0] = note.status;
      e.bytes[1] = note.key;
      e.bytes[2] = note.velocity;
      lv2_atom_sequence_append_event(seq, sizeof sequence_ - sizeof(LV2_Atom), &e.event);
    }
    const size_t at = left.size();
    left.resize(at + frames);
    right.resize(at + frames);
    lilv_instance_connect_port(instance_, 1, left.data() + at);
    lilv_instance_connect_port(instance_, 2, right.data() + at);
    lilv_instance_run(instance_, frames);
  }

  // Runs silent blocks, at about the pace of real time, until the strings are ready; false after
  // `seconds` of waiting. The samples are dropped.
  bool waitUntilReady(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
      run(512);  // the ready port is only written by a run
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (!ready() && std::chrono::steady_clock::now() < end);
    left.clear();
    right.clear();
    return ready();
  }

  const LV2_State_Interface* stateInterface() const {
    return static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
  }
  LV2_State_Status save(SavedState& state) {
    return stateInterface()->save(lilv_instance_get_handle(instance_), storeValue, &state,
                                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features_list_);
  }
  LV2_State_Status restore(const SavedState& state) {
    return stateInterface()->restore(lilv_instance_get_handle(instance_), retrieveValue,
                                     const_cast<SavedState*>(&state), 0, features_list_);
  }

  HostLog log;
  std::vector<float> left, right;

 private:
  static LV2_State_Status storeValue(LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type,
                                     uint32_t) {
    static_cast<SavedState*>(h)->values[key] = {type, std::string(static_cast<const char*>(value), size)};
    return LV2_STATE_SUCCESS;
  }
  static const void* retrieveValue(LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) {
    auto& values = static_cast<SavedState*>(h)->values;
    auto found = values.find(key);
    if (found == values.end()) return nullptr;
    *size = found->second.bytes.size();
    *type = found->second.type;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return found->second.bytes.data();
  }

  Host& host_;
  LilvInstance* instance_ = nullptr;
  LV2_Feature features_[2];
  const LV2_Feature* features_list_[3] = {&features_[0], &features_[1], nullptr};
  LV2_URID midiEvent_ = 0, sequenceType_ = 0;
  alignas(8) uint8_t sequence_[8192] = {};
  float controls_[kControls] = {};
};

}  // namespace rellisk::test
