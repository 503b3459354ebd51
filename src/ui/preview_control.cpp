#include "ui/preview_control.h"

#include "model/soundboard.h"
#include "synth/string_params.h"
#include "ui/document_state.h"
#include "ui/program.h"
#include "ui/selection.h"

namespace rellisk {

namespace {

// What a request for the selected string is made of; null string when there is nothing to ask for.
struct PreviewInputs {
  const InstrumentString* string = nullptr;
  double duration = 0;
  RampSettings ramp;
  const Soundboard* board = nullptr;
};

PreviewInputs selectedInputs(const Program& program) {
  PreviewInputs inputs;
  const Register* reg = selectedRegister(program);
  const InstrumentString* string = selectedString(program);
  if (!reg || !string || !isRenderable(*string)) return inputs;
  const Document& doc = *program.state.document;
  inputs.board = soundboardOrFirst(doc.soundboard.view());
  if (!inputs.board || !(doc.duration > 0)) return inputs;
  inputs.string = string;
  inputs.duration = doc.duration;
  inputs.ramp = stringRampSettings(registerRampSettings(*reg), string->id);
  return inputs;
}

bool matches(const PreviewPlayer& player, const PreviewInputs& in) {
  return previewMatches(player, *in.string, in.duration, in.ramp, *in.board);
}

}  // namespace

void previewFollowSelection(Program& program) {
  PreviewPlayer* player = program.preview;
  if (!player) return;
  const InstrumentString* string = selectedString(program);
  previewSelect(*player, string != nullptr, string ? string->id : Uuid{});
  PreviewInputs in = selectedInputs(program);
  if (in.string && !matches(*player, in)) previewRequestRender(*player, *in.string, in.duration, in.ramp, *in.board);
}

bool previewRequestable(const Program& program) {
  return program.preview && !previewIsGenerating(*program.preview) && selectedInputs(program).string;
}

bool generatePreview(Program& program) {
  if (!previewRequestable(program)) return false;
  PreviewInputs in = selectedInputs(program);
  program.playWhenGenerated =
      previewRequestRender(*program.preview, *in.string, in.duration, in.ramp, *in.board);
  refresh(program, kRefreshInspector | kRefreshWaveform);
  return program.playWhenGenerated;
}

bool levelPreview(Program& program) {
  if (!previewRequestable(program)) return false;
  PreviewInputs in = selectedInputs(program);
  bool asked = previewRequestLevel(*program.preview, *in.string, in.duration, in.ramp, *in.board);
  refresh(program, kRefreshInspector | kRefreshWaveform);
  return asked;
}

unsigned playString(Program& program) {
  PreviewPlayer* player = program.preview;
  if (!player || !program.state.document) return 0;
  if (previewIsPlaying(*player)) {
    previewStop(*player);
    return refresh(program, kRefreshInspector | kRefreshWaveform);
  }
  const Document& doc = *program.state.document;
  const Register* reg = selectedRegister(program);
  previewPlay(*player, 0.001, doc.masterVolume + (reg ? reg->volume : 0), doc.reverbEnabled, doc.reverbLevel,
              doc.pluckNoiseEnabled, doc.pluckNoiseLevel);
  unsigned started = previewIsPlaying(*player) ? kPreviewStarted : 0;
  return refresh(program, kRefreshInspector | kRefreshWaveform | started);
}

unsigned receivePreview(Program& program, PreviewResult result) {
  PreviewPlayer* player = program.preview;
  if (!player) return 0;
  Uuid id;
  double force = 0;
  int kind = previewReceive(*player, std::move(result), &id, &force);
  unsigned what = kRefreshInspector | kRefreshWaveform;
  if (kind == 2 && program.state.document) {
    bool changed = false;
    for (Register& reg : program.state.document->registers)
      for (InstrumentString& string : reg.strings) {
        if (string.id != id || string.force == force) continue;
        if (!changed) beginUndoStep(program, 0);
        changed = true;
        string.force = force;
      }
    if (changed) what |= documentChanged(program, kChangeSound | kChangeFields);
  } else if (kind == 1 && program.playWhenGenerated) {
    program.playWhenGenerated = false;
    if (!previewIsGenerating(*player)) what |= playString(program);
  }
  return refresh(program, what);
}

void pushPreviewGains(Program& program) {
  if (!program.preview || !program.state.document) return;
  const Document& doc = *program.state.document;
  const Register* reg = selectedRegister(program);
  previewSetGains(*program.preview, doc.masterVolume + (reg ? reg->volume : 0), doc.reverbEnabled, doc.reverbLevel);
}

bool previewOutdated(const Program& program) {
  if (!program.preview) return false;
  std::optional<PreviewSamples> samples = previewSamples(*program.preview);
  if (!samples || samples->count <= 0) return false;
  PreviewInputs in = selectedInputs(program);
  return !in.string || !matches(*program.preview, in);
}

}  // namespace rellisk
