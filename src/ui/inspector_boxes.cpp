#include "ui/inspector_boxes.h"

namespace rellisk {

namespace {

// The row's register or string, when it is there to be read.
bool hasSubject(int row, const InspectorTarget& target) {
  switch (inspectorRows()[row].group) {
    case RowGroup::playback: return true;
    case RowGroup::reg: return target.reg() != nullptr;
    case RowGroup::string: return target.string() != nullptr;
    case RowGroup::noString: return false;
  }
  return false;
}

size_t slot(BoxId id) { return static_cast<size_t>(id.row) * 2 + (id.custom ? 1 : 0); }
EditBox& boxOf(InspectorBoxes& boxes, BoxId id) { return boxes.boxes[slot(id)]; }

}  // namespace

bool hasBox(BoxId id) {
  auto rows = inspectorRows();
  if (id.row < 0 || id.row >= static_cast<int>(rows.size())) return false;
  if (id.custom) return id.row == kRowDiameter;
  return rows[id.row].kind == RowKind::number || rows[id.row].kind == RowKind::text;
}

BoxSubject boxSubject(int row, const InspectorTarget& target) {
  switch (inspectorRows()[row].group) {
    case RowGroup::playback: return {};
    case RowGroup::reg: return {target.registerIndex, -1};
    case RowGroup::string:
    case RowGroup::noString: return {target.registerIndex, target.stringIndex};
  }
  return {};
}

std::string boxText(BoxId id, const InspectorTarget& target, bool customPicked) {
  if (!hasBox(id) || !hasSubject(id.row, target)) return "";
  if (id.custom) {
    double diameter = target.string()->diameter;
    bool custom = diameterList(diameter, customPicked).selected == static_cast<int>(diameterGauges().size());
    return custom ? formatNumber(diameter, kTrimmed) : "";
  }
  const InspectorRow& row = inspectorRows()[id.row];
  if (row.kind == RowKind::text) return std::string(row.text.get(target));
  return rowNumberText(id.row, target).value_or("");
}

std::optional<std::string> refreshBox(InspectorBoxes& boxes, BoxId id, const InspectorTarget& target,
                                      bool customPicked, bool focused, std::string_view current) {
  if (!hasBox(id)) return std::nullopt;
  EditBox& box = boxOf(boxes, id);
  BoxSubject subject = boxSubject(id.row, target);
  bool typing = focused && box.filled && box.subject == subject && current != box.shown;
  if (typing) return std::nullopt;
  box.shown = boxText(id, target, customPicked);
  box.subject = subject;
  box.filled = true;
  return box.shown;
}

unsigned commitBox(InspectorBoxes& boxes, BoxId id, InspectorTarget& target, std::string_view typed,
                   const BeginUndoStep& begin) {
  if (!hasBox(id) || !hasSubject(id.row, target)) return 0;
  EditBox& box = boxOf(boxes, id);
  if (!box.filled || typed == box.shown || box.subject != boxSubject(id.row, target)) return 0;
  std::string lastShown = box.shown;
  box.shown = typed;
  if (id.custom) return commitCustomDiameter(target, typed, lastShown, begin);
  if (inspectorRows()[id.row].kind == RowKind::text) return applyText(id.row, target, typed, begin);
  return commitNumberText(id.row, target, typed, lastShown, begin);
}

std::string escapeBox(const InspectorBoxes& boxes, BoxId id) {
  return hasBox(id) ? boxes.boxes[slot(id)].shown : std::string();
}

}  // namespace rellisk
