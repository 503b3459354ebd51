// Any bytes as a voicing file: refused with a message, or read into a document whose curves keep
// their point limits and whose text is stable (written, read and written again, it gives the same
// bytes), and every string it counts as renderable gives the kernels finite values, the plucking
// point inside the string. The pitch operations then run over its registers, which must not fail on
// any names.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>

#include "geometry/voicing_reader.h"
#include "model/curve.h"
#include "model/document.h"
#include "model/json.h"
#include "model/pitch.h"
#include "model/temperament.h"
#include "model/voicing.h"
#include "synth/string_params.h"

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

  for (Register& reg : again->registers) {
    for (const InstrumentString& string : reg.strings) (void)twinName(string.name.view());
    applyKeySignature(reg, static_cast<int32_t>(size % 15) - 7);
    if (!retuneRegister(reg, 415, static_cast<int>(size % 3), 0)) std::abort();
  }
  return 0;
}
