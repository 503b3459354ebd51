#pragma once
// The instrument one plug-in instance plays: its own engine, the voicing document installed on it, and a
// loader thread of its own for everything slow (choosing the OpenCL device, reading presets, handing
// the engine a new instrument, pushing the player's controls), so that the host's audio thread only
// plays notes and renders.
//
// Threads: the host's audio thread calls `post`, `render` and `want`; the host's other threads
// create, save, restore and destroy.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "model/document.h"
#include "platform/wake_signal.h"
#include "play/document_render.h"
#include "play/synth.h"

namespace rellisk {

// The player's controls, each applied on top of the document's own playback settings, so that at
// their defaults the instrument sounds as it does in the program.
struct PlayerControls {
  int preset = 0;
  float volumeDb = 0;       // added to the document's master volume
  bool reverb = true;       // off silences the document's reverb
  float reverbDb = 0;       // added to the document's reverb level
  bool resonance = true;    // off silences the document's sympathetic resonance
  friend bool operator==(const PlayerControls&, const PlayerControls&) = default;
};

// Where log lines go: a host's log, or standard error. Called from non-audio threads only.
using LogLine = std::function<void(const std::string& line)>;

class Instrument {
 public:
  // `bundle` holds presets/ and soundboards/. Starts, as `start` does.
  Instrument(const std::filesystem::path& bundle, LogLine log);
  ~Instrument() { stop(); }
  Instrument(const Instrument&) = delete;
  Instrument& operator=(const Instrument&) = delete;

  // Starts the loader, which makes the engine and renders the installed document, or the preset the
  // control asks for when there is none. Never fails for want of OpenCL: the instrument then stays
  // silent. Started already, nothing happens.
  void start();
  // Stops the loader and every thread of the engine, keeping the document for the next start.
  void stop();

  // Audio thread. The event lands `frame` frames into the next render; it is dropped before the
  // engine is made, or when the engine's queue is full.
  void post(const NoteEvent& event, int32_t frame) noexcept;
  void render(float* left, float* right, int32_t frames) noexcept;
  void want(const PlayerControls& controls) noexcept;

  // The installed document as voicing text and the preset control it was chosen with; empty text
  // before any document is installed.
  std::string savedText(int* preset);
  // Replaces the instrument with the document in `text`, chosen with preset control value `preset`
  // (negative: the control's present value); false (the current one kept) with the reason.
  bool restore(std::string_view text, int preset, std::string* message);

  // Every string of the installed document rendered, its pluck and release noises made. Any thread.
  bool ready() const noexcept { return ready_.load(); }

 private:
  void loaderMain();
  // Under installLock_, with the engine made.
  void install(Document document);
  void applyControls(const PlayerControls& controls);
  PlayerControls wanted() const noexcept;
  // Moves the readiness of the installed document on; loader thread.
  void checkReady();
  std::optional<Document> readPreset(int index, std::string* message);

  LogLine log_;
  std::vector<std::filesystem::path> presets_;
  SynthPtr engine_;                       // made by the loader, once the device is chosen
  std::atomic<Synth*> live_{nullptr};      // the engine, for the audio thread, once made

  // Guards the installed document and the controls last applied to it.
  std::mutex installLock_;
  std::optional<Document> document_;
  int presetShown_ = -1;  // the preset control's value the installed document answers
  PlayerControls applied_;

  // What the audio thread last asked for, packed for the loader.
  std::atomic<int32_t> wantedPreset_{0};
  std::atomic<float> wantedVolume_{0}, wantedReverbDb_{0};
  std::atomic<bool> wantedReverb_{true}, wantedResonance_{true};

  // Under installLock_: the installed document's strings are on their way.
  ReadyWatch watch_;
  bool watching_ = false;
  std::atomic<bool> ready_{false};

  // The loader sleeps until a control changes or a document is installed, and looks in on the render
  // now and then while the strings are on their way. Made afresh by each start, which the host never
  // calls while its audio thread runs.
  std::unique_ptr<WakeSignal> wake_;
  std::thread loader_;
};

}  // namespace rellisk
