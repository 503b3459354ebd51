// A stand-in for Rellisk.exe while the real program is being written: just enough of its main window
// (class, title, menu from the command table, status bar, keyboard strip, the Sympathetic Resonance
// check box with undo, Record, Save As, the question on closing) for the Wine checks to prove their
// own plumbing against it. Middle C plays sines at the sounding strings' frequencies. Not shipped.

#ifndef UNICODE
#define UNICODE
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "devices/audio_output.h"
#include "devices/midi_backend.h"
#include "devices/midi_input.h"
#include "devices/recorder.h"
#include "geometry/voicing_reader.h"
#include "model/pitch.h"
#include "model/voicing.h"
#include "platform/utf16.h"
#include "synth/render_set.h"
#include "ui/commands.h"
#include "ui/keyboard.h"
#include "ui/status_text.h"

namespace {

using namespace rellisk;

constexpr int kStatusId = 109, kPianoId = 107, kResonanceId = 112, kPianoHeight = 96;

// The tone the audio thread plays: up to four sines, restarted by each new generation.
struct Tone {
  std::atomic<int> generation{0};
  double hz[4] = {};
  std::atomic<int> count{0};
  int playing = -1;
  double phase[4] = {}, gain = 0;
};

struct StandIn {
  HWND main = nullptr, status = nullptr, piano = nullptr, resonance = nullptr;
  Document document;
  std::filesystem::path path;
  std::optional<Document> saved;
  std::vector<bool> undo, redo;  // Sympathetic Resonance states
  Tone tone;
  RecordingTap tap;
  OutputChain chain;
  AudioOutput* audio = nullptr;
  MidiInput* midi = nullptr;
  int renderable = 0;
};
StandIn app;

void renderTone(void* user, float* left, float* right, int32_t n) {
  auto& tone = *static_cast<Tone*>(user);
  int generation = tone.generation.load(std::memory_order_acquire);
  if (generation != tone.playing) {
    tone.playing = generation;
    tone.gain = 0.2;
    std::fill(std::begin(tone.phase), std::end(tone.phase), 0.0);
  }
  int count = generation ? tone.count.load() : 0;
  for (int32_t i = 0; i < n; ++i) {
    double v = 0;
    for (int k = 0; k < count; ++k) {
      v += std::sin(tone.phase[k]);
      tone.phase[k] += 2 * std::numbers::pi * tone.hz[k] / kAudioSampleRate;
    }
    tone.gain *= 0.99998;
    left[i] = right[i] = static_cast<float>(tone.gain * v);
  }
}

void audioCallback(void* chain, float* left, float* right, uint32_t frames) noexcept {
  runOutputChain(chain, left, right, static_cast<int32_t>(frames));
}

bool modified() { return !app.saved || !documentsEqual(*app.saved, app.document); }

void refreshTitle() {
  SetWindowTextW(app.main, utf8ToWide<wchar_t>(windowTitle(true, modified(), app.path)).c_str());
}

void refreshStatus() {
  char audio[256], midi[256];
  audioStatusText(app.audio, audio, sizeof audio);
  midiStatusText(app.midi, midi, sizeof midi);
  std::string texts[4] = {"Ready: " + std::to_string(app.renderable) + " strings", audio, midi, "OpenCL: none"};
  for (int i = 0; i < 4; ++i)
    SendMessageW(app.status, SB_SETTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(utf8ToWide<wchar_t>(texts[i]).c_str()));
}

void setResonance(bool on) {
  app.document.sympatheticResonanceEnabled = on;
  SendMessageW(app.resonance, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
  refreshTitle();
}

std::optional<std::filesystem::path> askSavePath(const wchar_t* proposed, const wchar_t* filter, const wchar_t* extension) {
  wchar_t file[MAX_PATH] = {};
  lstrcpynW(file, proposed, MAX_PATH);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = app.main;
  dialog.lpstrFilter = filter;
  dialog.lpstrFile = file;
  dialog.nMaxFile = MAX_PATH;
  dialog.lpstrDefExt = extension;
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_EXPLORER;
  if (!GetSaveFileNameW(&dialog)) return std::nullopt;
  return std::filesystem::path(file);
}

void command(int id) {
  if (id == kCmdRecord) {
    if (tappedRecorder(app.tap)) {
      stopRecording(app.tap);
    } else if (auto path = askSavePath(L"Recording.wav", L"WAV audio (*.wav)\0*.wav\0", L"wav")) {
      std::string message;
      if (!startRecording(app.tap, *path, &message))
        MessageBoxW(app.main, utf8ToWide<wchar_t>(message).c_str(), L"Recording failed", MB_ICONWARNING);
    }
  } else if (id == kCmdSaveAs) {
    if (auto path = askSavePath(L"Untitled.voicing", L"Rellisk voicing (*.voicing)\0*.voicing\0", L"voicing")) {
      std::string message;
      if (writeVoicing(app.document, *path, &message)) {
        app.path = *path;
        app.saved = copyDocument(app.document);
        refreshTitle();
      }
    }
  } else if ((id == kCmdUndo && !app.undo.empty()) || (id == kCmdRedo && !app.redo.empty())) {
    auto& from = id == kCmdUndo ? app.undo : app.redo;
    auto& to = id == kCmdUndo ? app.redo : app.undo;
    to.push_back(app.document.sympatheticResonanceEnabled);
    setResonance(from.back());
    from.pop_back();
  } else if (id == kResonanceId) {
    app.undo.push_back(app.document.sympatheticResonanceEnabled);
    app.redo.clear();
    setResonance(SendMessageW(app.resonance, BM_GETCHECK, 0, 0) == BST_CHECKED);
  } else if (id == kCmdExit) {
    PostMessageW(app.main, WM_CLOSE, 0, 0);
  }
}

void playKey(int key) {
  int count = 0;
  for (const Register& reg : app.document.registers) {
    if (!reg.keyboards[0]) continue;
    std::vector<bool> sounding = soundingStrings(reg);
    for (size_t i = 0; i < reg.strings.size() && count < 4; ++i)
      if (sounding[i] && stringKey(reg, reg.strings[i]) == key) app.tone.hz[count++] = reg.strings[i].frequency;
  }
  app.tone.count.store(count);
  app.tone.generation.fetch_add(1, std::memory_order_release);
}

LRESULT CALLBACK pianoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN) {
    RECT r{};
    GetClientRect(window, &r);
    auto [first, last] = keyboardRange(&app.document);
    auto layout = keyboardLayout(first, last, r.right, r.bottom, GetDpiForWindow(window) / 96.0);
    if (auto hit = keyAt(layout, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))))
      playKey(hit->key);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void layout() {
  RECT r{};
  GetClientRect(app.main, &r);
  SendMessageW(app.status, WM_SIZE, 0, 0);
  RECT bar{};
  GetWindowRect(app.status, &bar);
  int barHeight = bar.bottom - bar.top;
  int parts[4] = {r.right * 34 / 100, r.right * 58 / 100, r.right * 80 / 100, -1};
  SendMessageW(app.status, SB_SETPARTS, 4, reinterpret_cast<LPARAM>(parts));
  MoveWindow(app.piano, 298, r.bottom - barHeight - kPianoHeight, r.right - 298 - 368, kPianoHeight, TRUE);
}

HMENU buildMenu() {
  HMENU bar = CreateMenu();
  for (int m = 0; m < 5; ++m) {
    HMENU popup = CreatePopupMenu();
    for (const Command& c : commandTable()) {
      if (c.menu != static_cast<Menu>(m + 1) || !c.text || c.idCount != 1) continue;
      if (c.separatorBefore) AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
      AppendMenuW(popup, MF_STRING, static_cast<UINT_PTR>(c.id), utf8ToWide<wchar_t>(c.text).c_str());
    }
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), utf8ToWide<wchar_t>(kMenuTitles[m]).c_str());
  }
  return bar;
}

LRESULT CALLBACK mainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      app.main = window;
      app.status = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0, window,
                                   reinterpret_cast<HMENU>(kStatusId), nullptr, nullptr);
      app.piano = CreateWindowExW(0, L"RelliskPiano", L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window,
                                  reinterpret_cast<HMENU>(kPianoId), nullptr, nullptr);
      app.resonance = CreateWindowExW(0, L"Button", L"Sympathetic Resonance", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX,
                                      300, 8, 170, 28, window, reinterpret_cast<HMENU>(kResonanceId), nullptr, nullptr);
      SetTimer(window, 1, 200, nullptr);
      return 0;
    case WM_SIZE:
      layout();
      return 0;
    case WM_TIMER:
      refreshStatus();
      return 0;
    case WM_INITMENUPOPUP:
      ModifyMenuW(GetMenu(window), kCmdRecord, MF_BYCOMMAND | MF_STRING, kCmdRecord,
                  tappedRecorder(app.tap) ? L"Stop Re&cording" : L"Re&cord\u2026");
      return 0;
    case WM_COMMAND:
      command(LOWORD(wParam));
      return 0;
    case WM_CLOSE:
      if (modified()) {
        std::wstring name = app.path.empty() ? L"Untitled" : app.path.filename().wstring();
        std::wstring question = L"Save the changes to \u201C" + name + L"\u201D?";
        if (MessageBoxW(window, question.c_str(), L"Rellisk", MB_YESNOCANCEL | MB_ICONWARNING) != IDNO) return 0;
      }
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      KillTimer(window, 1);
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::vector<std::filesystem::path> presets;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(self).parent_path() / "presets"))
    if (entry.path().extension() == ".voicing") presets.push_back(entry.path());
  std::sort(presets.begin(), presets.end());
  std::string message;
  std::optional<Document> document = presets.empty() ? std::nullopt : readVoicing(presets.front(), &message);
  if (!document) return 1;
  app.document = std::move(*document);
  for (Register& reg : app.document.registers) applyKeySignature(reg, 0);
  app.renderable = static_cast<int>(buildRenderSet(app.document.registers).items.size());

  WNDCLASSW piano{CS_HREDRAW | CS_VREDRAW, pianoProc, 0, 0, instance, nullptr, LoadCursorW(nullptr, IDC_HAND),
                  nullptr, nullptr, L"RelliskPiano"};
  WNDCLASSW main{0, mainProc, 0, 0, instance, nullptr, LoadCursorW(nullptr, IDC_ARROW),
                 reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), nullptr, L"RelliskWindow"};
  RegisterClassW(&piano);
  RegisterClassW(&main);
  HWND window = CreateWindowExW(0, L"RelliskWindow", L"Rellisk", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                                CW_USEDEFAULT, 1400, 900, nullptr, buildMenu(), instance, nullptr);
  if (!window) return 1;
  app.chain.render = renderTone;
  app.chain.renderUser = &app.tone;
  app.chain.recording = &app.tap;
  app.audio = startAudioOutput(wasapiAudioBackend(), audioCallback, &app.chain);
  app.midi = startMidiInput(winmmMidiBackend(), MidiCallbacks{});
  setResonance(app.document.sympatheticResonanceEnabled);
  refreshStatus();
  ShowWindow(window, show);
  UpdateWindow(window);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  stopRecording(app.tap);
  stopMidiInput(app.midi);
  stopAudioOutput(app.audio);
  return 0;
}
