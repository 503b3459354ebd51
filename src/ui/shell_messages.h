#pragma once
// How the other threads reach the window thread: the numbered application messages they post, and
// the MIDI callbacks as the program wires them (notes go straight to the engine on the keyboard the
// routing names; keyboard 1's key counts follow them; the window is told by a posted message; a key
// signature waits in a mailbox for the window thread's key change).
//
// Threads: the callbacks run on the MIDI thread; `post` and the mailbox's post must be callable from
// it (on Windows `post` is PostMessage to the main window, offset by WM_APP).

#include <cstdint>
#include <string>

#include "devices/midi_messages.h"
#include "model/pitch.h"
#include "ui/control_ids.h"
#include "ui/key_changes.h"
#include "ui/keyboard.h"
#include "ui/mailbox.h"

namespace rellisk {

struct Synth;

struct ShellPoster {
  void* user = nullptr;
  // False when the message could not be posted.
  bool (*post)(void* user, AppMessage message, intptr_t first) = nullptr;
};

// A key signature a MIDI input sent, for the window thread's key change.
struct MidiKeySignature {
  KeySignature key;
  std::u16string source;  // the input's name, at most kMaxKeySignatureSource units
};
inline constexpr size_t kMaxKeySignatureSource = kKeyChangeSourceLength;

struct ShellMidi {
  Synth* engine = nullptr;  // none: notes play nothing
  KeyCounts* counts = nullptr;
  ShellPoster poster;
  Mailbox<MidiKeySignature>* keySignatures = nullptr;  // none: only the engine follows a key signature
};

// The callback record for startMidiInput, with `shell` as its context; `shell` outlives the input.
MidiCallbacks shellMidiCallbacks(ShellMidi& shell);

}  // namespace rellisk
