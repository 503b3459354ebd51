#include "ui/selection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "ui/preview_control.h"
#include "ui/program.h"

namespace rellisk {

namespace {

constexpr int kNoKeyOrder = 128;  // strings on no key sort after every key

int listKey(const Register& reg, const InstrumentString& string) {
  int key = stringKey(reg, string);
  return key < 0 ? kNoKeyOrder : key;
}

// Semitones from the register's A4; NaN when either frequency is not positive.
double relativePitch(const Register& reg, const InstrumentString& string) {
  if (!(string.frequency > 0) || !(reg.keyboardA4 > 0)) return std::numeric_limits<double>::quiet_NaN();
  return 12 * std::log2(string.frequency / reg.keyboardA4);
}

}  // namespace

std::vector<int> stringRows(const Register& reg) {
  std::vector<int> rows(std::min(reg.strings.size(), kMaxStringRows));
  std::vector<int> keys(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i] = static_cast<int>(i);
    keys[i] = listKey(reg, reg.strings[i]);
  }
  std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return keys[a] < keys[b]; });
  return rows;
}

std::vector<StringRowText> stringRowTexts(const Register& reg, const std::vector<int>& rows,
                                          const std::function<int(const Uuid&)>& renderState) {
  std::vector<bool> sounding = soundingStrings(reg);
  std::vector<StringRowText> texts;
  texts.reserve(rows.size());
  int previousKey = -2;  // no row before the first
  for (int index : rows) {
    const InstrumentString& string = reg.strings[index];
    StringRowText row;
    int key = stringKey(reg, string);
    if (key != previousKey) row.key = key < 0 ? "–" : std::to_string(key);
    previousKey = key;
    row.name = std::string(string.name.view());
    int state = renderState ? renderState(string.id) : 0;
    row.mark = state == 2 ? "⌛" : state == 1 ? "…" : "";
    char frequency[64];
    std::snprintf(frequency, sizeof frequency, "%.2f Hz", string.frequency);
    row.frequency = frequency;
    row.grey = !sounding[index];
    texts.push_back(std::move(row));
  }
  return texts;
}

RegisterRowText registerRowText(const Register& reg) {
  RegisterRowText row{std::string(reg.name.view()), {}};
  for (size_t k = 0; k < reg.keyboards.size(); ++k) row.keyboards[k] = reg.keyboards[k] ? "●" : "○";
  return row;
}

int findString(const Register& reg, const Uuid& id) {
  auto it = std::find_if(reg.strings.begin(), reg.strings.end(),
                         [&](const InstrumentString& s) { return s.id == id; });
  return it == reg.strings.end() ? -1 : static_cast<int>(it - reg.strings.begin());
}

int findRegister(const Document& document, const Uuid& id) {
  auto it = std::find_if(document.registers.begin(), document.registers.end(),
                         [&](const Register& r) { return r.id == id; });
  return it == document.registers.end() ? -1 : static_cast<int>(it - document.registers.begin());
}

int closestByPitch(const Register& reg, double pitch) {
  int best = -1;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < reg.strings.size(); ++i) {
    double distance = std::abs(relativePitch(reg, reg.strings[i]) - pitch);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<int>(i);
    }
  }
  return best;
}

int firstListedString(const Register& reg) {
  std::vector<int> rows = stringRows(reg);
  return rows.empty() ? -1 : rows.front();
}

unsigned pickString(Program& program, bool selected, const Uuid& id) {
  program.selection.hasString = selected;
  program.selection.stringId = selected ? id : Uuid{};
  previewFollowSelection(program);
  return refresh(program, kRefreshWaveform | kRefreshLists | kRefreshInspector | kRefreshCaseView |
                              kRefreshButtons | kRefreshKeyboard);
}

StringMemory rememberString(const Program& program) {
  StringMemory memory;
  if (const InstrumentString* previous = selectedString(program)) {
    memory.selected = true;
    memory.id = previous->id;
    memory.relativePitch = relativePitch(program.state.document->registers[program.selection.reg], *previous);
  }
  return memory;
}

unsigned pickRegister(Program& program, int index) { return pickRegister(program, index, rememberString(program)); }

unsigned pickRegister(Program& program, int index, const StringMemory& previous) {
  const Document* document = program.state.document ? &*program.state.document : nullptr;
  bool valid = document && index >= 0 && index < static_cast<int>(document->registers.size());
  program.selection.reg = valid ? index : -1;
  if (!valid) return pickString(program, false, {});
  const Register& reg = document->registers[index];
  int string = previous.selected ? findString(reg, previous.id) : -1;
  if (string < 0 && !std::isnan(previous.relativePitch)) string = closestByPitch(reg, previous.relativePitch);
  if (string < 0) string = firstListedString(reg);
  return pickString(program, string >= 0, string >= 0 ? reg.strings[string].id : Uuid{});
}

unsigned reselect(Program& program, const std::optional<Uuid>& registerId) {
  const Document& document = *program.state.document;
  int count = static_cast<int>(document.registers.size());
  int index = registerId ? findRegister(document, *registerId) : -1;
  if (index < 0) index = std::min(program.selection.reg, count - 1);
  program.selection.reg = index;
  if (index < 0) return pickString(program, false, {});
  const Register& reg = document.registers[index];
  int string = program.selection.hasString ? findString(reg, program.selection.stringId) : -1;
  if (string < 0) string = firstListedString(reg);
  return pickString(program, string >= 0, string >= 0 ? reg.strings[string].id : Uuid{});
}

unsigned followKeyboard(Program& program, int key) {
  Register* reg = selectedRegister(program);
  if (!program.view.followKeyboard || !reg) return 0;
  std::vector<bool> sounding = soundingStrings(*reg);
  for (size_t i = 0; i < reg->strings.size(); ++i) {
    if (!sounding[i] || stringKey(*reg, reg->strings[i]) != key) continue;
    if (program.selection.hasString && program.selection.stringId == reg->strings[i].id) return 0;
    return pickString(program, true, reg->strings[i].id);
  }
  return 0;
}

}  // namespace rellisk
