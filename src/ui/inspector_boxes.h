#pragma once
// What the inspector's edit boxes remember between refreshes: the text each was last given and whose
// value that was. A refresh leaves the user's typing alone, a commit hands on only typed text (text
// that differs from what was last shown) and Escape puts the shown text back. The Win32 panel asks
// these before it writes a box and when a box commits. Window thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/inspector_rows.h"

namespace rellisk {

// An edit box of the panel: the one of a number or text row, or the custom diameter's beside
// "Diameter" (custom set).
struct BoxId {
  int row = 0;
  bool custom = false;
};
// Whether the row has that box.
bool hasBox(BoxId id);

// Whose value a box shows: the selected register for register rows, the register and string for
// string rows, nobody in particular for playback rows.
struct BoxSubject {
  int registerIndex = -1;
  int stringIndex = -1;
  bool operator==(const BoxSubject&) const = default;
};
BoxSubject boxSubject(int row, const InspectorTarget& target);

// The text a box shows for the target: the row's number, the name, or the custom diameter (trimmed)
// while "Custom" is picked, else nothing.
std::string boxText(BoxId id, const InspectorTarget& target, bool customPicked);

struct EditBox {
  std::string shown;   // the text last put into the box
  BoxSubject subject;  // whose value it was
  bool filled = false;
};

struct InspectorBoxes {
  std::vector<EditBox> boxes = std::vector<EditBox>(inspectorRows().size() * 2);
};

// A refresh of box `id`, which reads `current` and has the keyboard focus when `focused`: the text to
// put into it, or nothing while it holds the user's typing. A box keeps typed text only while it has
// the focus and still shows the same register or string; then the refresh shows the value anew as
// soon as the box reads what it last showed.
std::optional<std::string> refreshBox(InspectorBoxes& boxes, BoxId id, const InspectorTarget& target,
                                      bool customPicked, bool focused, std::string_view current);

// Enter in the box or the box losing the focus, reading `typed`: applied to its row (with the row's
// reading, limits and side effects) only when it differs from the text last shown, and only to the
// register or string the box was showing. Returns the change made, 0 for none. Either way the typed
// text counts as shown from now on, so the refresh that follows puts the stored value in its place.
unsigned commitBox(InspectorBoxes& boxes, BoxId id, InspectorTarget& target, std::string_view typed,
                   const BeginUndoStep& begin);

// Escape: the text to put back into the box, its last shown one; nothing is committed.
std::string escapeBox(const InspectorBoxes& boxes, BoxId id);

}  // namespace rellisk
