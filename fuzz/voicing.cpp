// Any bytes as a voicing file: refused with a message, or read into a document whose curves keep
// their point limits and whose text is stable (written, read and written again, it gives the same
// bytes), and every string it counts as renderable gives the kernels finite values, the plucking
// point inside the string. Its levels, played on the engine's voices, give numbers within a bound
// that no control can pass. The pitch operations then run over its registers, which must not fail
// on any names.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "geometry/voicing_reader.h"
#include "model/curve.h"
#include "model/document.h"
#include "model/json.h"
#include "model/pitch.h"
#include "model/temperament.h"
#include "model/voicing.h"
#include "play/key_map.h"
#include "play/onset.h"
#include "play/synth.h"
#include "play/voices.h"
#include "synth/string_params.h"
#include "test_support/strings.h"

namespace {

using namespace rellisk;

bool withinLimit(const Curve& curve, CurveKind kind) { return curve.count() <= curveKindInfo(kind).pointsKeptOnLoad; }

bool finite(std::initializer_list<float> values) {
  for (float value : values)
    if (!std::isfinite(value)) return false;
  return true;
}

// What the render service would send the kernels for each renderable string of the document.
bool renderInputsUsable(const Document& document) {
  Soundboard board;
  uint32_t samples = static_cast<uint32_t>(noteSampleCount(document.duration));
  for (const Register& reg : document.registers) {
    RampSettings ramp = registerRampSettings(reg);
    for (const InstrumentString& string : reg.strings) {
      if (!isRenderable(string)) continue;
      StringParams p = noteParams(string, stringRampSettings(ramp, string.id), board, samples);
      ReleaseParams r = releaseParams(string, ReleaseSettings{}, 0, samples);
      if (!finite({p.length, p.diameter, p.pluckPosition, p.tension, p.force, p.rampCycles, p.rampSeconds,
                   p.rampScatter, p.rampScatterFrequency, r.damperPosition}) ||
          !(p.pluckPosition > 0 && p.pluckPosition < p.length) || !(p.tension > 0 && p.diameter > 0) ||
          p.force == 0)
        return false;
    }
  }
  return true;
}

// Played here: the first registers of the document, each with one string on its A4 key, rendered
// ahead as a note of full scale with its pluck noises, so that only the document's levels and
// delays differ from one input to the next.
constexpr size_t kPlayedRegisters = 4;
constexpr int32_t kNoteFrames = 22050;
// Every level at the top of its control's range (four registers at +12 dB on all three keyboards,
// pluck noise and resonance at 0 dB, room and master at +6 dB) peaks near 180, 45 dB above full
// scale; a master volume of 100 dB went past 10^5.
constexpr float kLoudestSample = 1000;

struct Rendered {
  InstrumentString string = tunedString(220, 600, 0.35, kIron, 100, 1);
  SamplesBlob* note = nullptr;  // one reference, kept for the process
  PluckNoiseVariant pluck;
};

const Rendered& rendered() {
  static const Rendered made = [] {
    Rendered r;
    StereoBuffer buffer;
    buffer.samples.reset(new float[2 * kNoteFrames]);
    buffer.count = kNoteFrames;
    for (int32_t i = 0; i < kNoteFrames; ++i) {
      float x = static_cast<float>(std::exp(-i / 8000.0) * std::sin(2 * std::numbers::pi * 220 * i / kSampleRate));
      buffer.left()[i] = x;
      buffer.right()[i] = -x;
    }
    double peakA = onsetPeakA(buffer.left(), buffer.right(), kNoteFrames, 0.1);
    double peakB = onsetPeakB(buffer.left(), buffer.right(), kNoteFrames, 0.1);
    r.note = makeSamplesBlob(std::move(buffer), peakA, peakB);
    if (!r.note || !makePluckNoiseVariant(r.string, r.pluck)) std::abort();
    return r;
  }();
  return made;
}

// The engine's voice side alone: its render threads and OpenCL are not started, as the notes come
// ready-made. A fresh one for each input, so that a finding repeats from its input alone. Its room
// is copied from one made once and cut to its first partition (the first 512 samples of the
// impulse): the room's gain is what is checked, and the whole room cost a hundredfold per input.
SynthPtr voiceEngine() {
  static const std::unique_ptr<RoomConvolver> room = [] {
    std::unique_ptr<RoomConvolver> whole = createRoomConvolver(kMaxBlock);
    if (!whole) std::abort();
    whole->partitions = 1;
    for (RoomConvolver::Channel& channel : whole->channels)
      for (std::vector<float>* row : {&channel.impulseRe, &channel.impulseIm, &channel.inputRe, &channel.inputIm})
        row->resize(static_cast<size_t>(whole->stride));
    return whole;
  }();
  SynthPtr engine(new Synth);
  engine->resonator = createSympatheticResonator();
  if (!engine->resonator) std::abort();
  engine->room = std::make_unique<RoomConvolver>(*room);
  engine->keyMap = new KeyMap;
  return engine;
}

bool levelsPlayWithinBounds(const Document& document) {
  const Rendered& made = rendered();
  SynthPtr engine = voiceEngine();
  setPlaybackSettings(*engine, document);

  // Every delay from key to pluck counts whole samples, and each stays within a second.
  for (const Register& reg : document.registers)
    for (int velocity : {1, 127})
      if (!(pluckDelaySeconds(reg, velocity) >= 0 && pluckDelaySeconds(reg, velocity) <= 1)) return false;

  std::vector<Register> played;
  for (size_t r = 0; r < std::min(document.registers.size(), kPlayedRegisters); ++r) {
    Register reg = document.registers[r];
    InstrumentString string = made.string;
    string.id.bytes[0] = static_cast<uint8_t>(r + 1);
    string.frequency = reg.keyboardA4;  // the A4 key, when the register has keys
    reg.strings = {string};
    reg.delayMin = reg.delayMax = 0;  // checked above; played at once, the notes need two blocks
    played.push_back(reg);
  }
  Soundboard board;
  RenderRequest* request = makeRenderRequest(played.data(), static_cast<int>(played.size()), document.duration, board);
  if (!request) std::abort();
  for (const Register& reg : request->registers) {
    const InstrumentString& s = reg.strings[0];
    addReference(made.note);
    storeCached(engine->cache, s, request->duration, stringRampSettings(registerRampSettings(reg), s.id),
                request->soundboard, made.note);
    PluckNoiseBlob* noise = makeShared<PluckNoiseSet>();
    if (!noise) std::abort();
    PluckNoiseSet& set = noise->value;
    set.frequency = s.frequency, set.diameter = s.diameter, set.length = s.length;
    set.tension = s.tension, set.attackRampMax = s.attackRampMax, set.material = s.material;
    set.variants[0] = made.pluck;
    set.variantCount = 1;
    engine->pluckNoises.push_back({s.id, noise});
  }
  publishKeyMap(*engine, *request);
  destroyRenderRequest(request);

  // The hardest and the softest touch on every keyboard; the room answers the first block in the
  // next.
  for (int keyboard = 1; keyboard <= kKeyboards; ++keyboard) {
    noteOn(*engine, 69, 127, keyboard);
    noteOn(*engine, 69, 1, keyboard);
  }
  std::vector<float> left(kMaxBlock), right(kMaxBlock);
  for (int32_t frames : {kMaxBlock, 64}) {
    left.resize(static_cast<size_t>(frames));
    right.resize(static_cast<size_t>(frames));
    renderBlock(*engine, left.data(), right.data(), frames);
    for (const std::vector<float>* channel : {&left, &right})
      for (float x : *channel)
        if (!(std::fabs(x) < kLoudestSample)) return false;
  }
  return nonFiniteSampleCount(*engine) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JsonPtr root = jsonParse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr);
  if (!root) return 0;
  std::string message;
  std::optional<Document> document = documentFromJson(*root, &message);
  if (!document) {
    if (message.empty()) std::abort();
    return 0;
  }
  if (document->version != 3 || !(document->duration >= 0.1 && document->duration <= 60) ||
      !withinLimit(document->soundboardOutline, CurveKind::soundboardOutline) ||
      !withinLimit(document->wrestPlankOutline, CurveKind::wrestPlankOutline))
    std::abort();
  for (const Register& reg : document->registers) {
    if (!withinLimit(reg.nutCurve, CurveKind::nut) || !withinLimit(reg.bridgeCurve, CurveKind::bridge) ||
        !withinLimit(reg.railCurve, CurveKind::rail) || !(reg.damping >= 1 && reg.damping <= 10000))
      std::abort();
  }

  JsonPtr written = voicingJson(*document);
  if (!written) std::abort();
  std::string text = jsonSerialize(*written);
  JsonPtr reread = jsonParse(text, nullptr);
  if (!reread) std::abort();
  std::optional<Document> again = documentFromJson(*reread, nullptr);
  if (!again || !documentsEqual(*document, *again)) std::abort();
  JsonPtr writtenAgain = voicingJson(*again);
  if (!writtenAgain || jsonSerialize(*writtenAgain) != text) std::abort();
  if (!renderInputsUsable(*document)) std::abort();
  if (!levelsPlayWithinBounds(*document)) std::abort();

  for (Register& reg : again->registers) {
    for (const InstrumentString& string : reg.strings) (void)twinName(string.name.view());
    applyKeySignature(reg, static_cast<int32_t>(size % 15) - 7);
    if (!retuneRegister(reg, 415, static_cast<int>(size % 3), 0)) std::abort();
  }
  return 0;
}
