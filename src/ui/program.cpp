#include "ui/program.h"

#include "ui/selection.h"

namespace rellisk {

RefreshKinds refresh(Program& program, RefreshKinds what) {
  if (what && program.host.refresh) program.host.refresh(program.host.user, what);
  return what;
}

void warn(Program& program, const std::string& title, const std::string& text) {
  if (program.host.warn) program.host.warn(program.host.user, title, text);
}

namespace {

// The selected register's index when it lies within the document, else -1.
int selectedIndex(const Program& program) {
  const std::optional<Document>& document = program.state.document;
  int index = program.selection.reg;
  return document && index >= 0 && index < static_cast<int>(document->registers.size()) ? index : -1;
}

}  // namespace

Register* selectedRegister(Program& program) {
  int index = selectedIndex(program);
  return index < 0 ? nullptr : &program.state.document->registers[index];
}

const Register* selectedRegister(const Program& program) {
  int index = selectedIndex(program);
  return index < 0 ? nullptr : &program.state.document->registers[index];
}

const InstrumentString* selectedString(const Program& program) {
  int index = selectedIndex(program);
  if (index < 0 || !program.selection.hasString) return nullptr;
  const Register& reg = program.state.document->registers[index];
  int string = findString(reg, program.selection.stringId);
  return string < 0 ? nullptr : &reg.strings[string];
}

}  // namespace rellisk
