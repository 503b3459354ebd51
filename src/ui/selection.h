#pragma once
// The register and string lists: which rows they show and in what order, the texts and marks of each
// row, and which register and string stay selected as the document changes. Window thread.

#include <array>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "model/document.h"

namespace rellisk {

struct Program;

inline constexpr size_t kMaxStringRows = 4096;

// Indices into reg.strings in the order the list shows them: by key, strings on no key last, ties in
// document order; at most 4096.
std::vector<int> stringRows(const Register& reg);

struct StringRowText {
  std::string key;        // "%d", "–" on no key, empty when the key repeats the previous row's
  std::string name;
  std::string mark;       // "⌛" while rendering, "…" while waiting
  std::string frequency;  // "%.2f Hz"
  bool grey = false;      // the string does not sound
};
// `renderState(id)` is 2 while the string renders, 1 while it waits, 0 otherwise.
std::vector<StringRowText> stringRowTexts(const Register& reg, const std::vector<int>& rows,
                                          const std::function<int(const Uuid&)>& renderState);

struct RegisterRowText {
  std::string name;
  std::array<std::string, 3> keyboards;  // "●" when the register is on the keyboard, "○" when not
};
RegisterRowText registerRowText(const Register& reg);

// Index of the string with that id in the register, -1 when there is none.
int findString(const Register& reg, const Uuid& id);
int findRegister(const Document& document, const Uuid& id);
// The string of the register nearest to `relativePitch` (semitones from its A4 by 12·log2(f/A4)),
// the first on a tie; -1 when the register has no string with a pitch.
int closestByPitch(const Register& reg, double relativePitch);
// The first string of the list's order, -1 for none.
int firstListedString(const Register& reg);

// Selects a register (-1: none) and in it a string: the one selected before when it is in the new
// register, else the one nearest the previous string's pitch relative to its register, else the
// first. Returns the refresh bits.
unsigned pickRegister(Program& program, int index);
// The selected string as pickRegister follows it, taken before an edit that removes it.
struct StringMemory {
  bool selected = false;
  Uuid id;
  double relativePitch = std::numeric_limits<double>::quiet_NaN();
};
StringMemory rememberString(const Program& program);
unsigned pickRegister(Program& program, int index, const StringMemory& previous);
unsigned pickString(Program& program, bool selected, const Uuid& id);
// After the document was swapped for an undo or redo step: the register of `registerId` when it still
// exists, else the index clamped; the string when it is still in that register, else the first.
unsigned reselect(Program& program, const std::optional<Uuid>& registerId);
// A key played from MIDI or the mouse: with Follow Keyboard on and a register selected, selects the
// first sounding string of the register on that key, unless it is the selected one already.
unsigned followKeyboard(Program& program, int key);

}  // namespace rellisk
