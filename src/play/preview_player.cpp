#include "play/preview_player.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

#include "play/noise.h"
#include "play/onset.h"
#include "play/pluck_noise.h"
#include "synth/render_set.h"
#include "synth/room.h"
#include "synth/string_params.h"
#include "synth/string_render.h"

namespace rellisk {

namespace {

PreviewEntry* findEntry(const PreviewPlayer& player, const Uuid& id) {
  for (const auto& entry : player.entries)
    if (entry->render->value.string.id == id) return entry.get();
  return nullptr;
}

PreviewEntry* selectedEntry(const PreviewPlayer& player) {
  return player.hasSelection ? findEntry(player, player.selected) : nullptr;
}

StereoBuffer allocateBuffer(int32_t count) {
  StereoBuffer buffer;
  buffer.samples.reset(new (std::nothrow) float[2 * static_cast<size_t>(count)]);
  if (buffer.samples) buffer.count = count;
  return buffer;
}

// A buffer that holds a non-finite sample is refused, so nothing of it can reach the device.
PlayBufferRef publish(StereoBuffer buffer) { return PlayBufferRef(makeSamplesBlob(std::move(buffer))); }

int64_t fadeFrames(double fadeTime, int64_t count) {
  const double frames = std::trunc(kSampleRate * fadeTime);
  return frames > 0 ? static_cast<int64_t>(std::min(frames, static_cast<double>(count))) : 0;
}

// The entry's dry and wet buffers for this fade-in, made anew unless they were made for it before.
bool prepareBuffers(PreviewEntry& entry, double fadeTime) {
  if (entry.hasFade && entry.fadeTime == fadeTime) return true;
  const StereoBuffer& note = entry.render->value.samples;
  const int32_t n = note.count;
  StereoBuffer dry = allocateBuffer(n), wet = allocateBuffer(n);
  if (!dry.samples || !wet.samples) return false;
  std::copy_n(note.samples.get(), 2 * static_cast<size_t>(n), dry.samples.get());
  fadeEdges(dry.left(), dry.right(), n, fadeFrames(fadeTime, n));
  if (!convolveWhole(dry.left(), dry.right(), static_cast<size_t>(n), wet.left(), wet.right())) return false;
  fadeEdges(wet.left(), wet.right(), n, 0);
  PlayBufferRef dryRef = publish(std::move(dry)), wetRef = publish(std::move(wet));
  if (!dryRef || !wetRef) return false;
  entry.dry = std::move(dryRef);
  entry.wet = std::move(wetRef);
  entry.fadeTime = fadeTime;
  entry.hasFade = true;
  return true;
}

// The pluck noise of the entry's string and its room signal, made on its first play with noise. The
// envelope runs at the speed of the fade-in, so a 1 ms fade plays it as a voice plucked in 1 ms would.
void prepareNoise(PreviewEntry& entry, double fadeTime) {
  if (entry.noiseTried) return;
  entry.noiseTried = true;  // a failure is not tried again: the note plays without noise
  try {
    PluckNoiseVariant variant;
    if (!makePluckNoiseVariant(entry.render->value.string, variant)) return;
    const int32_t m = variant.length;
    const double pace = fadeTime / 0.001;
    const double perSample = 1 / 44.1 / (pace > 0.1 ? std::min(pace, 4.0) : 0.1);  // NaN: the fastest
    std::vector<float> noise(static_cast<size_t>(m), 0.0f);
    for (int32_t b = 0; b < kPluckBands; ++b) {
      const float* band = variant.bands.data() + static_cast<size_t>(b) * m;
      for (int32_t j = 0; j < m; ++j) noise[j] += band[j] * pluckEnvelope(variant, b, static_cast<float>(j * perSample));
    }
    const size_t roomCount = static_cast<size_t>(m) + kRoomImpulseLength;
    std::vector<float> left(roomCount, 0.0f);
    std::copy(noise.begin(), noise.end(), left.begin());
    std::vector<float> right = left;
    if (!convolveWhole(left.data(), right.data(), roomCount, left.data(), right.data())) return;
    entry.noise = std::move(noise);
    entry.noiseRoomLeft = std::move(left);
    entry.noiseRoomRight = std::move(right);
  } catch (const std::bad_alloc&) {
  }
}

// This play's dry and wet buffers: the entry's own with g × the noise added, the dry over the noise's
// length, the wet over the note's with the note's fade-out.
bool addNoise(const PreviewEntry& entry, float g, PlayBufferRef& dry, PlayBufferRef& wet) {
  const Samples& plainDry = dry->value;
  const Samples& plainWet = wet->value;
  const int32_t n = plainDry.count();
  StereoBuffer noisyDry = allocateBuffer(n), noisyWet = allocateBuffer(n);
  if (!noisyDry.samples || !noisyWet.samples) return false;
  std::copy_n(plainDry.left(), 2 * static_cast<size_t>(n), noisyDry.samples.get());
  const size_t shared = std::min(entry.noise.size(), static_cast<size_t>(n));
  for (size_t j = 0; j < shared; ++j) {
    noisyDry.left()[j] += g * entry.noise[j];
    noisyDry.right()[j] += g * entry.noise[j];
  }
  const size_t room = std::min(entry.noiseRoomLeft.size(), static_cast<size_t>(n));
  for (size_t j = 0; j < static_cast<size_t>(n); ++j) {
    noisyWet.left()[j] = j < room ? g * entry.noiseRoomLeft[j] : 0.0f;
    noisyWet.right()[j] = j < room ? g * entry.noiseRoomRight[j] : 0.0f;
  }
  fadeEdges(noisyWet.left(), noisyWet.right(), n, 0);
  for (size_t j = 0; j < static_cast<size_t>(n); ++j) {
    noisyWet.left()[j] += plainWet.left()[j];
    noisyWet.right()[j] += plainWet.right()[j];
  }
  PlayBufferRef dryRef = publish(std::move(noisyDry)), wetRef = publish(std::move(noisyWet));
  if (!dryRef || !wetRef) return false;
  dry = std::move(dryRef);
  wet = std::move(wetRef);
  return true;
}

// A level that gives no finite gain gives silence rather than a non-finite sample.
float decibelGain(double db) {
  const float gain = static_cast<float>(std::pow(10.0, db / 20));
  return std::isfinite(gain) ? gain : 0.0f;
}

bool postRequest(PreviewPlayer& player, bool level, const InstrumentString& string, double duration,
                 const RampSettings& ramp, const Soundboard& board) {
  previewStop(player);
  player.hasSelection = true;
  player.selected = string.id;
  PreviewRequest request;
  request.level = level;
  request.string = string;
  request.duration = duration;
  request.ramp = ramp;
  request.soundboard = board;
  if (level && previewMatches(player, string, duration, ramp, board)) {
    request.loudnessKnown = true;
    request.loudness = findEntry(player, string.id)->render->value.loudness;
  }
  if (!postPreviewRequest(player.service, request)) return false;
  ++player.pending;
  return true;
}

}  // namespace

PreviewPlayer::~PreviewPlayer() { destroyPreviewService(service); }

PreviewPlayer* createPreviewPlayer(PreviewDeliver deliver, void* value) {
  auto* player = new (std::nothrow) PreviewPlayer;
  if (!player) return nullptr;
  try {
    // Room for every entry now, so that storing a result never has to grow the list.
    player->entries.reserve(kMaxPreviewEntries);
  } catch (const std::bad_alloc&) {
    delete player;
    return nullptr;
  }
  player->service = createPreviewService(deliver, value);
  if (!player->service) {
    delete player;
    return nullptr;
  }
  return player;
}

void previewSelect(PreviewPlayer& player, bool hasSelection, const Uuid& id) {
  if (hasSelection == player.hasSelection && (!hasSelection || id == player.selected)) return;
  previewStop(player);
  player.hasSelection = hasSelection;
  player.selected = hasSelection ? id : Uuid{};
}

bool previewMatches(const PreviewPlayer& player, const InstrumentString& string, double duration,
                    const RampSettings& ramp, const Soundboard& board) {
  const PreviewEntry* entry = findEntry(player, string.id);
  if (!entry) return false;
  const PreviewRender& render = entry->render->value;
  return sameRenderInputs(render.string, string) && render.duration == duration && sameRampSettings(render.ramp, ramp) &&
         soundboardsEqual(render.soundboard, board);
}

bool previewRequestRender(PreviewPlayer& player, const InstrumentString& string, double duration,
                          const RampSettings& ramp, const Soundboard& board) {
  return postRequest(player, false, string, duration, ramp, board);
}

bool previewRequestLevel(PreviewPlayer& player, const InstrumentString& string, double duration,
                         const RampSettings& ramp, const Soundboard& board) {
  return postRequest(player, true, string, duration, ramp, board);
}

int previewReceive(PreviewPlayer& player, PreviewResult result, Uuid* id, double* force) {
  if (player.pending > 0) --player.pending;
  const int missing = result.level ? 1 : 0;
  if (!result.render) return missing;
  std::unique_ptr<PreviewEntry> entry(new (std::nothrow) PreviewEntry);
  if (!entry) return missing;
  entry->render = std::move(result.render);
  const Uuid stringId = entry->render->value.string.id;
  auto& entries = player.entries;
  auto same = std::find_if(entries.begin(), entries.end(),
                           [&](const auto& e) { return e->render->value.string.id == stringId; });
  if (same != entries.end()) {
    entries.erase(same);
  } else if (entries.size() >= kMaxPreviewEntries) {
    entries.erase(entries.begin());
  }
  entries.push_back(std::move(entry));  // within the room reserved at creation
  if (id) *id = stringId;
  if (result.level && force) *force = result.force;
  return result.level ? 2 : 1;
}

void previewPlay(PreviewPlayer& player, double fadeTime, double gainDb, bool reverbEnabled, double reverbLevelDb,
                 bool pluckNoiseEnabled, double pluckNoiseLevelDb) {
  PreviewEntry* entry = selectedEntry(player);
  if (!entry || !prepareBuffers(*entry, fadeTime)) return;
  addReference(entry->dry.get());
  addReference(entry->wet.get());
  PlayBufferRef dry(entry->dry.get()), wet(entry->wet.get());
  if (pluckNoiseEnabled) {
    prepareNoise(*entry, fadeTime);
    if (!entry->noise.empty()) {
      const StereoBuffer& note = entry->render->value.samples;
      const float g = noiseGain(onsetPeakB(note.left(), note.right(), note.count, 0.1), pluckNoiseLevelDb,
                                pluckNoiseTerm());
      if (!addNoise(*entry, g, dry, wet)) return;
    }
  }
  {
    std::unique_lock guard(player.lock);
    player.playing = true;
    player.position = 0;
    player.playDry.swap(dry);
    player.playWet.swap(wet);
  }
  // What played before is dropped here, out of the lock.
  previewSetGains(player, gainDb, reverbEnabled, reverbLevelDb);
}

void previewSetGains(PreviewPlayer& player, double gainDb, bool reverbEnabled, double reverbLevelDb) {
  const float dry = decibelGain(gainDb);
  const float wet = reverbEnabled ? decibelGain(gainDb + reverbLevelDb) : 0.0f;
  std::unique_lock guard(player.lock);
  player.dryGain = dry;
  player.wetGain = wet;
}

void previewStop(PreviewPlayer& player) {
  PlayBufferRef dry, wet;  // dropped after the lock is released
  std::unique_lock guard(player.lock);
  player.playing = false;
  dry.swap(player.playDry);
  wet.swap(player.playWet);
}

bool previewIsPlaying(PreviewPlayer& player) {
  std::shared_lock guard(player.lock);
  return player.playing;
}

double previewPosition(PreviewPlayer& player) {
  std::shared_lock guard(player.lock);
  return player.playing ? static_cast<double>(player.position) / kSampleRate : -1;
}

bool previewIsGenerating(const PreviewPlayer& player) { return player.pending > 0; }

std::optional<PreviewSamples> previewSamples(const PreviewPlayer& player) {
  const PreviewEntry* entry = selectedEntry(player);
  if (!entry) return std::nullopt;
  const StereoBuffer& note = entry->render->value.samples;
  return PreviewSamples{note.left(), note.right(), note.count};
}

std::optional<double> previewLoudness(const PreviewPlayer& player) {
  const PreviewEntry* entry = selectedEntry(player);
  if (!entry) return std::nullopt;
  return entry->render->value.loudness;
}

void previewMix(void* user, float* left, float* right, int32_t count) noexcept {
  auto& player = *static_cast<PreviewPlayer*>(user);
  std::unique_lock guard(player.lock, std::try_to_lock);
  if (!guard.owns_lock() || !player.playing || !player.playDry || count <= 0) return;
  const Samples& dry = player.playDry->value;
  const int64_t at = player.position;
  const int32_t k = static_cast<int32_t>(std::min<int64_t>(count, dry.count() - at));
  const float* dryLeft = dry.left() + at;
  const float* dryRight = dry.right() + at;
  const float dryGain = player.dryGain;
  if (player.playWet) {
    const float* wetLeft = player.playWet->value.left() + at;
    const float* wetRight = player.playWet->value.right() + at;
    const float wetGain = player.wetGain;
    for (int32_t i = 0; i < k; ++i) {
      left[i] += wetLeft[i] * wetGain + dryLeft[i] * dryGain;
      right[i] += wetRight[i] * wetGain + dryRight[i] * dryGain;
    }
  } else {
    for (int32_t i = 0; i < k; ++i) {
      left[i] += dryLeft[i] * dryGain;
      right[i] += dryRight[i] * dryGain;
    }
  }
  player.position = at + k;
  if (player.position >= dry.count()) player.playing = false;
}

}  // namespace rellisk
