#include "ui/inspector_boxes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/material.h"

namespace rellisk {
namespace {

// Two registers of two strings each, every string on a custom gauge, so that each kind of box shows
// a value of its own for each string: "first" is register 0's string 0, "other" register 1's string 1.
struct Panel {
  Document document;
  InspectorBoxes boxes;
  InspectorTarget first{document, 0, 0};
  InspectorTarget other{document, 1, 1};
  int steps = 0;
  BeginUndoStep begin = [this](int32_t) { ++steps; };

  Panel() {
    const char* names[2][2] = {{"G1", "Bb1"}, {"G3", "A3"}};
    for (int r = 0; r < 2; ++r) {
      Register reg;
      reg.name = r == 0 ? "8' front" : "8' back";
      for (int i = 0; i < 2; ++i) {
        InstrumentString s;
        s.name = names[r][i];
        s.length = 600 - 100 * r - 20 * i;
        s.diameter = 0.32 + 0.03 * (2 * r + i);
        s.tension = 40 + 5 * (2 * r + i);
        s.frequency = stringFrequency(s.length, s.tension, s.diameter, kBrass);
        s.force = 1;
        reg.strings.push_back(s);
      }
      document.registers.push_back(reg);
    }
  }
  // The box as the panel has it: what a refresh wrote, or what the user typed over it.
  std::string text;
  void refresh(BoxId id, const InspectorTarget& target, bool focused = true) {
    if (std::optional<std::string> put = refreshBox(boxes, id, target, false, focused, text)) text = *put;
  }
  unsigned commit(BoxId id, InspectorTarget& target) { return commitBox(boxes, id, target, text, begin); }
};

struct BoxCase {
  const char* kind;
  BoxId id;
  const char* typed;
  const char* stored;  // the field as the row shows it once the typed text is applied
  std::function<std::string(Document&, const InspectorTarget&)> field;
  bool perSelection;   // register or string rows, which show another value for another selection
};

std::string trimmed(double v) { return formatNumber(v, kTrimmed); }

const std::vector<BoxCase>& boxCases() {
  static const std::vector<BoxCase> cases = {
      {"number", {kRowTension}, "50.000", "50",
       [](Document&, const InspectorTarget& t) { return trimmed(t.string()->tension); }, true},
      {"string name", {29}, "G1x", "G1x",
       [](Document&, const InspectorTarget& t) { return std::string(t.string()->name.view()); }, true},
      {"register name", {18}, "4'", "4'",
       [](Document&, const InspectorTarget& t) { return std::string(t.reg()->name.view()); }, true},
      {"custom diameter", {kRowDiameter, true}, " 0.31 ", "0.31",
       [](Document&, const InspectorTarget& t) { return trimmed(t.string()->diameter); }, true},
      {"playback number", {2}, "12", "12", [](Document& d, const InspectorTarget&) { return trimmed(d.duration); },
       false},
  };
  return cases;
}

TEST(InspectorBoxes, OnlyNumberAndTextRowsAndTheCustomDiameterHaveBoxes) {
  auto rows = inspectorRows();
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    bool editable = rows[row].kind == RowKind::number || rows[row].kind == RowKind::text;
    EXPECT_EQ(hasBox({row}), editable) << rows[row].label;
    EXPECT_EQ(hasBox({row, true}), row == kRowDiameter) << rows[row].label;
  }
}

// Enter, then another string selected while the box keeps the focus: the box shows that string's
// value and leaving it changes nothing more.
TEST(InspectorBoxes, AfterEnterAnotherSelectionShowsItsOwnValueAndTakesNothing) {
  for (const BoxCase& c : boxCases()) {
    if (!c.perSelection) continue;
    Panel p;
    std::string otherBefore = c.field(p.document, p.other);
    p.refresh(c.id, p.first);
    p.text = c.typed;
    EXPECT_NE(p.commit(c.id, p.first), 0u) << c.kind;
    EXPECT_EQ(c.field(p.document, p.first), c.stored) << c.kind;
    p.refresh(c.id, p.first);  // the refresh that the reported change brings
    EXPECT_EQ(p.text, c.stored) << c.kind;
    p.refresh(c.id, p.other);
    EXPECT_EQ(p.text, otherBefore) << c.kind;
    EXPECT_EQ(p.commit(c.id, p.other), 0u) << c.kind;
    EXPECT_EQ(c.field(p.document, p.other), otherBefore) << c.kind;
    EXPECT_EQ(p.steps, 1) << c.kind;
  }
}

// Typing without Enter belongs to the string it was typed for: another selection shows its own
// value, and the typing reaches neither.
TEST(InspectorBoxes, TypingIsNotCarriedToAnotherSelection) {
  for (const BoxCase& c : boxCases()) {
    if (!c.perSelection) continue;
    Panel p;
    std::string firstBefore = c.field(p.document, p.first), otherBefore = c.field(p.document, p.other);
    p.refresh(c.id, p.first);
    p.text = c.typed;
    p.refresh(c.id, p.other);
    EXPECT_EQ(p.text, otherBefore) << c.kind;
    EXPECT_EQ(p.commit(c.id, p.other), 0u) << c.kind;
    EXPECT_EQ(c.field(p.document, p.first), firstBefore) << c.kind;
    EXPECT_EQ(c.field(p.document, p.other), otherBefore) << c.kind;
  }
}

// Undo puts the document back while the box keeps the focus: the box shows the undone value, and
// leaving it applies nothing (which would clear Redo).
TEST(InspectorBoxes, UndoShowsTheUndoneValueInTheFocusedBox) {
  for (const BoxCase& c : boxCases()) {
    Panel p;
    std::string before = c.field(p.document, p.first);
    Document snapshot = p.document;
    p.refresh(c.id, p.first);
    p.text = c.typed;
    ASSERT_NE(p.commit(c.id, p.first), 0u) << c.kind;
    p.refresh(c.id, p.first);
    p.document = snapshot;
    p.refresh(c.id, p.first);
    EXPECT_EQ(p.text, before) << c.kind;
    EXPECT_EQ(p.commit(c.id, p.first), 0u) << c.kind;
    EXPECT_EQ(c.field(p.document, p.first), before) << c.kind;
    EXPECT_EQ(p.steps, 1) << c.kind;
  }
}

// Escape throws the typing away: the last shown text comes back and nothing is committed.
TEST(InspectorBoxes, EscapeRestoresTheShownTextAndCommitsNothing) {
  for (const BoxCase& c : boxCases()) {
    Panel p;
    std::string before = c.field(p.document, p.first);
    p.refresh(c.id, p.first);
    p.text = c.typed;
    p.refresh(c.id, p.first);  // a refresh meanwhile keeps the typing
    EXPECT_EQ(p.text, c.typed) << c.kind;
    p.text = escapeBox(p.boxes, c.id);
    p.refresh(c.id, p.first);
    EXPECT_EQ(p.text, before) << c.kind;
    EXPECT_EQ(p.commit(c.id, p.first), 0u) << c.kind;
    EXPECT_EQ(c.field(p.document, p.first), before) << c.kind;
    EXPECT_EQ(p.steps, 0) << c.kind;
  }
}

// Typed text is committed once: Enter, then the box losing the focus before any refresh, is one
// edit; a refused entry is replaced by the stored value at the next refresh, focused or not.
TEST(InspectorBoxes, TypedTextIsCommittedOnceAndARefusedEntryGoesAway) {
  for (const BoxCase& c : boxCases()) {
    Panel p;
    p.refresh(c.id, p.first);
    p.text = c.typed;
    EXPECT_NE(p.commit(c.id, p.first), 0u) << c.kind;
    EXPECT_EQ(p.commit(c.id, p.first), 0u) << c.kind;
    EXPECT_EQ(p.steps, 1) << c.kind;

    if (c.id.row == 18 || c.id.row == 29) continue;  // any name is taken
    std::string shown = c.field(p.document, p.first);
    p.refresh(c.id, p.first);
    p.text = "50abc";
    EXPECT_EQ(p.commit(c.id, p.first), 0u) << c.kind;
    p.refresh(c.id, p.first);
    EXPECT_EQ(p.text, shown) << c.kind;
  }
}

TEST(InspectorBoxes, AnUnfocusedBoxIsAlwaysFilledAndAMissingSubjectShowsNothing) {
  Panel p;
  p.refresh({kRowTension}, p.first);
  p.text = "99";
  p.refresh({kRowTension}, p.first, false);
  EXPECT_EQ(p.text, trimmed(p.document.registers[0].strings[0].tension));
  InspectorTarget none{p.document, 0, -1};
  p.refresh({kRowTension}, none, false);
  EXPECT_EQ(p.text, "");
  EXPECT_EQ(commitBox(p.boxes, {kRowTension}, none, "80", p.begin), 0u);
}

}  // namespace
}  // namespace rellisk
