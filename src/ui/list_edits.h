#pragma once
// The edits of the register and string lists: add, delete, rename, keyboard membership. Each opens
// an undo step, changes the document, reports the change and moves the selection. Window thread.

#include <optional>
#include <string>
#include <string_view>

#include "model/document.h"

namespace rellisk {

struct Program;

// "8' I" to "8' X" for positions 1 to 10, "8' 11" onwards.
std::string newRegisterName(int position);
// A register with the list's defaults and no strings.
Register newRegister(int position);
// A copy with " copy" after its name, new ids for it and its strings, and its nut and bridge moved
// 5 mm in y so that it does not hide its original in the case view. Nothing when memory runs out.
std::optional<Register> duplicateRegister(const Register& source);
// Of every string of the document, the one whose frequency is nearest `frequency` by ratio; the first
// on a tie.
std::optional<InstrumentString> nearestString(const Document& document, double frequency);

// The register list's "+" and "−", a new name, and a click in keyboard column 0 to 2. False when
// nothing changed.
bool addRegister(Program& program);
bool deleteRegister(Program& program);
bool renameRegister(Program& program, int index, std::string_view name);
bool toggleRegisterKeyboard(Program& program, int index, int keyboard);

// The string list's "+" and "−". Adding with no string selected copies the string of the first preset
// nearest the register's A4.
bool addString(Program& program);
bool deleteString(Program& program);

}  // namespace rellisk
