#include "geometry/voicing_reader.h"

#include <utility>

#include "geometry/default_layout.h"
#include "geometry/string_plan.h"
#include "model/curve.h"
#include "model/voicing.h"

namespace rellisk {

std::optional<Document> documentFromJson(const JsonValue& root, std::string* message) {
  std::optional<ParsedVoicing> parsed = parseVoicing(root, message);
  if (!parsed) return std::nullopt;
  Document& document = parsed->document;
  if (parsed->soundboardOutlineOpen) {
    std::optional<StringPlan> plan = buildStringPlan(document);
    if (!plan) {
      if (message) *message = "Out of memory.";
      return std::nullopt;
    }
    document.soundboardOutline = closeSoundboardOutline(*plan, document.soundboardOutline);
    limitPoints(document.soundboardOutline, curveKindInfo(CurveKind::soundboardOutline).pointsKeptOnLoad);
  }
  // Without memory for the defaults the curves stay absent, and the case view draws the defaults.
  (void)fillMissingCurves(document);
  return std::move(document);
}

std::optional<Document> readVoicing(const std::filesystem::path& path, std::string* message) {
  JsonPtr root = readJsonFile(path, message);
  if (!root) return std::nullopt;
  return documentFromJson(*root, message);
}

}  // namespace rellisk
