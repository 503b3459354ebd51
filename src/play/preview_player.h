#pragma once
// The string preview: one string heard on its own, apart from the keyboard. The player keeps the
// last results of its preview service, asks it for renders and levels of the selected string, turns
// a result into a dry and a reverberated signal with the pluck noise, and adds that signal to the
// output from the audio thread.
//
// Threads: everything here is for the window thread except previewMix, which is the audio thread's.
// The two share only the play state, under the player's lock; the audio thread only tries the lock
// and skips its block when it is busy. Play buffers are dropped on the window thread alone (the audio
// thread reads them under the lock and never holds a reference of its own), so the audio thread
// never frees.

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "model/document.h"
#include "model/soundboard.h"
#include "synth/loudness.h"
#include "synth/preview_service.h"
#include "synth/samples.h"

namespace rellisk {

inline constexpr int kMaxPreviewEntries = 16;

struct SamplesDropper {
  void operator()(SamplesBlob* blob) const noexcept { dropReference(blob); }
};
// One reference to a play buffer (a stereo samples blob).
using PlayBufferRef = std::unique_ptr<SamplesBlob, SamplesDropper>;

// One stored result with the buffers made from it on its first play.
struct PreviewEntry {
  PreviewRenderRef render;
  double fadeTime = 0;  // s, the fade-in `dry` and `wet` were made with
  bool hasFade = false;
  PlayBufferRef dry;  // the note with its fade-in
  PlayBufferRef wet;  // the note through the room
  // The pluck noise, made once on the first play that asks for it.
  bool noiseTried = false;
  std::vector<float> noise;                    // mono, the variant's length m
  std::vector<float> noiseRoomLeft, noiseRoomRight;  // m + the room's length each
};

struct PreviewPlayer {
  PreviewService* service = nullptr;
  std::vector<std::unique_ptr<PreviewEntry>> entries;  // oldest first, at most kMaxPreviewEntries
  int pending = 0;                                     // requests not yet answered
  bool hasSelection = false;
  Uuid selected;

  // The play state, shared with the audio thread.
  std::shared_mutex lock;
  bool playing = false;
  int64_t position = 0;  // frames
  PlayBufferRef playDry, playWet;
  float dryGain = 0, wetGain = 0;

  PreviewPlayer() = default;
  PreviewPlayer(const PreviewPlayer&) = delete;
  PreviewPlayer& operator=(const PreviewPlayer&) = delete;
  ~PreviewPlayer();  // stops the service first, so that nothing is delivered into a dead player
};

// A player with a service of its own whose results go to `deliver` on the service's thread (which
// should hand them to the window thread's previewReceive). Null when the service cannot start.
PreviewPlayer* createPreviewPlayer(PreviewDeliver deliver, void* value);
struct PreviewPlayerDeleter {
  void operator()(PreviewPlayer* player) const noexcept { delete player; }
};
using PreviewPlayerPtr = std::unique_ptr<PreviewPlayer, PreviewPlayerDeleter>;

// A changed selection (flag or id) stops the preview; an unchanged one changes nothing.
void previewSelect(PreviewPlayer& player, bool hasSelection, const Uuid& id);

// The list holds a render of this string made from exactly these inputs.
bool previewMatches(const PreviewPlayer& player, const InstrumentString& string, double duration,
                    const RampSettings& ramp, const Soundboard& board);

// Stop, select the string, and ask the service for a render at its own force or for its levelled
// force. False, with nothing asked, when memory runs out.
bool previewRequestRender(PreviewPlayer& player, const InstrumentString& string, double duration,
                          const RampSettings& ramp, const Soundboard& board);
bool previewRequestLevel(PreviewPlayer& player, const InstrumentString& string, double duration,
                         const RampSettings& ramp, const Soundboard& board);

// Takes one delivered result and says what it was: 0, a result without a render (nothing stored);
// 1, a render result stored, or a level result without a render; 2, a level result stored, with the
// levelled force in `force`. A render replaces the entry with the same id, else pushes out the oldest
// when the list is full; `id` receives the string's id for a result with a render.
int previewReceive(PreviewPlayer& player, PreviewResult result, Uuid* id = nullptr, double* force = nullptr);

// Plays the selected string's render from its start; nothing without one, or when memory runs out.
// Levels in dB; the pluck noise scatters anew on every play.
void previewPlay(PreviewPlayer& player, double fadeTime, double gainDb, bool reverbEnabled, double reverbLevelDb,
                 bool pluckNoiseEnabled, double pluckNoiseLevelDb);
void previewSetGains(PreviewPlayer& player, double gainDb, bool reverbEnabled, double reverbLevelDb);
void previewStop(PreviewPlayer& player);
bool previewIsPlaying(PreviewPlayer& player);
// Seconds since the start, −1 when not playing.
double previewPosition(PreviewPlayer& player);
bool previewIsGenerating(const PreviewPlayer& player);

struct PreviewSamples {
  const float* left = nullptr;
  const float* right = nullptr;
  int32_t count = 0;
};
// The selected string's note (valid until the next call that changes the list) and its loudness in
// phon; nothing without a selection or a render of it.
std::optional<PreviewSamples> previewSamples(const PreviewPlayer& player);
std::optional<double> previewLoudness(const PreviewPlayer& player);

// Adds the playing preview to `count` frames; with the lock busy, the block is left as it is and the
// preview does not move on. Audio thread; the output chain's preview hook (its user value: the player).
void previewMix(void* player, float* left, float* right, int32_t count) noexcept;

}  // namespace rellisk
