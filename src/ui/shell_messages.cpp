#include "ui/shell_messages.h"

#include <memory>
#include <new>

#include "play/voices.h"
#include "settings/settings.h"

namespace rellisk {

namespace {

ShellMidi& shellOf(void* context) { return *static_cast<ShellMidi*>(context); }

bool post(ShellMidi& shell, AppMessage message, intptr_t first = 0) {
  return shell.poster.post && shell.poster.post(shell.poster.user, message, first);
}

// Keyboard 1's count for a key moves by `step`; a count gone negative (a release whose press came
// before the program started) is set to 0.
void countKey(ShellMidi& shell, int key, int step) {
  if (!shell.counts || key < 0 || key >= kMidiKeys) return;
  std::atomic<int32_t>& count = (*shell.counts)[key];
  if (count.fetch_add(step) + step < 0) count.store(0);
  post(shell, kAppKeysHeld);
}

void noteOnCallback(void* context, int key, int velocity, int channel, const char16_t* input) {
  ShellMidi& shell = shellOf(context);
  int keyboard = keyboardForChannel(input ? input : u"", channel);
  if (keyboard == 0) return;
  if (shell.engine) noteOn(*shell.engine, key, velocity, keyboard);
  post(shell, kAppMidiKey, key);
  if (keyboard == 1) countKey(shell, key, 1);
}

void noteOffCallback(void* context, int key, int releaseVelocity, int channel, const char16_t* input) {
  ShellMidi& shell = shellOf(context);
  int keyboard = keyboardForChannel(input ? input : u"", channel);
  if (keyboard == 0) return;
  if (shell.engine) noteOff(*shell.engine, key, releaseVelocity, keyboard);
  if (keyboard == 1) countKey(shell, key, -1);
}

void allNotesOffCallback(void* context) {
  ShellMidi& shell = shellOf(context);
  if (shell.engine) allNotesOff(*shell.engine);
  if (shell.counts) clearKeyCounts(*shell.counts);
  post(shell, kAppKeysHeld);
}

void keySignatureCallback(void* context, int sharps, bool minor, const char16_t* input) {
  ShellMidi& shell = shellOf(context);
  if (shell.engine) setKeySignature(*shell.engine, sharps, minor);
  if (!shell.keySignatures) return;
  std::unique_ptr<MidiKeySignature> change(new (std::nothrow) MidiKeySignature{{sharps, minor}, {}});
  if (!change) return;
  try {
    change->source.assign(std::u16string_view(input ? input : u"").substr(0, kMaxKeySignatureSource));
  } catch (const std::bad_alloc&) {
    return;
  }
  shell.keySignatures->post(std::move(change));
}

void inputsChangedCallback(void* context) { post(shellOf(context), kAppMidiInputs); }

}  // namespace

MidiCallbacks shellMidiCallbacks(ShellMidi& shell) {
  MidiCallbacks callbacks;
  callbacks.context = &shell;
  callbacks.noteOn = noteOnCallback;
  callbacks.noteOff = noteOffCallback;
  callbacks.allNotesOff = allNotesOffCallback;
  callbacks.keySignature = keySignatureCallback;
  callbacks.inputsChanged = inputsChangedCallback;
  return callbacks;
}

}  // namespace rellisk
