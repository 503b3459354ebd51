#pragma once
// The inspector's rows as one table, in display order, and what the panel does with them apart from
// drawing: the values each row shows in the unit the user edits in, the reading of typed numbers, and
// applying a value to the document with its side effects, its undo step and the change it reports.
// The Win32 panel builds its controls from the table and calls these. Window thread; pure over the
// document the caller passes.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/document.h"
#include "ui/document_change.h"

namespace rellisk {

enum class RowKind { header, number, slider, checkBox, list, text, value, button, note };

// Playback rows are always shown, register rows while a register is selected, string rows while a
// string is selected, and the note group while a register but no string is.
enum class RowGroup { playback, reg, string, noString };

// What a row edits: the document, its selected register and the selected string of that register
// (-1 for none). The register's position also gives a string's default "Y-Offset".
struct InspectorTarget {
  Document& document;
  int registerIndex = -1;
  int stringIndex = -1;

  Register* reg() const;
  InstrumentString* string() const;
};

// A row's number in its own unit (check boxes 0 or 1, "Material" its list index), and storing one
// that has passed the row's limits and rounding, with the row's side effects.
struct NumberAccess {
  double (*get)(const InspectorTarget&);
  void (*set)(InspectorTarget&, double);
};
struct TextAccess {
  std::string_view (*get)(const InspectorTarget&);
  void (*set)(InspectorTarget&, std::string_view);
};

inline constexpr int kTrimmed = -1;  // three decimals with trailing zeros removed

// The control a row carries beside its own; the panel builds, fills and places each kind.
enum class RowExtra {
  none,
  openWindow,      // "…": runs the row's command, which opens a tool window
  locked,          // the "Locked" check box
  customDiameter,  // an edit box for a diameter off the gauge list
  fineSlider,      // the fine slider in front of the edit box
  wireLoad,        // the text of the wire's load and limit, coloured by the load
  levelForce,      // the "Level Force" button
  play,            // "Play" and, on a line of its own, "Changed since generated"
};

struct InspectorRow {
  RowKind kind;
  RowGroup group;
  std::string_view label;
  std::string_view unit;  // empty: none
  double lower;
  double upper;
  int decimals;           // kTrimmed or a count of decimals
  std::string_view tooltip;
  unsigned change;        // DocumentChange bits reported after an edit
  bool wholeNumber;       // stored as a whole number (nearest, halves away from zero)
  NumberAccess number;    // null members for rows without a number
  TextAccess text;        // null members for rows without a text
  bool (*enabled)(const InspectorTarget&);  // null: enabled whenever shown
  RowExtra extra = RowExtra::none;
  int command = 0;        // the command an openWindow extra runs
};

std::span<const InspectorRow> inspectorRows();

// Rows the panel and its extra controls address by position.
inline constexpr int kRowStringCache = 3;
inline constexpr int kRowSoundboard = 1;
inline constexpr int kRowEqualizer = 5;
inline constexpr int kRowLength = 31;
inline constexpr int kRowMaterial = 32;
inline constexpr int kRowDiameter = 33;
inline constexpr int kRowTension = 34;
inline constexpr int kRowCalculateTension = 35;
inline constexpr int kRowLoudness = 43;

bool groupShown(RowGroup group, bool hasRegister, bool hasString);
// Shown and enabled by the document (a playback level only while its noise is on, "Pluck point" only
// with a length, "Calculate Tension" only with a frequency, length and diameter). "Generate" and
// "Level Force" also wait on the preview service, which the status refresh asks.
bool rowEnabled(int row, const InspectorTarget& target);

// ---- numbers as shown and as typed ----

// "%.*f" with the decimals, or for trimmed ones "%.3f" without trailing zeros and point; a zero
// never has a minus ("-0", "-0.00"). The decimal point is always ".", whatever the locale.
std::string formatNumber(double value, int decimals);
// The row's number as its edit box or value text shows it; nothing for rows without a number or
// whose register or string is not selected.
std::optional<double> rowNumber(int row, const InspectorTarget& target);
std::optional<std::string> rowNumberText(int row, const InspectorTarget& target);
// A slider's value text: "%.*f %s" with the row's decimals and unit.
std::string sliderText(int row, double value);

// A typed number: after leading spaces, the whole text must read as a finite decimal number (sign,
// fraction and exponent allowed, "." as the point), with only spaces after it.
std::optional<double> parseNumber(std::string_view text);

// Sliders have 1001 positions, 0 to 1000, across the row's limits.
inline constexpr int kSliderSteps = 1000;
// The value of position p, rounded to the row's decimals (halves away from zero).
double sliderValue(int row, int position);
int sliderPosition(int row, double value);

// ---- applying ----

// Opens an undo step before the document changes (the shell's beginUndoStep); key 0 always opens one.
using BeginUndoStep = std::function<void(int32_t key)>;

// Applies a value in the row's unit: within its limits and rounding; when it differs from the one
// shown (a "Y-Offset" also when the string has no explicit one yet), opens an undo step with `key`,
// stores it with its side effects and returns the row's change; else returns 0 and changes nothing.
// Not-a-number values change nothing.
unsigned applyNumber(int row, InspectorTarget& target, double value, int32_t key, const BeginUndoStep& begin);
// An edit box's commit: refused (0, nothing changes) unless the text differs from the one last shown
// and reads as a number; then applied with key 0.
unsigned commitNumberText(int row, InspectorTarget& target, std::string_view typed, std::string_view lastShown,
                          const BeginUndoStep& begin);
// A text row or list of texts: a new text (names cut to their field) that differs from the stored one.
unsigned applyText(int row, InspectorTarget& target, std::string_view text, const BeginUndoStep& begin);
// "Calculate Tension": the tension that gives the string's frequency, when it is a positive number
// and differs from the present tension.
unsigned pressCalculateTension(InspectorTarget& target, const BeginUndoStep& begin);
// "Locked" beside "Length".
unsigned applyLocked(InspectorTarget& target, bool locked, const BeginUndoStep& begin);
// The custom diameter's edit box: any number above 0, in mm.
unsigned commitCustomDiameter(InspectorTarget& target, std::string_view typed, std::string_view lastShown,
                              const BeginUndoStep& begin);

// The tension fine slider: position p (0 to 1000, resting at 500) from T0, the tension when the drag
// began, gives T0·2^((p − 500)/3000), at most a semitone either way; applied as a "Tension" value with
// the drag's key.
inline constexpr int kFineSliderRest = 500;
double fineTension(double startTension, int position);

// Undo keys for slider drags: every drag gets a key of its own, so that its changes make one undo
// step and the next drag of the same slider another. Typed entries, check boxes, lists and buttons
// use key 0 (a step each).
struct DragKeys {
  uint32_t drags = 0;
  int32_t beginDrag(int row);
};

// ---- lists ----

struct ListView {
  std::vector<std::string> items;
  int selected = -1;
};

struct SoundboardChoice {
  std::string_view id;
  std::string_view name;
};
// One item per soundboard; a document whose soundboard the library lacks gets a last item "Missing,
// playing <first soundboard's name>", selected.
ListView soundboardList(std::span<const SoundboardChoice> library, std::string_view documentSoundboard);
// "App setting", then the presets; a preset name that no longer exists gets a last item
// "<name> (deleted)", selected.
ListView equalizerList(std::span<const std::string> presets, std::string_view documentPreset);
// The text an equalizer item stands for: "" for "App setting", a preset's name, and the document's
// own name for the "(deleted)" item.
std::string equalizerChoice(std::span<const std::string> presets, std::string_view documentPreset, int item);

ListView materialList(int32_t material);

std::span<const double> diameterGauges();  // mm, in list order; "Custom" follows them
// Gauge items "%.2f mm" and "Custom"; the gauge equal to the diameter, else "Custom" (also while the
// user has picked "Custom").
ListView diameterList(double diameter, bool customPicked);

// ---- status texts ----

// "%.1f MB" below 2^30 bytes, else "%.2f GB" (2^20 and 2^30 bytes to the unit).
std::string memoryText(uint64_t bytes);
// "%.1f phon", or "–" without a result for the string.
std::string loudnessText(std::optional<double> phon);
// "Max: %.2f N" beside "Calculate Tension", coloured by the string's load.
std::string maxTensionText(int32_t material, double diameter);
enum class TensionLoad { normal, near, plucking, over };  // grey, dark yellow, orange, red
TensionLoad tensionLoad(double tension, double force, double maxTension);

}  // namespace rellisk
