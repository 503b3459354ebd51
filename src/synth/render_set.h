#pragma once
// What one render request asks for, and the string cache that answers it: the render set (the strings
// to keep rendered, those that sound on a key first), the currency test that decides whether a cached
// render still fits a string, and the cache's store and eviction. Used by the engine's render thread
// alone, which owns the cache; pure otherwise.

#include <cstdint>
#include <vector>

#include "model/document.h"
#include "synth/samples.h"
#include "synth/string_params.h"

namespace rellisk {

// The data of one render job: the instrument as the shell handed it over.
struct RenderRequest {
  int32_t generation = 0;
  std::vector<Register> registers;      // deep copies
  SoundboardBlob* soundboard = nullptr;  // one reference, dropped by destroyRenderRequest
  double duration = 0;                   // s
};
// The request, or null when memory is short (a register that cannot be copied is left out).
RenderRequest* makeRenderRequest(const Register* registers, int count, double duration, const Soundboard& board);
void destroyRenderRequest(RenderRequest* request);

struct RenderItem {
  const InstrumentString* string;  // into the request
  RampSettings ramp;
  bool sounding;
};

struct RenderSet {
  std::vector<RenderItem> items;  // sounding strings of every register on a keyboard, then the rest
  std::vector<Uuid> ids;          // every string of the request, rendered or not
};
RenderSet buildRenderSet(const std::vector<Register>& registers);
bool containsId(const std::vector<Uuid>& ids, const Uuid& id);

// Estimated bytes of the set's renders: its notes and their pluck noises.
uint64_t renderMemoryEstimate(const RenderSet& set, double duration);

struct CachedString {
  InstrumentString string;               // as last seen
  double duration = 0;                   // s of the note render
  RampSettings ramp;
  SoundboardBlob* soundboard = nullptr;  // one reference
  SamplesBlob* samples = nullptr;        // one reference
};

struct StringCache {
  std::vector<CachedString> entries;  // at most one per string id
  StringCache() = default;
  StringCache(const StringCache&) = delete;
  StringCache& operator=(const StringCache&) = delete;
  ~StringCache() { clear(); }
  void clear();
};

const CachedString* findCached(const StringCache& cache, const Uuid& id);
bool sameRampSettings(const RampSettings& a, const RampSettings& b);
// The entry was rendered from exactly these inputs (a not-a-number never matches).
bool isCurrent(const CachedString* entry, const InstrumentString& string, const RampSettings& ramp, double duration,
               const Soundboard& board);
// Stores the string's render, taking over the caller's `samples` reference and adding one to `board`.
// When the cache cannot grow, the caller's samples reference is dropped.
void storeCached(StringCache& cache, const InstrumentString& string, double duration, const RampSettings& ramp,
                 SoundboardBlob* board, SamplesBlob* samples);
// Drops every entry whose id is not in `ids`.
void evictCached(StringCache& cache, const std::vector<Uuid>& ids);

}  // namespace rellisk
