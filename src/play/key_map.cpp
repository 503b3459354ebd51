#include "play/key_map.h"

#include <cmath>
#include <mutex>
#include <new>

#include "model/pitch.h"
#include "play/release_tails.h"
#include "play/synth.h"

namespace rellisk {

void retainEntry(const KeyMapEntry& entry) noexcept {
  addReference(entry.samples);
  addReference(entry.soundboard);
  addReference(entry.resonators);
}

void releaseEntry(KeyMapEntry& entry) noexcept {
  dropReference(entry.samples);
  dropReference(entry.soundboard);
  dropReference(entry.resonators);
  entry.samples = nullptr;
  entry.soundboard = nullptr;
  entry.resonators = nullptr;
}

KeyMap::~KeyMap() {
  for (auto& keyboard : keys)
    for (auto& entries : keyboard)
      for (KeyMapEntry& entry : entries) releaseEntry(entry);
}

KeyMap* copyKeyMap(const KeyMap& map) {
  try {
    auto copy = std::make_unique<KeyMap>();
    copy->registers = map.registers;
    for (int k = 0; k < kKeyboards; ++k) {
      for (int key = 0; key < kKeys; ++key) {
        copy->keys[k][key].reserve(map.keys[k][key].size());
        for (const KeyMapEntry& entry : map.keys[k][key]) {
          copy->keys[k][key].push_back(entry);
          retainEntry(entry);
        }
      }
    }
    return copy.release();
  } catch (const std::bad_alloc&) {
    return nullptr;  // the partial copy dropped what it had taken
  }
}

void applyKeyChangeRule(KeyMap& map, uint32_t signatureMask) {
  for (auto& keyboard : map.keys) {
    for (int key = 0; key < kKeys; ++key) {
      for (KeyMapEntry& entry : keyboard[key]) {
        for (const RegisterKeys& reg : map.registers) {
          if (!(reg.id == entry.registerId) || !(reg.masks[key] & signatureMask)) continue;
          entry.sounding = (entry.pitchMask & signatureMask) != 0;
          break;
        }
      }
    }
  }
}

namespace {

constexpr uint64_t kResonatorRole = 2;

uint32_t spellingBit(const InstrumentString& s) {
  int spelling = spellingOf(s.name.view());
  return spelling >= 0 ? 1u << spelling : 0;
}

// The string's resonator set, made (or made again for changed physics) on the render thread.
ResonatorSet* resonatorsFor(Synth& engine, const InstrumentString& s) {
  RandomState random = stringRandom(engine, s.id, kResonatorRole);
  RandomScope scope(random);
  for (ResonatorListEntry& entry : engine.resonators) {
    if (!(entry.string.id == s.id)) continue;
    if (!sameRenderInputs(entry.string, s)) {
      ResonatorSet* remade = makeResonatorSet(s);
      if (!remade) return entry.set;
      dropReference(entry.set);
      entry.set = remade;
      entry.string = s;
    }
    return entry.set;
  }
  ResonatorSet* set = makeResonatorSet(s);
  if (!set) return nullptr;
  try {
    engine.resonators.push_back({s, set});
  } catch (const std::bad_alloc&) {
    dropReference(set);
    return nullptr;
  }
  return set;
}

KeyMap* buildKeyMap(Synth& engine, const RenderRequest& request) {
  auto map = std::make_unique<KeyMap>();
  const Soundboard& board = request.soundboard->value;
  map->registers.reserve(request.registers.size());
  for (const Register& reg : request.registers) {
    RegisterKeys& keys = map->registers.emplace_back();
    keys.id = reg.id;
    std::vector<bool> sounding = soundingStrings(reg);
    RampSettings registerRamp = registerRampSettings(reg);
    for (size_t i = 0; i < reg.strings.size(); ++i) {
      const InstrumentString& s = reg.strings[i];
      int key = stringKey(reg, s);
      if (key < 0) continue;
      uint32_t bit = spellingBit(s);
      keys.masks[key] |= bit;
      const CachedString* cached = findCached(engine.cache, s.id);
      RampSettings ramp = stringRampSettings(registerRamp, s.id);
      if (!isCurrent(cached, s, ramp, request.duration, board)) continue;
      KeyMapEntry entry;
      entry.string = s;
      entry.samples = cached->samples;
      entry.gain = std::pow(10.0, reg.volume / 20);
      entry.registerId = reg.id;
      entry.damping = reg.damping;
      entry.delayMin = reg.delayMin;
      entry.delayMax = reg.delayMax;
      entry.ramp = cached->ramp;
      entry.duration = cached->duration;
      entry.soundboard = cached->soundboard;
      entry.resonators = resonatorsFor(engine, s);
      entry.sounding = sounding[i];
      entry.pitchMask = bit;
      for (int k = 0; k < kKeyboards; ++k) {
        if (!reg.keyboards[static_cast<size_t>(k)]) continue;
        map->keys[k][key].push_back(entry);
        retainEntry(entry);
      }
    }
  }
  return map.release();
}

// The document's own choice of strings already follows the key signature.
bool followsKeySignature(const RenderRequest& request, int32_t sharps) {
  for (const Register& reg : request.registers) {
    auto copy = copyRegister(reg);
    if (!copy) throw std::bad_alloc();
    applyKeySignature(*copy, sharps);
    for (size_t i = 0; i < reg.strings.size(); ++i)
      if (copy->strings[i].isActive != reg.strings[i].isActive) return false;
  }
  return true;
}

}  // namespace

void publishKeyMap(Synth& engine, const RenderRequest& request) {
  try {
    for (;;) {
      std::unique_ptr<KeyMap> map(buildKeyMap(engine, request));
      KeyChangeState seen;
      {
        std::shared_lock guard(engine.engineLock);
        seen = engine.keyChange;
      }
      bool follows = !seen.active || followsKeySignature(request, seen.sharps);
      if (!follows) applyKeyChangeRule(*map, spellingMask(seen.sharps));
      KeyMap* old = nullptr;
      {
        std::unique_lock guard(engine.engineLock);
        if (!(engine.keyChange == seen)) continue;  // the signature changed meanwhile: build again
        old = engine.keyMap;
        engine.keyMap = map.release();
        ++engine.keyMapVersion;
        if (seen.active && follows) engine.keyChange.active = false;
      }
      delete old;
      break;
    }
  } catch (const std::bad_alloc&) {
    // The previous map stays in force.
  }
  freeRetiredVoices(engine);
}

}  // namespace rellisk
