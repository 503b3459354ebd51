/*
 * Keeps a synth engine supplied with an instrument from a loader thread, so that the audio thread
 * need not wait for files or devices. The audio side leaves its wishes in atomics through `want`
 * and wakes the loader, whose loop compares them with `presetShown_` and `applied_`, then installs
 * a preset or adjusts the running engine. A restored document takes the same `install` path from
 * the host's thread, which is why both sides work under `installLock_`. `live_` hands the engine
 * to `post` and `render` without that lock, so `stop` must not overlap them.
 */
#include "plugin/instrument.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "geometry/voicing_reader.h"
#include "model/json.h"
#include "model/pitch.h"
#include "model/soundboard.h"
#include "model/voicing.h"
#include "platform/platform.h"
#include "play/voices.h"
#include "settings/preset_files.h"
#include "settings/settings.h"
#include "synth/opencl_device.h"

namespace rellisk {
namespace fs = std::filesystem;

namespace {

// How often the loader looks in on the strings while they render, and how long it sleeps otherwise
// should a wake-up have gone astray.
constexpr auto kRenderCheck = std::chrono::milliseconds(10);
constexpr auto kIdleSleep = std::chrono::milliseconds(1000);

// The settings and the soundboard library are the process's: the first instance reads them from its
// bundle and the user's folder.
void loadLibraries(const fs::path& bundle) {
  // An instance made at the same moment waits here until the first has finished loading, so none
  // collects its presets before the settings are there.
  static std::once_flag once;
  std::call_once(once, [&] {
    loadSettings();
    scanSoundboards(bundle / "soundboards", importedSoundboardFolder(appDataFolder()));
  });
}

// The settings' device where it exists, else the first; the reason when there is none.
std::optional<std::string> chooseDevice() {
  std::string message;
  if (!ensureOpenCL(&message)) return message;
  selectOpenCLDeviceLabelled(currentSettings().openclDevice.view());
  return std::nullopt;
}

}  // namespace

Instrument::Instrument(const fs::path& bundle, LogLine log) : log_(std::move(log)) {
  loadLibraries(bundle);
  // Filled before `start` makes the loader and left unchanged afterwards, which lets `readPreset`
  // and `want` read it on different threads without a lock.
  presets_ = collectPresets(bundle / "presets");
  if (presets_.empty()) log_(pathText(bundle / "presets") + ": there are no presets in the bundle");
  start();
}

void Instrument::start() {
  if (loader_.joinable()) return;
  wake_ = std::make_unique<WakeSignal>();
  if (!wake_->valid()) {
    log_("Rellisk stays silent: the system could not make its loader's wake-up signal");
    wake_.reset();
    return;
  }
  loader_ = std::thread(&Instrument::loaderMain, this);
}

// The join comes before the lock because the loader takes `installLock_` on each pass and could
// never finish if it were held here. `document_` and `presetShown_` survive, so the next start
// reinstalls the same document instead of reading the preset again.
void Instrument::stop() {
  if (!loader_.joinable()) return;
  wake_->stop();
  loader_.join();
  std::lock_guard hold(installLock_);
  live_.store(nullptr);
  engine_.reset();
  watching_ = false;
  ready_.store(false);
}

void Instrument::loaderMain() {
  if (std::optional<std::string> problem = chooseDevice())
    log_("Rellisk stays silent: the strings cannot be rendered without OpenCL (" + *problem + ")");
  {
    std::lock_guard hold(installLock_);
    engine_.reset(createSynthEngine(nullptr, nullptr));
    if (!engine_) {
      log_("Rellisk stays silent: its engine could not start");
      return;
    }
    live_.store(engine_.get());
    if (document_) install(*document_);  // from before a stop, or restored while the device was chosen
  }
  while (!wake_->stopped()) {
    bool rendering = false;
    {
      std::lock_guard hold(installLock_);
      const PlayerControls controls = wanted();
      // `presetShown_` starts at -1 and a wanted preset is at least 0, so without a restore the
      // first pass reads a preset. Installing applies the controls too, hence the `else`. After a
      // failed read `applied_` still holds the old preset number, so the next pass applies the
      // controls once to the document that stayed.
      if (controls.preset != presetShown_) {
        presetShown_ = controls.preset;  // a preset that cannot be read is not tried again
        std::string message;
        if (std::optional<Document> document = readPreset(controls.preset, &message))
          install(*document);
        else
          log_(message);
      } else if (document_ && !(controls == applied_)) {
        applyControls(controls);
      }
      checkReady();
      rendering = watching_;
    }
    // Waits with the lock released, so that saving and restoring can go ahead meanwhile.
    wake_->wait(rendering ? kRenderCheck : kIdleSleep);
  }
}

std::optional<Document> Instrument::readPreset(int index, std::string* message) {
  if (index < 0 || index >= static_cast<int>(presets_.size())) {
    *message = "There is no preset " + std::to_string(index) + ".";
    return std::nullopt;
  }
  std::optional<Document> document = readVoicing(presets_[index], message);
  if (!document) *message = pathText(presets_[index]) + ": " + *message;
  return document;
}

void Instrument::install(Document document) {
  Synth& engine = *engine_;
  const Settings settings = currentSettings();
  // Stored before the key signature is applied to the local copy, so `savedText` writes the
  // document without the user's key setting worked into it.
  document_ = document;
  applyControls(wanted());
  for (Register& reg : document.registers) applyKeySignature(reg, settings.sharps);
  setKeySignature(engine, settings.sharps, settings.isMinor);
  ready_.store(false);
  watching_ = requestDocumentRender(engine, document);
  if (watching_) {
    watch_.asked(engine);
    wake_->signal();  // from a restore, the loader may be asleep
  } else {
    log_("Rellisk stays silent: the bundle holds no soundboards");
  }
}

// The document's settings go first because the calls after them override three of the six; the
// other way round the player's controls would be lost. Levels add and switches combine: a document
// at -6 dB with the control at +2 plays at -4 dB, and reverb sounds when both sides have it on.
void Instrument::applyControls(const PlayerControls& c) {
  Synth& engine = *engine_;
  const Document& d = *document_;
  setPlaybackSettings(engine, d);
  setMasterVolume(engine, d.masterVolume + c.volumeDb);
  setReverb(engine, d.reverbEnabled && c.reverb, d.reverbLevel + c.reverbDb);
  setSympatheticResonance(engine, d.sympatheticResonanceEnabled && c.resonance, d.sympatheticResonanceLevel);
  applied_ = c;
}

void Instrument::checkReady() {
  if (!watching_ || !watch_.ready(*engine_)) return;
  watching_ = false;
  if (renderStatus(*engine_).failed)
    log_("Rellisk stays silent: some strings could not be rendered on " + currentOpenCLLabel());
  else
    ready_.store(true);
}

// The five loads are not one snapshot. A mixture caught while `want` is storing is put right on a
// later pass, since `want` signals after its last store.
PlayerControls Instrument::wanted() const noexcept {
  return {wantedPreset_.load(), wantedVolume_.load(), wantedReverb_.load(), wantedReverbDb_.load(),
          wantedResonance_.load()};
}

void Instrument::want(const PlayerControls& c) noexcept {
  PlayerControls next = c;
  // With 5 presets a request for 9 becomes 4; with none it becomes 0. Clamping before the
  // comparison keeps an out-of-range control from waking the loader each block.
  next.preset = std::clamp(c.preset, 0, std::max(0, static_cast<int>(presets_.size()) - 1));
  if (next == wanted()) return;  // the host passes its controls every block
  wantedPreset_.store(next.preset);
  wantedVolume_.store(next.volumeDb);
  wantedReverb_.store(next.reverb);
  wantedReverbDb_.store(next.reverbDb);
  wantedResonance_.store(next.resonance);
  if (wake_) wake_->signal();
}

void Instrument::post(const NoteEvent& event, int32_t frame) noexcept {
  if (Synth* engine = live_.load()) postNoteEvent(*engine, event, frame);
}

void Instrument::render(float* left, float* right, int32_t frames) noexcept {
  if (Synth* engine = live_.load()) {
    renderBlock(*engine, left, right, frames);
  } else {
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
  }
}

std::string Instrument::savedText(int* preset) {
  // The lock keeps the document and its preset number a matching pair.
  std::lock_guard hold(installLock_);
  *preset = presetShown_;
  if (!document_) return {};
  JsonPtr tree = voicingJson(*document_);
  return tree ? jsonSerialize(*tree) : std::string();
}

bool Instrument::restore(std::string_view text, int preset, std::string* message) {
  JsonPtr root = jsonParse(text, message);
  if (!root) return false;
  std::optional<Document> document = documentFromJson(*root, message);
  if (!document) return false;
  // Parsing is finished by now, so bad text has changed nothing and the lock is held for the
  // exchange alone.
  std::lock_guard hold(installLock_);
  presetShown_ = preset >= 0 ? preset : wantedPreset_.load();
  if (engine_)
    install(std::move(*document));
  else
    document_ = std::move(*document);  // installed once the engine is made
  return true;
}

}  // namespace rellisk
