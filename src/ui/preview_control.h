#pragma once
// The main window's side of the string preview: asking for a render when the selection changes,
// Play String, the inspector's Generate and Level Force, and what a delivered result does to the
// document. The player belongs to the program's owner; without one these do nothing. Window thread.

#include "play/preview_player.h"
#include "ui/document_change.h"

namespace rellisk {

struct Program;

// The selection changed: the player follows it and, for a renderable string without a matching
// render, a render is asked for at once.
void previewFollowSelection(Program& program);
// The selected string can be sent to the preview service now (renderable, a positive duration, the
// service idle).
bool previewRequestable(const Program& program);
// "Generate": a render of the selected string, played once it arrives.
bool generatePreview(Program& program);
// "Level Force": the selected string's levelled force.
bool levelPreview(Program& program);
// Play String: stops a playing preview, else plays the selected string's render. Returns the refresh
// bits (kPreviewStarted when it started).
unsigned playString(Program& program);
// A result the service delivered: a levelled force is stored on every string with that id (one undo
// step, only when it differs), a render asked for by Generate plays.
unsigned receivePreview(Program& program, PreviewResult result);
// The preview's gains from the document's playback settings and the selected register's volume.
void pushPreviewGains(Program& program);
// "Changed since generated": a render exists with samples, not made from the string as it is now.
bool previewOutdated(const Program& program);

}  // namespace rellisk
