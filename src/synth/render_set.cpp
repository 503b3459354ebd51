#include "synth/render_set.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace rellisk {

RenderRequest* makeRenderRequest(const Register* registers, int count, double duration, const Soundboard& board) {
  RenderRequest* request = nullptr;
  try {
    request = new RenderRequest;
    request->duration = duration;
    request->soundboard = makeShared<Soundboard>(board);
    if (!request->soundboard) throw std::bad_alloc();
    request->registers.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
      if (auto copy = copyRegister(registers[i])) request->registers.push_back(std::move(*copy));
    }
    return request;
  } catch (const std::bad_alloc&) {
    destroyRenderRequest(request);
    return nullptr;
  }
}

void destroyRenderRequest(RenderRequest* request) {
  if (!request) return;
  dropReference(request->soundboard);
  delete request;
}

RenderSet buildRenderSet(const std::vector<Register>& registers) {
  RenderSet set;
  std::vector<std::vector<bool>> sounding;
  sounding.reserve(registers.size());
  for (const Register& reg : registers) {
    sounding.push_back(soundingStrings(reg));
    for (const InstrumentString& s : reg.strings) set.ids.push_back(s.id);
  }
  // Strings that speak on a key come first, so that the instrument becomes playable soonest.
  for (bool soundingPass : {true, false}) {
    for (size_t r = 0; r < registers.size(); ++r) {
      const Register& reg = registers[r];
      if (!reg.keyboards[0] && !reg.keyboards[1] && !reg.keyboards[2]) continue;
      RampSettings registerRamp = registerRampSettings(reg);
      for (size_t i = 0; i < reg.strings.size(); ++i) {
        const InstrumentString& s = reg.strings[i];
        if (sounding[r][i] != soundingPass || !isRenderable(s)) continue;
        set.items.push_back({&s, stringRampSettings(registerRamp, s.id), sounding[r][i]});
      }
    }
  }
  return set;
}

bool containsId(const std::vector<Uuid>& ids, const Uuid& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

uint64_t renderMemoryEstimate(const RenderSet& set, double duration) {
  auto note = static_cast<uint64_t>(std::max(0.0, std::trunc(duration * kSampleRate)));
  uint64_t floats = 0;
  for (const RenderItem& item : set.items) {
    double ramp = item.string->attackRampMax / 1000;
    // Four pluck-noise variants of seven bands, each as long as the slowest attack allows.
    uint64_t pluck = ramp < 0.1 ? 1232 : 7 * static_cast<uint64_t>(std::trunc(std::min(ramp, 4.0) * 0.04 * kSampleRate));
    floats += 2 * note + 4 * pluck;
  }
  return 4 * floats;
}

void StringCache::clear() {
  for (CachedString& entry : entries) {
    dropReference(entry.samples);
    dropReference(entry.soundboard);
  }
  entries.clear();
}

const CachedString* findCached(const StringCache& cache, const Uuid& id) {
  for (const CachedString& entry : cache.entries)
    if (entry.string.id == id) return &entry;
  return nullptr;
}

bool sameRampSettings(const RampSettings& a, const RampSettings& b) {
  return a.rampCycles == b.rampCycles && a.rampSeconds == b.rampSeconds && a.rampScatter == b.rampScatter &&
         a.rampScatterFrequency == b.rampScatterFrequency && a.rampSeed == b.rampSeed;
}

bool isCurrent(const CachedString* entry, const InstrumentString& string, const RampSettings& ramp, double duration,
               const Soundboard& board) {
  return entry && entry->samples && sameRenderInputs(entry->string, string) && entry->duration == duration &&
         sameRampSettings(entry->ramp, ramp) && entry->soundboard && soundboardsEqual(entry->soundboard->value, board);
}

void storeCached(StringCache& cache, const InstrumentString& string, double duration, const RampSettings& ramp,
                 SoundboardBlob* board, SamplesBlob* samples) {
  auto found = std::find_if(cache.entries.begin(), cache.entries.end(),
                            [&](const CachedString& e) { return e.string.id == string.id; });
  CachedString* entry;
  if (found != cache.entries.end()) {
    entry = &*found;
  } else {
    try {
      entry = &cache.entries.emplace_back();
    } catch (const std::bad_alloc&) {
      dropReference(samples);
      return;
    }
  }
  // The same samples may be stored again: take the new references before dropping the old.
  addReference(board);
  dropReference(entry->samples);
  dropReference(entry->soundboard);
  entry->string = string;
  entry->duration = duration;
  entry->ramp = ramp;
  entry->soundboard = board;
  entry->samples = samples;
}

void evictCached(StringCache& cache, const std::vector<Uuid>& ids) {
  auto kept = std::stable_partition(cache.entries.begin(), cache.entries.end(),
                                    [&](const CachedString& e) { return containsId(ids, e.string.id); });
  for (auto it = kept; it != cache.entries.end(); ++it) {
    dropReference(it->samples);
    dropReference(it->soundboard);
  }
  cache.entries.erase(kept, cache.entries.end());
}

}  // namespace rellisk
