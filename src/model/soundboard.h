#pragma once
// Soundboards: the fixed-size record, its file format, and the library of built-in and imported
// soundboards. The library belongs to the window thread; records are plain values and may be copied
// to any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/json.h"
#include "model/text.h"

namespace rellisk {

// Shared byte for byte with the synthesis kernels.
struct BodyResonance {
  float frequency;  // Hz, above 0
  float decay;      // dB/s
  float gain;       // dB, peak gain over the static body levels
};
static_assert(sizeof(BodyResonance) == 12);

inline constexpr int kMaxSoundboardLevels = 512;
inline constexpr int kMaxBodyResonances = 16;

struct Soundboard {
  FixedText<96> id;
  FixedText<96> name;
  float lowFrequency = 0;   // Hz, centre of the first band
  float highFrequency = 0;  // Hz, centre of the last band
  int32_t levelCount = 0;
  float left[kMaxSoundboardLevels] = {};   // dB
  float right[kMaxSoundboardLevels] = {};  // dB
  int32_t resonanceCount = 0;
  BodyResonance resonances[kMaxBodyResonances] = {};
};

// Centre frequency of band `index` of the soundboard's levels (logarithmically spaced).
double bandFrequency(const Soundboard& board, int index);

// The file form. soundboardFromJson checks a parsed file as readSoundboard does (after reading);
// soundboardJson builds the file's value, null when memory runs out. Any thread.
std::optional<Soundboard> soundboardFromJson(const JsonValue& root, std::string* message);
JsonPtr soundboardJson(const Soundboard& board);
std::optional<Soundboard> readSoundboard(const std::filesystem::path& path, std::string* message);
bool writeSoundboard(const Soundboard& board, const std::filesystem::path& path, std::string* message);
bool soundboardsEqual(const Soundboard& a, const Soundboard& b);

// The library (window thread). Records returned by pointer stay valid until the next scan, which every
// successful import, duplicate, rename and delete does.

// "<APPDATA>/Rellisk/Soundboards", or nothing without an APPDATA folder.
std::optional<std::filesystem::path> importedSoundboardFolder(
    const std::optional<std::filesystem::path>& appData);
void scanSoundboards(const std::filesystem::path& builtInFolder,
                     const std::optional<std::filesystem::path>& importedFolder);
void rescanSoundboards();
int soundboardCount();
int builtInSoundboardCount();
const Soundboard* soundboardAt(int index);
const Soundboard* findSoundboard(std::string_view id);
const Soundboard* soundboardOrFirst(std::string_view id);
bool isBuiltInSoundboard(const Soundboard& board);
bool importSoundboard(const std::filesystem::path& path, std::string& newId, std::string* message);
bool duplicateSoundboard(std::string_view id, std::string& newId, std::string* message);
bool renameSoundboard(std::string_view id, std::string_view newName, std::string* message);
bool deleteSoundboard(std::string_view id, std::string* message);

}  // namespace rellisk
