#include "ui/list_edits.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "geometry/voicing_reader.h"
#include "ui/document_state.h"
#include "ui/program.h"
#include "ui/selection.h"

namespace rellisk {

namespace {

constexpr double kDuplicateShift = 5;  // mm in y

Document& document(Program& program) { return *program.state.document; }

void shift(Curve& curve) {
  for (CurvePoint& point : curve.points) point.y += kDuplicateShift;
}

// Room for one more element before the undo step opens, so that the insert itself cannot fail.
template <typename T>
bool reserveOne(std::vector<T>& list) {
  try {
    list.reserve(list.size() + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

std::string newRegisterName(int position) {
  static constexpr const char* kNumerals[] = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X"};
  if (position >= 1 && position <= 10) return std::string("8' ") + kNumerals[position - 1];
  return "8' " + std::to_string(position);
}

Register newRegister(int position) {
  Register reg;
  reg.id = newUuid();
  reg.name = newRegisterName(position);
  return reg;
}

std::optional<Register> duplicateRegister(const Register& source) {
  std::optional<Register> copy = copyRegister(source);
  if (!copy) return std::nullopt;
  copy->id = newUuid();
  copy->name = std::string(source.name.view()) + " copy";
  for (InstrumentString& string : copy->strings) string.id = newUuid();
  shift(copy->nutCurve);
  shift(copy->bridgeCurve);
  return copy;
}

std::optional<InstrumentString> nearestString(const Document& document, double frequency) {
  const InstrumentString* best = nullptr;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (const Register& reg : document.registers)
    for (const InstrumentString& string : reg.strings) {
      double distance = std::abs(std::log(string.frequency / frequency));
      if (distance < bestDistance) {
        bestDistance = distance;
        best = &string;
      }
    }
  return best ? std::optional<InstrumentString>(*best) : std::nullopt;
}

bool addRegister(Program& program) {
  if (!program.state.document) return false;
  std::vector<Register>& registers = document(program).registers;
  const Register* selected = selectedRegister(program);
  std::optional<Register> reg =
      selected ? duplicateRegister(*selected) : newRegister(static_cast<int>(registers.size()) + 1);
  if (!reg) return false;
  size_t at = selected ? program.selection.reg + 1 : registers.size();
  if (!reserveOne(registers)) return false;
  beginUndoStep(program, 0);
  registers.insert(registers.begin() + at, std::move(*reg));
  documentChanged(program, kChangeStructure);
  pickRegister(program, static_cast<int>(at));
  return true;
}

bool deleteRegister(Program& program) {
  if (!selectedRegister(program)) return false;
  beginUndoStep(program, 0);
  std::vector<Register>& registers = document(program).registers;
  int index = program.selection.reg;
  StringMemory previous = rememberString(program);
  registers.erase(registers.begin() + index);
  pickRegister(program, std::min(index, static_cast<int>(registers.size()) - 1), previous);
  documentChanged(program, kChangeStructure);
  return true;
}

bool renameRegister(Program& program, int index, std::string_view name) {
  if (!program.state.document || index < 0 || index >= static_cast<int>(document(program).registers.size()))
    return false;
  FixedText<64> text(name);
  Register& reg = document(program).registers[index];
  if (reg.name == text) return false;
  beginUndoStep(program, 0);
  reg.name = text;
  documentChanged(program, kChangeStructure | kChangeFields);
  return true;
}

bool toggleRegisterKeyboard(Program& program, int index, int keyboard) {
  if (!program.state.document || index < 0 || index >= static_cast<int>(document(program).registers.size()) ||
      keyboard < 0 || keyboard > 2)
    return false;
  beginUndoStep(program, 0);
  bool& on = document(program).registers[index].keyboards[keyboard];
  on = !on;
  documentChanged(program, kChangeSound);
  return true;
}

bool addString(Program& program) {
  Register* reg = selectedRegister(program);
  if (!reg) return false;
  const InstrumentString* selected = selectedString(program);
  std::optional<InstrumentString> string;
  size_t at = reg->strings.size();
  if (selected) {
    string = *selected;
    at = static_cast<size_t>(selected - reg->strings.data()) + 1;
  } else if (!program.presets.empty()) {
    std::string message;
    if (std::optional<Document> preset = readVoicing(program.presets.front(), &message))
      string = nearestString(*preset, reg->keyboardA4);
  }
  if (!string) return false;
  string->id = newUuid();
  if (!reserveOne(reg->strings)) return false;
  beginUndoStep(program, 0);
  reg->strings.insert(reg->strings.begin() + at, *string);
  documentChanged(program, kChangeStructure);
  pickString(program, true, string->id);
  return true;
}

bool deleteString(Program& program) {
  const InstrumentString* selected = selectedString(program);
  if (!selected) return false;
  Register& reg = *selectedRegister(program);
  int index = static_cast<int>(selected - reg.strings.data());
  std::vector<int> rows = stringRows(reg);
  size_t row = std::find(rows.begin(), rows.end(), index) - rows.begin();
  beginUndoStep(program, 0);
  reg.strings.erase(reg.strings.begin() + index);
  documentChanged(program, kChangeStructure);
  // The string that takes its row in the list, or the new last one.
  rows = stringRows(reg);
  if (rows.empty())
    pickString(program, false, {});
  else
    pickString(program, true, reg.strings[rows[std::min(row, rows.size() - 1)]].id);
  return true;
}

}  // namespace rellisk
