// The program's entry: start-up in its fixed order, the message loop, and shut-down in the reverse
// order of dependence (recording, MIDI, audio, then the preview player, the engine and the equalizer).

#include "ui/win32/app.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cmath>
#include <memory>

#include "devices/audio_backend.h"
#include "devices/midi_backend.h"
#include "devices/recorder.h"
#include "model/soundboard.h"
#include "platform/platform.h"
#include "play/equalizer.h"
#include "play/synth.h"
#include "play/voices.h"
#include "settings/settings.h"
#include "synth/opencl_device.h"
#include "ui/commands.h"
#include "ui/startup.h"

namespace rellisk {
namespace {

// Brings the program up, pumps its messages and takes it down again. run keeps the App on its
// stack and owns the engine, the preview player and the equalizer through smart pointers, while
// App holds plain pointers to them that are cleared before each object goes. Render threads and
// the preview worker reach the window through posted messages and the app.previews queue. The
// audio callback runs app.chain, so output starts after the chain is filled and stops before
// anything it points at is destroyed.
void createFonts(App& app) {
  NONCLIENTMETRICSW metrics{};
  // The system checks this size to know which layout it is filling, so it must be set before the
  // call.
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  app.font = CreateFontIndirectW(&metrics.lfMessageFont);
  LOGFONTW bold = metrics.lfMessageFont;
  bold.lfWeight = FW_BOLD;
  app.bold = CreateFontIndirectW(&bold);
  HDC screen = GetDC(nullptr);
  // 96 DPI is scale 1.0, so 144 DPI gives 1.5; WM_DPICHANGED later replaces the value.
  app.scale = GetDeviceCaps(screen, LOGPIXELSY) / 96.0;
  ReleaseDC(nullptr, screen);
}

// Without any device the error box points at the toolbar's link to a CPU runtime.
void startOpenCL(App& app) {
  std::string message;
  if (ensureOpenCL(&message)) {
    selectOpenCLDeviceLabelled(currentSettings().openclDevice.view());
  } else {
    // A failure here does not end the start-up: the flag is passed on to the status texts and the
    // program runs on.
    app.program.openclFailed = true;
    std::string hint = openCLDeviceCount() == 0 ? "\n\nThe toolbar links to Intel's OpenCL runtime for CPUs." : "";
    messageBox(nullptr, "The strings cannot be rendered.\n\n" + message + hint, MB_ICONERROR);
  }
  // Asked apart from the success above, since the flag tells the layout whether there are devices
  // to list, not whether one works.
  app.openclListed = openCLDeviceCount() > 0;
}

// Render threads: the status changed.
void engineNotify(void* value) { postAppMessage(*static_cast<App*>(value), kAppRenderStatus, 0, nullptr); }

// The preview worker: a result for the window thread.
void previewDeliver(void* value, PreviewResult result) {
  // The result moves to the heap because it changes threads; the queue takes ownership, and
  // onPreviewResults takes it out on the window thread.
  std::unique_ptr<PreviewResult> copy(new (std::nothrow) PreviewResult(std::move(result)));
  static_cast<App*>(value)->previews.post(std::move(copy));
}

// Gives the engine the untyped form that app.chain calls; the pointer must be the Synth stored
// beside this function in run.
void renderEngine(void* engine, float* left, float* right, int32_t n) {
  renderBlock(*static_cast<Synth*>(engine), left, right, n);
}

// With noexcept an escaping exception ends the process instead of unwinding into the audio
// backend.
void audioCallback(void* chain, float* left, float* right, uint32_t frames) noexcept {
  runOutputChain(chain, left, right, static_cast<int32_t>(frames));
}

std::vector<std::filesystem::path> commandLineArguments(bool& split) {
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  // Tells a failed split from a successful one, as both could otherwise look like a short list. On
  // success the program's own name is entry 0, so two file names give three entries.
  split = words != nullptr;
  std::vector<std::filesystem::path> arguments;
  for (int i = 0; words && i < count; ++i) arguments.emplace_back(words[i]);
  // The words and their pointers are one block, so one LocalFree releases them all, after the
  // paths have copied them.
  if (words) LocalFree(words);
  return arguments;
}

// One message through the command table's accelerators, the views (Tab between a window's
// controls), and dispatch. The accelerators are looked up here rather than by
// TranslateAccelerator, which ignores them while the mouse is captured: a key held with the mouse on
// the on-screen keyboard must not block Esc's All Notes Off.
void handleMessage(App& app, MSG& msg) {
  HWND main = app.main.load();
  // Combinations with Alt arrive as WM_SYSKEYDOWN, so both messages are looked up.
  if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
    wchar_t className[32] = L"";
    if (msg.hwnd) GetClassNameW(msg.hwnd, className, 32);
    // GetKeyState is negative while a key is down. It gives the state as of this message, not of
    // the moment, so a modifier released since still counts.
    const Accelerator press{static_cast<uint16_t>(msg.wParam), GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_SHIFT) < 0,
                            GetKeyState(VK_MENU) < 0};
    if (const Command* command = commandForKey(app.program, narrow(className), press)) {
      // The high word 1 is what Windows itself sends for an accelerator, so onCommand sees an
      // ordinary command. Returning here keeps the key from also reaching the focused control.
      SendMessageW(main, WM_COMMAND, MAKEWPARAM(command->id, 1), 0);
      return;
    }
  }
  if (preTranslate(app, msg)) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

int run(HINSTANCE instance, int show) {
  // Declared first so that it outlives the engine and the preview player, whose callbacks hold its
  // address.
  App app;
  app.instance = instance;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_TAB_CLASSES |
                                                     ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES | ICC_LINK_CLASS};
  InitCommonControlsEx(&controls);
  createFonts(app);
  loadSettings();
  scanSoundboards(programFolder() / "soundboards", importedSoundboardFolder(appDataFolder()));
  if (soundboardCount() == 0) {
    messageBox(nullptr, "The built-in soundboards are missing from the soundboards folder beside Rellisk.",
               MB_ICONERROR);
    return 1;
  }
  startOpenCL(app);
  app.program.presets = collectPresets(programFolder() / "presets");

  // Freed by the smart pointers on the early returns below; the explicit resets at the end serve
  // the normal path, where the order matters.
  SynthPtr engine(createSynthEngine(engineNotify, &app));
  PreviewPlayerPtr preview(createPreviewPlayer(previewDeliver, &app));
  std::unique_ptr<EqualizerStage, void (*)(EqualizerStage*)> equalizer(
      createEqualizerStage(), [](EqualizerStage* s) { destroyEqualizerStage(s); });
  if (!engine || !preview) {
    messageBox(nullptr, "The keyboard engine could not start.", MB_ICONERROR);
    return 1;
  }
  app.preview = preview.get();
  app.program.preview = preview.get();
  app.program.engine = engine.get();
  app.program.equalizer = equalizer.get();
  app.program.recording = &app.tap;
  applyEqualizer(equalizer.get(), Document{}, currentSettings());

  fillHost(app);
  if (!registerWindowClasses(instance)) return 1;
  // Must come before the main window, whose creation passes app.menu to Windows.
  app.menu = buildMenuBar(app);
  for (const View* view : {&kMainView, &kInspectorView, &kWaveformView, &kStatusView, &kCaseView, &kEqualizerView,
                           &kRoutingView, &kKeyChangesView, &kSoundboardsView})
    registerView(app, *view);
  // WM_NCCREATE and WM_CREATE are handled inside this call, so app.main and the child controls are
  // set when it returns.
  HWND main = kMainView.create(app, nullptr);
  if (!main) return 1;

  // Filled before the output starts, because the callback may run at once on another thread.
  app.chain = {renderEngine, engine.get(), previewMix, preview.get(), equalizer.get(), &app.tap};
  app.audio = startAudioOutput(wasapiAudioBackend(), audioCallback, &app.chain);
  app.midi.engine = engine.get();
  app.midi.counts = &app.program.keyCounts;
  app.midi.poster = {&app, [](void* user, AppMessage message, intptr_t first) {
                       return postAppMessage(*static_cast<App*>(user), message, first, nullptr);
                     }};
  app.midi.keySignatures = &app.keySignatures;
  app.midiInput = startMidiInput(winmmMidiBackend(), shellMidiCallbacks(app.midi));

  bool split = false;
  std::vector<std::filesystem::path> arguments = commandLineArguments(split);
  openStartupDocument(app.program, arguments, split);
  // Everything is filled in before the window is shown, so its first paint already has the
  // document.
  refreshViews(app, kRefreshAll);
  ShowWindow(main, show);
  UpdateWindow(main);

  // GetMessageW returns 0 for WM_QUIT and -1 for an error; the loop ends on both.
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) handleMessage(app, msg);

  // The window is gone by now, but audio still runs, so the recording is closed before its source
  // stops.
  if (isRecording(app.program)) stopRecording(app.tap);
  stopMidiInput(app.midiInput);
  stopAudioOutput(app.audio);
  // Both copies of the pointer are cleared before the player is destroyed, so nothing called from
  // here on finds a dangling one; the engine and the equalizer follow the same pattern.
  app.preview = nullptr;
  app.program.preview = nullptr;
  preview.reset();
  app.program.engine = nullptr;
  engine.reset();
  app.program.equalizer = nullptr;
  equalizer.reset();
  app.program.state = {};
  DeleteObject(app.font);
  DeleteObject(app.bold);
  return 0;
}

}  // namespace
}  // namespace rellisk

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) { return rellisk::run(instance, show); }
