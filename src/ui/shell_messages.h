#pragma once
// How the other threads reach the window thread: the numbered application messages they post, and
// the MIDI callbacks as the program wires them (notes go straight to the engine on the keyboard the
// routing names; keyboard 1's key counts follow them; the window is told by a posted message).
//
// Threads: the callbacks run on the MIDI thread; `post` must be callable from it (on Windows it is
// PostMessage to the main window, offset by WM_APP).

#include <cstdint>
#include <string>

#include "devices/midi_messages.h"
#include "ui/control_ids.h"
#include "ui/keyboard.h"

namespace rellisk {

struct Synth;

struct ShellPoster {
  void* user = nullptr;
  // False when the message could not be posted; the poster then frees what `second` points to.
  bool (*post)(void* user, AppMessage message, intptr_t first, void* second) = nullptr;
};

struct ShellMidi {
  Synth* engine = nullptr;  // none: notes play nothing
  KeyCounts* counts = nullptr;
  ShellPoster poster;
};

// (sharps + 7) + 256 × minor, and back.
intptr_t keySignatureParameter(int sharps, bool minor);
void keySignatureFromParameter(intptr_t parameter, int* sharps, bool* minor);

// The callback record for startMidiInput, with `shell` as its context; `shell` outlives the input.
MidiCallbacks shellMidiCallbacks(ShellMidi& shell);

}  // namespace rellisk
