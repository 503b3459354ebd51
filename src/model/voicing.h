#pragma once
// The voicing file: a Document as one JSON object (format version 3), read with the defaults, clamps
// and legacy rules of older files, and written in the stable form of jsonSerialize so that writing,
// reading and writing again gives the same bytes. The case geometry completes what this reader gives
// (geometry/voicing_reader.h): open documents through that reader, not this one. Window thread (the
// reader consults the soundboard library for a missing soundboard); voicingJson touches nothing else.

#include <filesystem>
#include <optional>
#include <string>

#include "model/document.h"
#include "model/json.h"

namespace rellisk {

// A voicing file as stored: every curve as the file holds it, within its load limit, save a version-2
// soundboard outline, which that version stored open and which stays whole here until it is closed.
struct ParsedVoicing {
  Document document;
  bool soundboardOutlineOpen = false;
};

// Messages: "The file is not a Rellisk voicing document.", "The register %s has no valid id.",
// "A string has no %s.", "The string %s has no valid id.", "Out of memory.".
std::optional<ParsedVoicing> parseVoicing(const JsonValue& root, std::string* message);

// The writer's tree; null when memory runs out.
JsonPtr voicingJson(const Document& document);
// Writes through writeFileAtomic, so a failed save leaves the old file whole. Messages: "Out of
// memory." and writeFileAtomic's.
bool writeVoicing(const Document& document, const std::filesystem::path& path, std::string* message);

// Whether the two documents have the same voicing text; false when either text cannot be made.
bool documentsEqual(const Document& a, const Document& b);

}  // namespace rellisk
