#pragma once
// What the modal dialogs show and accept, apart from their windows: the presets' descriptions, the
// text prompt's answer and the Retune Register dialog's A4 and preview. Window thread; pure.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/document.h"

namespace rellisk {

// A preset's description, empty when it cannot be read or has none.
std::string presetDescription(const std::filesystem::path& preset);

// The text prompt's "Save": the answer cut to `capacity` bytes (whole characters), none when empty.
std::optional<std::string> promptAnswer(std::string_view text, size_t capacity);

// The A4 as the edit first shows it: "%.2f" without trailing zeros and point.
std::string a4Text(double a4);
// A typed A4: a whole number above 0, spaces around it allowed.
std::optional<double> parseA4(std::string_view text);
// The preview line for retuning the register with the typed A4 (its estimate when the text is not
// valid) into `temperament` with the key signature `sharps`.
std::string retunePreview(const Register& reg, std::string_view a4, int temperament, int32_t sharps);
// The part that names what the retune adds or removes, for a change of `delta` strings.
std::string retuneDeltaText(int delta);

}  // namespace rellisk
