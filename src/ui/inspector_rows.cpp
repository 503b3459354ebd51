/*
 * Turns a fixed table of rows into reads and edits of a document, its selected register and its
 * selected string. Each row pairs limits, decimals and change bits with function pointers that
 * read or store one value in the row's unit. An edit passes through checks for row and subject,
 * then is limited and compared with the present value; a real difference opens the undo step
 * before the write and returns change bits, otherwise the result is 0. Setters for wire properties
 * also keep pitch and tension consistent. The rest builds list contents and status texts from
 * values passed in.
 */
#include "ui/inspector_rows.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "model/material.h"
#include "model/text.h"
#include "ui/control_ids.h"

namespace rellisk {

// The pointer goes into the document's vector, so fetch it again after registers are added or
// removed. A const target still gives a mutable register, because the document is held by
// reference.
Register* InspectorTarget::reg() const {
  if (registerIndex < 0 || registerIndex >= static_cast<int>(document.registers.size())) return nullptr;
  return &document.registers[registerIndex];
}

// An absent register makes the string null as well, so callers that need a string can test this
// alone.
InstrumentString* InspectorTarget::string() const {
  Register* r = reg();
  if (!r || stringIndex < 0 || stringIndex >= static_cast<int>(r->strings.size())) return nullptr;
  return &r->strings[stringIndex];
}

namespace {

using Target = InspectorTarget;

// Still a real limit: applyNumber clamps to it, so a typed 2e9 is stored as 1e9.
constexpr double kUnbounded = 1e9;  // the "±1e9" of rows that take any value
// As an upper limit it lets every finite number through the clamp in applyNumber unchanged.
constexpr double kNoLimit = std::numeric_limits<double>::max();

// Accessors of plain fields, in the unit they are stored in.
template <double Document::*F>
constexpr NumberAccess documentNumber() {
  // Lambdas without captures convert to plain function pointers, which lets the whole table be a
  // compile-time constant.
  return {[](const Target& t) { return t.document.*F; }, [](Target& t, double v) { t.document.*F = v; }};
}
template <bool Document::*F>
constexpr NumberAccess documentFlag() {
  return {[](const Target& t) { return t.document.*F ? 1.0 : 0.0; },
          [](Target& t, double v) { t.document.*F = v != 0; }};
}
template <double Register::*F>
constexpr NumberAccess registerNumber() {
  // Dereferences without a null check, as the string accessors below do too. Callers must have
  // passed hasSubject first, as rowNumber, applyNumber and applyText do.
  return {[](const Target& t) { return t.reg()->*F; }, [](Target& t, double v) { t.reg()->*F = v; }};
}
template <double InstrumentString::*F>
constexpr NumberAccess stringNumber() {
  return {[](const Target& t) { return t.string()->*F; }, [](Target& t, double v) { t.string()->*F = v; }};
}
using Enabled = bool (*)(const Target&);
template <bool Document::*F>
constexpr Enabled whileOn() {
  return [](const Target& t) { return t.document.*F; };
}

// The tension that gives the string's frequency on its present wire, when that is a positive number.
std::optional<double> pitchTension(const InstrumentString& s) {
  // Written as a negated "greater than" so that not-a-number fails the test along with zero and
  // negative values.
  if (!(s.frequency > 0 && s.length > 0 && s.diameter > 0)) return std::nullopt;
  double tension = tensionForFrequency(s.frequency, s.length, s.diameter, s.material);
  // Extreme but positive inputs can still overflow to infinity or underflow to zero, so the result
  // is tested as well.
  if (!(tension > 0) || !std::isfinite(tension)) return std::nullopt;
  return tension;
}

// A new wire or length keeps the pitch.
void keepPitch(InstrumentString& s) {
  // Call it after the new length, material or diameter is stored, since it reads them from the
  // string. Frequency stays fixed and tension follows; when no tension can be found, the old one
  // stays.
  if (std::optional<double> tension = pitchTension(s)) s.tension = *tension;
}

constexpr NumberAccess kLength{[](const Target& t) { return t.string()->length; },
                               [](Target& t, double v) {
                                 t.string()->length = v;
                                 keepPitch(*t.string());
                               }};
// Any material other than kBrass reads as 1, the list index of "Iron", matching materialList.
constexpr NumberAccess kMaterial{[](const Target& t) { return t.string()->material != kBrass ? 1.0 : 0.0; },
                                 [](Target& t, double v) {
                                   t.string()->material = v != 0 ? kIron : kBrass;
                                   keepPitch(*t.string());
                                 }};
constexpr NumberAccess kDiameter{[](const Target& t) { return t.string()->diameter; },
                                 [](Target& t, double v) {
                                   t.string()->diameter = v;
                                   keepPitch(*t.string());
                                 }};
// A new tension moves the pitch.
constexpr NumberAccess kTension{[](const Target& t) { return t.string()->tension; },
                                [](Target& t, double v) {
                                  InstrumentString& s = *t.string();
                                  s.tension = v;
                                  // The tension is stored in any case. Without a positive length,
                                  // tension and diameter there is no pitch to compute, and the
                                  // frequency keeps its last value.
                                  if (s.length > 0 && v > 0 && s.diameter > 0) {
                                    double f = stringFrequency(s.length, v, s.diameter, s.material);
                                    if (f > 0 && std::isfinite(f)) s.frequency = f;
                                  }
                                }};
// Shows the jack distance as a percentage of the length, and nothing extra is stored. With a
// length of 800 and a distance of 120 it reads 15; setting 20 stores a distance of 160. A later
// change of length therefore moves the percentage, not the distance.
constexpr NumberAccess kPluckPoint{[](const Target& t) {
                                     const InstrumentString& s = *t.string();
                                     // Avoids a division by zero. The row is also disabled in this
                                     // case, so the setter cannot overwrite the distance with 0 /
                                     // 100 of nothing.
                                     return s.length > 0 ? s.jackDistance / s.length * 100 : 0.0;
                                   },
                                   [](Target& t, double v) {
                                     t.string()->jackDistance = v / 100 * t.string()->length;
                                   }};
// Stored as a fraction, edited in percent: 0.25 reads as 25.
constexpr NumberAccess kRampScatter{[](const Target& t) { return t.reg()->rampScatter * 100; },
                                    [](Target& t, double v) { t.reg()->rampScatter = v / 100; }};
// Without an explicit offset the string sits 5 mm further across the keys per register.
double shownVerticalOffset(const Target& t) {
  // The register at index 2 gives -10. Index 0 gives a negative zero, which formatNumber shows as
  // "0".
  const InstrumentString& s = *t.string();
  return s.hasVerticalOffset ? s.verticalOffset : -5.0 * t.registerIndex;
}
// Storing a value makes the offset explicit, so from then on it no longer follows the register's
// position.
constexpr NumberAccess kVerticalOffset{shownVerticalOffset, [](Target& t, double v) {
                                         t.string()->hasVerticalOffset = true;
                                         t.string()->verticalOffset = v;
                                       }};

constexpr TextAccess kSoundboardId{[](const Target& t) { return t.document.soundboard.view(); },
                                   [](Target& t, std::string_view v) { t.document.soundboard = v; }};
constexpr TextAccess kEqualizerPreset{[](const Target& t) { return t.document.equalizerPreset.view(); },
                                      [](Target& t, std::string_view v) { t.document.equalizerPreset = v; }};
constexpr TextAccess kRegisterName{[](const Target& t) { return t.reg()->name.view(); },
                                   [](Target& t, std::string_view v) { t.reg()->name = v; }};
constexpr TextAccess kStringName{[](const Target& t) { return t.string()->name.view(); },
                                 [](Target& t, std::string_view v) { t.string()->name = v; }};

constexpr unsigned kPlayback = kChangePlayback;
constexpr unsigned kSound = kChangeSound;
constexpr unsigned kKeys = kChangeStructure;
constexpr unsigned kLayout = kChangeFields;

constexpr RowGroup P = RowGroup::playback, R = RowGroup::reg, S = RowGroup::string;

// This and the builders below fill InspectorRow by position, so a field added or moved in the
// struct must be matched in each of them and in the rows written out in the table. The trailing
// extra and command keep their defaults unless with() sets them.
constexpr InspectorRow header(RowGroup g, std::string_view label) {
  return {RowKind::header, g, label, {}, 0, 0, 0, {}, 0, false, {}, {}, nullptr};
}
constexpr InspectorRow number(RowGroup g, std::string_view label, std::string_view unit, double lower,
                              double upper, int decimals, NumberAccess access, unsigned change,
                              bool whole = false, Enabled enabled = nullptr) {
  return {RowKind::number, g, label, unit, lower, upper, decimals, {}, change, whole, access, {}, enabled};
}
// A row of a document setting takes the range the document keeps it within.
constexpr InspectorRow number(RowGroup g, std::string_view label, std::string_view unit, ValueRange range,
                              int decimals, NumberAccess access, unsigned change) {
  return number(g, label, unit, range.low, range.high, decimals, access, change);
}
constexpr InspectorRow slider(RowGroup g, std::string_view label, std::string_view unit, double lower,
                              double upper, int decimals, NumberAccess access, unsigned change,
                              Enabled enabled = nullptr) {
  return {RowKind::slider, g, label, unit, lower, upper, decimals, {}, change, false, access, {}, enabled};
}
constexpr InspectorRow slider(RowGroup g, std::string_view label, std::string_view unit, ValueRange range,
                              int decimals, NumberAccess access, unsigned change, Enabled enabled = nullptr) {
  return slider(g, label, unit, range.low, range.high, decimals, access, change, enabled);
}
// Limits 0 and 1 with whole-number rounding mean that a stored flag comes from exactly 0 or 1. The
// group and the reported change are fixed, so this serves playback settings only.
constexpr InspectorRow checkBox(std::string_view label, NumberAccess access) {
  return {RowKind::checkBox, P, label, {}, 0, 1, 0, {}, kPlayback, true, access, {}, nullptr};
}
constexpr InspectorRow textRow(RowKind kind, RowGroup g, std::string_view label, TextAccess access,
                               unsigned change) {
  return {kind, g, label, {}, 0, 0, 0, {}, change, false, {}, access, nullptr};
}
constexpr InspectorRow plain(RowKind kind, RowGroup g, std::string_view label) {
  return {kind, g, label, {}, 0, 0, 0, {}, 0, false, {}, {}, nullptr};
}
// Works on a copy and returns it, so it can wrap any builder inside the constant table.
constexpr InspectorRow with(InspectorRow row, RowExtra extra, int command = 0) {
  row.extra = extra;
  row.command = command;
  return row;
}

constexpr std::string_view kDurationTip = "How long each string is rendered: a held key sounds at most this long";

// A row's index here is its identity: labels such as "Level" and "Name" repeat. Inserting or
// moving a row shifts the kRow constants, which the assertions below check. "Frequency" uses a
// plain accessor, so editing it leaves the tension alone until "Calculate Tension" is pressed,
// whereas editing "Tension" moves the frequency.
constexpr InspectorRow kRows[] = {
    header(P, "Playback"),
    with(textRow(RowKind::list, P, "Soundboard", kSoundboardId, kSound), RowExtra::openWindow, kCmdDocumentSoundboard),
    {RowKind::number, P, "Sample duration", "s", kDocumentLimits.duration.low, kDocumentLimits.duration.high,
     kTrimmed, kDurationTip, kSound, false, documentNumber<&Document::duration>(), {}, nullptr},
    plain(RowKind::value, P, "String cache"),
    slider(P, "Master volume", "dB", kDocumentLimits.masterVolume, 1, documentNumber<&Document::masterVolume>(),
           kPlayback),
    with(textRow(RowKind::list, P, "Equalizer", kEqualizerPreset, kPlayback), RowExtra::openWindow, kCmdEqualizer),
    checkBox("Reverb", documentFlag<&Document::reverbEnabled>()),
    slider(P, "Level", "dB", kDocumentLimits.reverbLevel, 1, documentNumber<&Document::reverbLevel>(), kPlayback,
           whileOn<&Document::reverbEnabled>()),
    checkBox("Damper noise", documentFlag<&Document::damperNoiseEnabled>()),
    slider(P, "Level", "dB", kDocumentLimits.damperNoiseLevel, 1, documentNumber<&Document::damperNoiseLevel>(),
           kPlayback, whileOn<&Document::damperNoiseEnabled>()),
    checkBox("Pluck noise", documentFlag<&Document::pluckNoiseEnabled>()),
    slider(P, "Level", "dB", kDocumentLimits.pluckNoiseLevel, 1, documentNumber<&Document::pluckNoiseLevel>(),
           kPlayback, whileOn<&Document::pluckNoiseEnabled>()),
    checkBox("Release noise", documentFlag<&Document::releaseNoiseEnabled>()),
    slider(P, "Level", "dB", kDocumentLimits.releaseNoiseLevel, 1, documentNumber<&Document::releaseNoiseLevel>(),
           kPlayback, whileOn<&Document::releaseNoiseEnabled>()),
    slider(P, "Scrape level", "dB", kDocumentLimits.releaseStringScrapeLevel, 1,
           documentNumber<&Document::releaseStringScrapeLevel>(), kPlayback,
           whileOn<&Document::releaseNoiseEnabled>()),
    checkBox("Sympathetic resonance", documentFlag<&Document::sympatheticResonanceEnabled>()),
    slider(P, "Level", "dB", kDocumentLimits.sympatheticResonanceLevel, 1,
           documentNumber<&Document::sympatheticResonanceLevel>(), kPlayback,
           whileOn<&Document::sympatheticResonanceEnabled>()),

    header(R, "Register"),
    textRow(RowKind::text, R, "Name", kRegisterName, kLayout | kKeys),
    slider(R, "Volume", "dB", kDocumentLimits.volume, 1, registerNumber<&Register::volume>(), kPlayback | kSound),
    number(R, "Shortest delay", "ms", kDocumentLimits.delay, kTrimmed, registerNumber<&Register::delayMin>(), kSound),
    number(R, "Longest delay", "ms", kDocumentLimits.delay, kTrimmed, registerNumber<&Register::delayMax>(), kSound),
    number(R, "Damping", "dB/s", kDocumentLimits.damping, kTrimmed, registerNumber<&Register::damping>(), kSound),
    number(R, "Partial ramp", "ms", kDocumentLimits.partialRamp, kTrimmed, registerNumber<&Register::partialRamp>(),
           kSound),
    number(R, "Ramp scatter", "%", 0, 100, 0, kRampScatter, kSound),
    number(R, "Scatter up to", "Hz", kDocumentLimits.rampScatterFrequency, 0,
           registerNumber<&Register::rampScatterFrequency>(), kSound),
    number(R, "Keyboard A4", "Hz", kDocumentLimits.keyboardA4, kTrimmed, registerNumber<&Register::keyboardA4>(),
           kKeys),

    header(S, "String"),
    plain(RowKind::note, RowGroup::noString, "No string selected"),
    textRow(RowKind::text, S, "Name", kStringName, kLayout | kKeys),
    number(S, "Frequency", "Hz", -kUnbounded, kUnbounded, 3, stringNumber<&InstrumentString::frequency>(), kKeys),
    with(number(S, "Length", "mm", -kUnbounded, kUnbounded, 0, kLength, kSound, true), RowExtra::locked),
    {RowKind::list, S, "Material", {}, 0, 1, 0, {}, kSound, true, kMaterial, {}, nullptr},
    // Gauges come from the list; the custom box takes any diameter above 0.
    {RowKind::list, S, "Diameter", "mm", 0, kNoLimit, kTrimmed, {}, kSound, false, kDiameter, {}, nullptr,
     RowExtra::customDiameter},
    with(number(S, "Tension", "N", -kUnbounded, kUnbounded, kTrimmed, kTension, kKeys), RowExtra::fineSlider),
    {RowKind::button, S, "Calculate Tension", {}, 0, 0, 0, {}, kSound, false, {}, {},
     [](const Target& t) { return pitchTension(*t.string()).has_value(); }, RowExtra::wireLoad},
    number(S, "Jack distance", "mm", -kUnbounded, kUnbounded, 0, stringNumber<&InstrumentString::jackDistance>(),
           kSound, true),
    number(S, "Pluck point", "%", 0, 100, 2, kPluckPoint, kSound, false,
           [](const Target& t) { return t.string()->length > 0; }),
    number(S, "X-Offset", "mm", -kUnbounded, kUnbounded, 0, stringNumber<&InstrumentString::offset>(), kLayout, true),
    number(S, "Y-Offset", "mm", -kUnbounded, kUnbounded, 0, kVerticalOffset, kLayout, true),
    number(S, "Fastest attack", "µs", -kUnbounded, kUnbounded, kTrimmed,
           stringNumber<&InstrumentString::attackRampMin>(), kSound),
    number(S, "Slowest attack", "µs", -kUnbounded, kUnbounded, kTrimmed,
           stringNumber<&InstrumentString::attackRampMax>(), kSound),
    slider(S, "Force", "N", 0.1, 5, 2, stringNumber<&InstrumentString::force>(), kSound),
    with(plain(RowKind::value, S, "Loudness"), RowExtra::levelForce),
    with(plain(RowKind::button, S, "Generate"), RowExtra::play),
};

// Adding or removing a row stops the build here, as a reminder to renumber the position constants.
static_assert(std::size(kRows) == 45);
// Ties each position constant in the header to its row. These labels occur once in the table, so a
// match proves the index.
static_assert(kRows[kRowSoundboard].label == "Soundboard" && kRows[kRowEqualizer].label == "Equalizer" &&
              kRows[kRowStringCache].label == "String cache" && kRows[kRowLength].label == "Length" &&
              kRows[kRowMaterial].label == "Material" && kRows[kRowDiameter].label == "Diameter" &&
              kRows[kRowTension].label == "Tension" && kRows[kRowCalculateTension].label == "Calculate Tension" &&
              kRows[kRowLoudness].label == "Loudness");

// applyNumber needs this position for its special case of a string without an explicit offset.
constexpr int kRowYOffset = 39;
static_assert(kRows[kRowYOffset].label == "Y-Offset");

constexpr size_t kFixedTextLimit = 95;  // soundboard and equalizer names
// Limits count bytes, not characters, and are one less than the size of the field. Groups other
// than register and string fall through to the document's names.
size_t textLimit(const InspectorRow& row) {
  if (row.group == RowGroup::reg) return sizeof(Register::name) - 1;
  if (row.group == RowGroup::string) return sizeof(InstrumentString::name) - 1;
  return kFixedTextLimit;
}
// Resizing either field stops the build until the shared limit is adapted.
static_assert(sizeof(Document::soundboard) - 1 == kFixedTextLimit &&
              sizeof(Document::equalizerPreset) - 1 == kFixedTextLimit);

// Guards the functions that accept any row number. sliderText, sliderValue and sliderPosition
// index the table directly and need a valid row.
const InspectorRow* rowAt(int row) {
  return row >= 0 && row < static_cast<int>(std::size(kRows)) ? &kRows[row] : nullptr;
}

// Whether the row's register or string is there to be read.
bool hasSubject(const InspectorRow& row, const Target& t) {
  // The same rule as groupShown, but taken from the target itself, so an index out of range counts
  // as nothing selected.
  switch (row.group) {
    case RowGroup::playback: return true;
    case RowGroup::reg: return t.reg() != nullptr;
    case RowGroup::string: return t.string() != nullptr;
    case RowGroup::noString: return t.reg() != nullptr && t.string() == nullptr;
  }
  return false;
}

// Needs a decimal count of 0 or more: kTrimmed is -1 and would round to tens. With one decimal,
// 0.25 becomes 2.5, then 3, then 0.3; -0.25 becomes -0.3.
double roundHalfAway(double value, int decimals) {
  double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale + 0.0;  // + 0.0: never a negative zero
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::span<const InspectorRow> inspectorRows() { return kRows; }

// String rows need both flags, so a string reported without a register shows nothing.
bool groupShown(RowGroup group, bool hasRegister, bool hasString) {
  switch (group) {
    case RowGroup::playback: return true;
    case RowGroup::reg: return hasRegister;
    case RowGroup::string: return hasRegister && hasString;
    case RowGroup::noString: return hasRegister && !hasString;
  }
  return false;
}

bool rowEnabled(int row, const InspectorTarget& target) {
  const InspectorRow* r = rowAt(row);
  // The order matters: the enabled functions dereference the register or string, so hasSubject has
  // to pass first.
  return r && hasSubject(*r, target) && (!r->enabled || r->enabled(target));
}

std::string formatNumber(double value, int decimals) {
  // Room for the largest double in fixed notation, which has 309 digits before the point, plus
  // sign, point and decimals.
  char buffer[400];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                    decimals == kTrimmed ? 3 : decimals);
  if (error != std::errc()) return "";
  std::string text(buffer, end);
  if (decimals == kTrimmed && text.find('.') != std::string::npos) {
    // Zeros go first, then a point left bare: "12.500" becomes "12.5", and "12.000" becomes "12."
    // and then "12". The sign check comes after this, so -0.0004 goes from "-0.000" to "-0" to
    // "0".
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  // A value that rounds to zero reads without a sign, whatever its decimals.
  if (text.front() == '-' && text.find_first_not_of("0.", 1) == std::string::npos) text.erase(0, 1);
  return text;
}

std::optional<double> rowNumber(int row, const InspectorTarget& target) {
  const InspectorRow* r = rowAt(row);
  // Does not ask whether the row is enabled, so a disabled row still has a number to show.
  if (!r || !r->number.get || !hasSubject(*r, target)) return std::nullopt;
  return r->number.get(target);
}

std::optional<std::string> rowNumberText(int row, const InspectorTarget& target) {
  std::optional<double> value = rowNumber(row, target);
  if (!value) return std::nullopt;
  // Indexing directly is fine here because rowNumber gives no value for a row outside the table.
  return formatNumber(*value, kRows[row].decimals);
}

std::string sliderText(int row, double value) {
  const InspectorRow& r = kRows[row];
  return formatNumber(value, r.decimals) + " " + std::string(r.unit);
}

std::optional<double> parseNumber(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && isBlank(text[start])) ++start;
  // from_chars takes a minus but no plus.
  if (start < text.size() && text[start] == '+') {
    ++start;
    // from_chars would accept the minus in "+-5" once the plus is skipped, so a second sign is
    // refused here.
    if (start < text.size() && (text[start] == '+' || text[start] == '-')) return std::nullopt;
  }
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  double value = 0;
  auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  // Covers empty text, numbers out of range such as "1e999", and the words "inf" and "nan", which
  // from_chars does read.
  if (error != std::errc() || end == first || !std::isfinite(value)) return std::nullopt;
  // Anything but blanks after the number refuses the whole text, so "12 mm" is not read as 12.
  if (!std::all_of(end, last, isBlank)) return std::nullopt;
  return value;
}

double sliderValue(int row, int position) {
  const InspectorRow& r = kRows[row];
  position = std::clamp(position, 0, kSliderSteps);
  // On "Force", 0.1 to 5 with two decimals, position 501 gives 0.1 + 501 × 4.9 / 1000 = 2.5549,
  // stored as 2.55. Position 500 gives 2.55 too, so neighbouring positions may share a value.
  return roundHalfAway(r.lower + position * (r.upper - r.lower) / kSliderSteps, r.decimals);
}

int sliderPosition(int row, double value) {
  const InspectorRow& r = kRows[row];
  // The inverse of sliderValue: a "Force" of 2.55 is (2.55 - 0.1) / 4.9 = 0.5 of the way, position
  // 500. Values beyond the limits rest at the nearer end, so 8 gives 1000.
  double share = (value - r.lower) / (r.upper - r.lower);
  // Catches not-a-number and infinite values before lround, whose result for them is not defined.
  if (!std::isfinite(share)) return 0;
  return static_cast<int>(std::lround(std::clamp(share, 0.0, 1.0) * kSliderSteps));
}

unsigned applyNumber(int row, InspectorTarget& target, double value, int32_t key, const BeginUndoStep& begin) {
  const InspectorRow* r = rowAt(row);
  // Finiteness is tested before the clamp because clamping lets not-a-number through.
  if (!r || !r->number.set || !rowEnabled(row, target) || !std::isfinite(value)) return 0;
  value = std::clamp(value, r->lower, r->upper);
  // Rounding after the clamp cannot leave the range, since rows stored whole have whole limits. A
  // "Length" of 812.5 becomes 813.
  if (r->wholeNumber) value = roundHalfAway(value, 0);
  // Compares with the full stored value, not its rounded text, and after limiting, so an entry
  // beyond a limit the value already sits on opens no empty undo step.
  bool same = r->number.get(target) == value;
  // Typing the shown default "Y-Offset" still pins the string there.
  if (row == kRowYOffset && !target.string()->hasVerticalOffset) same = false;
  if (same) return 0;
  // The step has to open before the write, so that it can hold the document as it was. Every apply
  // function here keeps this order, and an empty callback skips the step.
  if (begin) begin(key);
  r->number.set(target, value);
  return r->change;
}

unsigned commitNumberText(int row, InspectorTarget& target, std::string_view typed, std::string_view lastShown,
                          const BeginUndoStep& begin) {
  // Keeps full precision when a box is left untouched. A tension of 43.21678 shows as "43.217";
  // without this test, merely leaving the box would store 43.217 and move the pitch.
  if (typed == lastShown) return 0;
  std::optional<double> value = parseNumber(typed);
  return value ? applyNumber(row, target, *value, 0, begin) : 0;
}

unsigned applyText(int row, InspectorTarget& target, std::string_view text, const BeginUndoStep& begin) {
  const InspectorRow* r = rowAt(row);
  if (!r || !r->text.set || !hasSubject(*r, target)) return 0;
  // Text ends at the first zero character, if there is one.
  text = text.substr(0, text.find('\0'));
  // Cut before the comparison, so a long text that shortens to the stored one counts as no change.
  text = text.substr(0, utf8CutLength(text, textLimit(*r)));
  if (r->text.get(target) == text) return 0;
  if (begin) begin(0);
  r->text.set(target, text);
  return r->change;
}

// Writes the tension directly instead of through the "Tension" row, whose setter would recompute
// the frequency that this result was derived from. It therefore reports the button's change, not
// the row's. The string reference is held across the callback, so begin must leave the register
// and string vectors in place.
unsigned pressCalculateTension(InspectorTarget& target, const BeginUndoStep& begin) {
  if (!rowEnabled(kRowCalculateTension, target)) return 0;
  InstrumentString& s = *target.string();
  std::optional<double> tension = pitchTension(s);
  // A second press computes the same tension and ends here without an undo step.
  if (!tension || *tension == s.tension) return 0;
  if (begin) begin(0);
  s.tension = *tension;
  return kRows[kRowCalculateTension].change;
}

// The lock has no accessor in the table, so it brings its own comparison, undo step and change
// bits.
unsigned applyLocked(InspectorTarget& target, bool locked, const BeginUndoStep& begin) {
  InstrumentString* s = target.string();
  if (!s || s->isLocked == locked) return 0;
  if (begin) begin(0);
  s->isLocked = locked;
  return kLayout;
}

unsigned commitCustomDiameter(InspectorTarget& target, std::string_view typed, std::string_view lastShown,
                              const BeginUndoStep& begin) {
  if (typed == lastShown) return 0;
  std::optional<double> value = parseNumber(typed);
  // Zero and below are refused here because the row's lower limit is 0: applyNumber would clamp -1
  // to 0 and store it. Accepted values go through the "Diameter" row, so the pitch is kept.
  return value && *value > 0 ? applyNumber(kRowDiameter, target, *value, 0, begin) : 0;
}

// Pass the tension from the start of the drag, not the present one, or successive moves would
// compound. At position 1000 the factor is 2^(1/6), so 100 N becomes about 112.25 N; pitch goes
// with the square root of tension, which makes that 2^(1/12), one semitone.
double fineTension(double startTension, int position) {
  return startTension * std::exp2((std::clamp(position, 0, kSliderSteps) - kFineSliderRest) / 3000.0);
}

int32_t DragKeys::beginDrag(int row) {
  // Below 2^24 drags, shifted past the row number: positive and never 0.
  drags = drags % 0xFFFFFF + 1;
  // The low 6 bits hold the row, enough for 64 rows, and the counter sits above them. The first
  // drag on row 4 gives 1 × 64 + 4 = 68, a second one 132. The counter runs from 1 to 0xFFFFFF and
  // then starts again at 1, so the key stays below 2^30.
  return static_cast<int32_t>(drags << 6 | static_cast<uint32_t>(row & 63));
}

ListView soundboardList(std::span<const SoundboardChoice> library, std::string_view documentSoundboard) {
  ListView list;
  for (const SoundboardChoice& choice : library) {
    // Taken before the item is added, so the present size is the index the item will get.
    if (choice.id == documentSoundboard) list.selected = static_cast<int>(list.items.size());
    list.items.emplace_back(choice.name);
  }
  // With an empty library there is nothing to name as playing, so the list stays empty and the
  // selection stays -1.
  if (list.selected < 0 && !library.empty()) {
    list.items.push_back("Missing, playing " + std::string(library.front().name));
    list.selected = static_cast<int>(list.items.size()) - 1;
  }
  return list;
}

ListView equalizerList(std::span<const std::string> presets, std::string_view documentPreset) {
  ListView list;
  list.items.push_back("App setting");
  if (documentPreset.empty()) list.selected = 0;
  for (const std::string& name : presets) {
    // The first match wins, and an empty preset name, already settled on item 0, is not matched
    // again.
    if (list.selected < 0 && name == documentPreset) list.selected = static_cast<int>(list.items.size());
    list.items.push_back(name);
  }
  if (list.selected < 0) {
    // Sits one past the presets, the position that equalizerChoice maps back to the document's own
    // name.
    list.items.push_back(std::string(documentPreset) + " (deleted)");
    list.selected = static_cast<int>(list.items.size()) - 1;
  }
  return list;
}

// Pass the same presets and document name the list was built from. With two presets, item 1 is
// presets[0], item 2 is presets[1] and item 3 is the document's deleted preset. Negative items
// count as "App setting".
std::string equalizerChoice(std::span<const std::string> presets, std::string_view documentPreset, int item) {
  if (item <= 0) return "";
  if (item <= static_cast<int>(presets.size())) return presets[item - 1];
  return std::string(documentPreset);
}

ListView materialList(int32_t material) { return {{"Brass", "Iron"}, material != kBrass ? 1 : 0}; }

namespace {
constexpr std::array<double, 13> kGauges = {0.19, 0.21, 0.23, 0.25, 0.27, 0.30, 0.33,
                                            0.36, 0.40, 0.44, 0.48, 0.52, 0.56};
}

std::span<const double> diameterGauges() { return kGauges; }

ListView diameterList(double diameter, bool customPicked) {
  ListView list;
  for (double gauge : kGauges) {
    // Exact equality is enough: a typed "0.3" parses to the same double as the 0.30 gauge and
    // selects it, while 0.301 falls to "Custom".
    if (!customPicked && gauge == diameter) list.selected = static_cast<int>(list.items.size());
    list.items.push_back(formatNumber(gauge, 2) + " mm");
  }
  list.items.push_back("Custom");
  // "Custom" comes right after the gauges, so their count is its index.
  if (list.selected < 0) list.selected = static_cast<int>(kGauges.size());
  return list;
}

std::string memoryText(uint64_t bytes) {
  constexpr uint64_t kMB = uint64_t{1} << 20, kGB = uint64_t{1} << 30;
  // The unit is chosen before rounding, so one byte below 2^30 reads "1024.0 MB" and 2^30 itself
  // reads "1.00 GB".
  if (bytes < kGB) return formatNumber(static_cast<double>(bytes) / kMB, 1) + " MB";
  return formatNumber(static_cast<double>(bytes) / kGB, 2) + " GB";
}

std::string loudnessText(std::optional<double> phon) {
  // An infinite or not-a-number result is shown like a missing one.
  if (!phon || !std::isfinite(*phon)) return "\xE2\x80\x93";  // en dash
  return formatNumber(*phon, 1) + " phon";
}

std::string maxTensionText(int32_t material, double diameter) {
  return "Max: " + formatNumber(maxTension(material, diameter), 2) + " N";
}

// Tests run from the worst state down, and the first match wins. With a limit of 100 and a force
// of 3, a tension of 101 is over, 98 is plucking because 101 exceeds the limit, 92 is near, and 90
// is normal because the comparison is strict. The parameter hides the function maxTension inside
// this body.
TensionLoad tensionLoad(double tension, double force, double maxTension) {
  if (tension > maxTension) return TensionLoad::over;
  if (tension + force > maxTension) return TensionLoad::plucking;
  if (tension > 0.9 * maxTension) return TensionLoad::near;
  return TensionLoad::normal;
}

}  // namespace rellisk
