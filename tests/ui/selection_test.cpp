#include "ui/selection.h"

#include <gtest/gtest.h>

#include "ui/document_state.h"
#include "ui/fixture.h"
#include "ui/list_edits.h"

namespace rellisk {
namespace {

std::string selectedName(const Program& program) {
  const InstrumentString* s = selectedString(program);
  return s ? std::string(s->name.view()) : "(none)";
}

TEST(StringList, RowsGoByKeyWithKeylessStringsLastAndTiesInDocumentOrder) {
  InstrumentString keyless = keyString(60, "X", 9);
  keyless.frequency = 0;
  InstrumentString inactiveTwin = keyString(61, "Db4", 4);
  inactiveTwin.isActive = false;
  Register reg = namedRegister("r", 1, {keyless, keyString(62, "D4", 2), keyString(61, "C#4", 3), inactiveTwin});
  EXPECT_EQ(stringRows(reg), (std::vector<int>{2, 3, 1, 0}));

  int rendering = 0;
  std::vector<StringRowText> rows = stringRowTexts(reg, stringRows(reg), [&](const Uuid& id) {
    return id == reg.strings[2].id ? 2 : id == reg.strings[1].id ? 1 : rendering;
  });
  ASSERT_EQ(rows.size(), 4u);
  const char* keys[] = {"61", "", "62", "–"};
  const char* marks[] = {"⌛", "", "…", ""};
  const bool grey[] = {false, true, false, true};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].key, keys[i]) << i;
    EXPECT_EQ(rows[i].mark, marks[i]) << i;
    EXPECT_EQ(rows[i].grey, grey[i]) << i;
  }
  EXPECT_EQ(rows[0].name, "C#4");
  EXPECT_EQ(rows[3].frequency, "0.00 Hz");
  EXPECT_EQ(rows[2].frequency, "276.98 Hz");
}

TEST(RegisterList, MarksTheKeyboardsARegisterIsOn) {
  Register reg = namedRegister("Lute", 1, {});
  reg.keyboards = {false, true, true};
  RegisterRowText row = registerRowText(reg);
  EXPECT_EQ(row.name, "Lute");
  EXPECT_EQ(row.keyboards, (std::array<std::string, 3>{"○", "●", "●"}));
}

TEST(PickRegister, KeepsTheStringByIdElseTheNearestRelativePitchElseTheFirst) {
  TestProgram t;
  Document& doc = *t.program.state.document;
  // A third register holding a copy (same id) of D4 and a string a tritone away.
  doc.registers.push_back(namedRegister("copy", 3, {keyString(66, "F#4", 31), doc.registers[0].strings[2]}));
  doc.registers[1].keyboardA4 = 830;  // "4'": its C5 and D5 are C4 and D4 relative to its A4

  pickString(t.program, true, doc.registers[0].strings[2].id);  // D4
  pickRegister(t.program, 2);
  EXPECT_EQ(selectedName(t.program), "D4");  // the same string

  pickRegister(t.program, 1);
  EXPECT_EQ(selectedName(t.program), "D5");  // nearest by pitch relative to A4

  pickRegister(t.program, 0);
  EXPECT_EQ(selectedName(t.program), "D4");

  pickString(t.program, false, {});
  pickRegister(t.program, 1);
  EXPECT_EQ(selectedName(t.program), "C5");  // nothing to follow: the first listed

  pickRegister(t.program, 7);
  EXPECT_EQ(t.program.selection.reg, -1);
  EXPECT_FALSE(t.program.selection.hasString);
}

TEST(ListEdits, SelectionAfterEachOperationAndItsUndo) {
  TestProgram t;
  Document& doc = *t.program.state.document;
  const Uuid firstId = doc.registers[0].id, secondId = doc.registers[1].id;

  // Add with a register selected: its copy goes right after it and is selected.
  ASSERT_TRUE(addRegister(t.program));
  ASSERT_EQ(doc.registers.size(), 3u);
  EXPECT_EQ(t.program.selection.reg, 1);
  EXPECT_EQ(doc.registers[1].name, "8' I copy");
  EXPECT_NE(doc.registers[1].id, firstId);
  EXPECT_NE(doc.registers[1].strings[0].id, doc.registers[0].strings[0].id);
  EXPECT_EQ(selectedName(t.program), "C4");

  // Delete: the register now at its place is selected; undo brings the deleted one back and the
  // selection stays on the register it was on, found by its id.
  ASSERT_TRUE(deleteRegister(t.program));
  EXPECT_EQ(doc.registers[t.program.selection.reg].id, secondId);
  ASSERT_TRUE(undo(t.program));
  Document& restored = *t.program.state.document;
  ASSERT_EQ(restored.registers.size(), 3u);
  EXPECT_EQ(restored.registers[t.program.selection.reg].id, secondId);
  EXPECT_EQ(t.program.selection.reg, 2);

  // Deleting the last register selects the new last one.
  ASSERT_TRUE(deleteRegister(t.program));
  EXPECT_EQ(t.program.selection.reg, 1);

  // Strings: delete the selected C4 (first row): D4 takes its row. Add copies the selected string
  // right after it in the register, and selects the copy.
  pickRegister(t.program, 0);
  pickString(t.program, true, t.doc().registers[0].strings[1].id);
  ASSERT_EQ(selectedName(t.program), "C4");
  ASSERT_TRUE(deleteString(t.program));
  EXPECT_EQ(selectedName(t.program), "D4");
  ASSERT_TRUE(addString(t.program));
  const Register& reg = t.doc().registers[0];
  ASSERT_EQ(reg.strings.size(), 3u);
  EXPECT_EQ(reg.strings[2].name, "D4");
  EXPECT_NE(reg.strings[2].id, reg.strings[1].id);
  EXPECT_EQ(t.program.selection.stringId, reg.strings[2].id);

  // Undo to before the added string: the selected copy is gone, the first listed string is selected.
  ASSERT_TRUE(undo(t.program));
  EXPECT_EQ(selectedName(t.program), "D4");
  EXPECT_EQ(t.program.selection.stringId, t.doc().registers[0].strings[1].id);

  // Deleting the last row selects the new last; deleting the only string selects none.
  pickString(t.program, true, t.doc().registers[0].strings[0].id);  // E4, the last row
  ASSERT_TRUE(deleteString(t.program));
  EXPECT_EQ(selectedName(t.program), "D4");
  ASSERT_TRUE(deleteString(t.program));
  EXPECT_EQ(selectedName(t.program), "(none)");
  EXPECT_FALSE(deleteString(t.program));
}

TEST(ListEdits, DeletingARegisterFollowsTheStringsPitchIntoTheOneTakingItsPlace) {
  TestProgram t;
  t.program.state.document->registers[1].keyboardA4 = 830;  // its D5 is D4 relative to its A4
  pickString(t.program, true, t.doc().registers[0].strings[2].id);  // D4
  ASSERT_TRUE(deleteRegister(t.program));
  EXPECT_EQ(selectedName(t.program), "D5");
}

TEST(ListEdits, ANewRegisterIsNamedByItsPosition) {
  const std::pair<int, const char*> names[] = {{1, "8' I"}, {4, "8' IV"}, {9, "8' IX"}, {10, "8' X"}, {11, "8' 11"}};
  for (auto [position, name] : names) EXPECT_EQ(newRegisterName(position), name);

  Document ten;
  for (int i = 0; i < 10; ++i) ten.registers.push_back(namedRegister("r", static_cast<uint8_t>(i), {}));
  TestProgram t(std::move(ten));
  t.program.selection.reg = -1;
  ASSERT_TRUE(addRegister(t.program));
  const Register& added = t.doc().registers.back();
  EXPECT_EQ(added.name, "8' 11");
  EXPECT_EQ(t.program.selection.reg, 10);
  EXPECT_EQ(added.keyboardA4, 415);
  EXPECT_TRUE(added.strings.empty());
}

TEST(ListEdits, ADuplicateIsCutToTheNameFieldAndMovedAwayInTheCase) {
  Register reg = namedRegister("", 1, {keyString(60, "C4", 1)});
  reg.name = std::string(60, 'n');
  reg.nutCurve.isPresent = true;
  reg.nutCurve.points.resize(2);
  reg.nutCurve.points[1].y = 30;
  reg.railCurve.points.resize(1);
  std::optional<Register> copy = duplicateRegister(reg);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->name, std::string(60, 'n') + " co");
  EXPECT_EQ(copy->nutCurve.points[1].y, 35);
  EXPECT_EQ(copy->railCurve.points[0].y, 0);  // the jack rail stays
}

TEST(ListEdits, RenamingToTheSameNameOrTogglingOutsideTheColumnsChangesNothing) {
  TestProgram t;
  EXPECT_FALSE(renameRegister(t.program, 0, "8' I"));
  EXPECT_FALSE(toggleRegisterKeyboard(t.program, 0, 3));
  EXPECT_TRUE(t.program.state.history.undo.empty());
  ASSERT_TRUE(toggleRegisterKeyboard(t.program, 1, 2));
  EXPECT_TRUE(t.doc().registers[1].keyboards[2]);
  EXPECT_TRUE(t.host.refreshed & kRenderRequested);
  EXPECT_EQ(t.program.state.history.undo.size(), 1u);
}

TEST(FollowKeyboard, SelectsTheSoundingStringOfThePlayedKey) {
  TestProgram t;
  Register& reg = t.program.state.document->registers[0];
  reg.strings.push_back(keyString(62, "D4 twin", 14));  // shares key 62; D4 sounds
  EXPECT_EQ(followKeyboard(t.program, 62), 0u);       // off
  EXPECT_EQ(selectedName(t.program), "C4");
  t.program.view.followKeyboard = true;
  EXPECT_NE(followKeyboard(t.program, 62), 0u);
  EXPECT_EQ(selectedName(t.program), "D4");
  EXPECT_EQ(followKeyboard(t.program, 62), 0u);  // already selected
  EXPECT_EQ(followKeyboard(t.program, 63), 0u);  // no string on the key
  EXPECT_EQ(selectedName(t.program), "D4");
}

}  // namespace
}  // namespace rellisk
