#include "ui/control_ids.h"

#include "ui/case_view.h"

namespace rellisk {

namespace {

constexpr NamedId kNamed[] = {
    {"cmd-new", kCmdNew},
    {"cmd-open", kCmdOpen},
    {"cmd-save", kCmdSave},
    {"cmd-save-as", kCmdSaveAs},
    {"cmd-revert", kCmdRevert},
    {"cmd-record", kCmdRecord},
    {"cmd-exit", kCmdExit},
    {"cmd-undo", kCmdUndo},
    {"cmd-redo", kCmdRedo},
    {"cmd-level-register", kCmdLevelRegister},
    {"cmd-level-all", kCmdLevelAll},
    {"cmd-retune", kCmdRetune},
    {"cmd-play-string", kCmdPlayString},
    {"cmd-all-notes-off", kCmdAllNotesOff},
    {"cmd-equalizer", kCmdEqualizer},
    {"cmd-key-changes", kCmdKeyChanges},
    {"cmd-soundboards", kCmdSoundboards},
    {"cmd-midi-routing", kCmdMidiRouting},
    {"cmd-about", kCmdAbout},
    {"cmd-open-preset", kCmdOpenPreset},
    {"add-register", kCtlAddRegister},
    {"delete-register", kCtlDeleteRegister},
    {"add-string", kCtlAddString},
    {"delete-string", kCtlDeleteString},
    {"record", kCtlRecord},
    {"follow-keyboard", kCtlFollowKeyboard},
    {"sympathetic-resonance", kCtlSympatheticResonance},
    {"waveform-box", kCtlWaveform},
    {"inspector-box", kCtlInspector},
    {"opencl-device", kCtlOpenCLDevice},
    {"opencl-link", kCtlOpenCLLink},
    {"register-list", kRegisterList},
    {"string-list", kStringList},
    {"keyboard", kKeyboardControl},
    {"status", kStatusControl},
    {"registers-label", kRegistersLabel},
    {"strings-label", kStringsLabel},
    {"progress", kProgressControl},
    {"opencl-label", kOpenCLLabel},
    {"case-view", kCaseViewControl},
    {"case-edit-curves", kCaseEditCurves},
    {"case-fit", kCaseFit},
    {"case-lay-out-again", kCaseLayOutAgain},
    {"case-corner-or-smooth", kCaseCornerOrSmooth},
    {"case-add-point", kCaseAddPoint},
    {"case-delete-point", kCaseDeletePoint},
    {"case-fit-strings", kCaseFitStrings},
    {"case-adjust-gauges", kCaseAdjustGauges},
    {"case-choose-image", kCaseChooseImage},
    {"case-remove-image", kCaseRemoveImage},
    {"case-image-missing", kCaseImageMissing},
    {"inspector-base", kInspectorIdBase},
    {"inspector-stride", kInspectorIdsPerRow},
    {"inspector-label", kPartLabel},
    {"inspector-control", kPartControl},
    {"inspector-unit", kPartUnit},
    {"inspector-extra", kPartExtra},
    {"inspector-extra2", kPartExtra2},
    {"dialog-list", kDlgList},
    {"dialog-description", kDlgDescription},
    {"dialog-edit", kDlgEdit},
    {"dialog-a4", kDlgA4},
    {"dialog-temperaments", kDlgTemperaments},
    {"dialog-preview", kDlgPreview},
    {"dialog-link", kDlgLink},
    {"level-bar", kLevelBar},
    {"level-current", kLevelCurrent},
    {"level-count", kLevelCount},
};

}  // namespace

std::span<const NamedId> namedIds() { return kNamed; }

}  // namespace rellisk
