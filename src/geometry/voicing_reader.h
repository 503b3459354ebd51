#pragma once
// Opening a voicing file: model/voicing.h's reader, then what needs the case geometry, which sits
// above the document: a version-2 soundboard outline is closed along the jack side and limited, and
// every curve the file lacks gets its default, stored as present so that it is saved. Window thread
// (the reader consults the soundboard library for a missing soundboard).

#include <filesystem>
#include <optional>
#include <string>

#include "model/document.h"
#include "model/json.h"

namespace rellisk {

// Reads a voicing file. Messages: those of readJsonFile and parseVoicing.
std::optional<Document> readVoicing(const std::filesystem::path& path, std::string* message);
// The same from a parsed file.
std::optional<Document> documentFromJson(const JsonValue& root, std::string* message);

}  // namespace rellisk
