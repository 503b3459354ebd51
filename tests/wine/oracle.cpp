// What the Wine checks expect of Rellisk.exe, worked out natively from the core, and the analysis of
// what the program played. One command per run, results as "name value" lines on standard output.
//
//   rellisk-wine-oracle facts PRESET KEY
//       renderable N        strings the render service takes (registers with a pitch on a keyboard)
//       sounding HZ         per register on keyboard 1 whose sounding string is on KEY
//   rellisk-wine-oracle click PRESET WIDTH HEIGHT SCALE KEY
//       point X Y           a point inside KEY's own area on a keyboard strip of that client size
//   rellisk-wine-oracle pitch SAMPLES FROM HZ...
//       onset FRAME         the first frame at or after FROM louder than the noise floor
//       peak HZ CENTS       per expected frequency: the strongest partial within half a semitone
//   rellisk-wine-oracle silenced SAMPLES REFERENCE TAKE ESCAPE
//       silenced DB         how much quieter the take clicked at frame TAKE is over half a second
//                           from 0.3 s after Esc at frame ESCAPE reaches the sound, than the reference
//                           take of the same note clicked at REFERENCE and held, at the same time
//                           after its onset
//       reference RMS       the reference's level there
//   rellisk-wine-oracle boost SAMPLES REFERENCE TAKE HZ...
//       boost HZ DB         per frequency: how much louder the take clicked at frame TAKE is there
//                           than the reference take clicked at REFERENCE (the same note), each over
//                           one second from 50 ms after its onset: the energy within 40 cents of HZ
//       equal yes|no        whether SAVED holds the preset as the program shows it once opened
//   rellisk-wine-oracle registers PRESET
//       register NAME       per register, in the register list's order
//   rellisk-wine-oracle strings PRESET REGISTER [A4 TEMPERAMENT]
//       row KEY\tNAME\tFREQUENCY  the string list's rows of that register, once opened, retuned
//                           to A4 in TEMPERAMENT (its index) when those are given
//   rellisk-wine-oracle inspector PRESET REGISTER ROW
//       field LABEL N TEXT  the inspector's "Name", "Frequency" and "Tension" of the string on row ROW:
//                           the row's place N in the inspector and the text its box shows
//   rellisk-wine-oracle tension PRESET REGISTER ROW TENSION
//       frequency TEXT      the string list's frequency of row ROW after typing TENSION into the
//                           inspector's "Tension"
//   rellisk-wine-oracle edited PRESET SAVED REGISTER [ROW LABEL VALUE]...
//       equal yes|no        whether SAVED holds the preset with, in that order, VALUE typed into the
//                           inspector's string row LABEL ("Name", "Tension") for string list row ROW
//       differs ROW NAME T  per listed string that SAVED holds otherwise: its name and tension there
//   rellisk-wine-oracle loudness PRESET REGISTER ROW FORCE
//       force-row N         the inspector's place of the string's "Force"
//       phon L              the loudness of that string's note plucked with FORCE
//
//   rellisk-wine-oracle case-pixels DOCUMENT REGISTER WIDTH HEIGHT SCALE PIXELS
//       soundboard IN AREA OUT  of the case view's client area (raw 8-bit RGB, WIDTH by HEIGHT, with
//                           REGISTER selected): pixels of the soundboard's fill inside its outline,
//                           the outline's area, and fill pixels more than 3 px outside it
//       string ARGB N       per colour the strings are drawn in: pixels of it over the fill
//   rellisk-wine-oracle case-string DOCUMENT REGISTER ROW WIDTH HEIGHT SCALE
//       point X Y           a client point of the case view where a click finds string list row ROW
//       name NAME           that string's name
//   rellisk-wine-oracle case-drag DOCUMENT REGISTER WIDTH HEIGHT SCALE MM
//       index I, from X Y   an end point of the register's bridge that a press picks, in mm, in edit mode
//       press X Y, release X Y  the drag in client pixels, MM along the strings
//       to X Y, step S      where the point lands, snapped to the grid step S mm
//   rellisk-wine-oracle case-dragged PRESET SAVED REGISTER INDEX X Y
//       point yes|no X Y    whether SAVED's bridge point INDEX lies at X Y (its place)
//       rest-equal yes|no   whether SAVED is the preset with only that bridge changed
//       follow N M D        N of the register's M strings end elsewhere on the bridge, at most D mm
//   rellisk-wine-oracle case-fitted PRESET SAVED REGISTER yes|no
//       equal yes|no        whether SAVED is the preset with SAVED's curves and the register's strings
//                           fitted to them (gauges adjusted or not)
//       refitted N M        N of its M strings got another length
//
//   rellisk-wine-oracle solo PRESET KEY
//       solo ROW HZ         the register of keyboard 1 whose string on KEY sounds lowest: its row in
//                           the register list and that string's frequency
//       mute ROW            each other register of keyboard 1 with a string sounding on KEY
//   rellisk-wine-oracle stage-settings APPDATA INPUT KEYBOARD
//                           the settings file under the folder APPDATA as the tool windows' checks
//                           start from it: the equalizer flat and on, and the MIDI input INPUT
//                           remembered with master keyboard KEYBOARD; the rest of the file stays
//
//   rellisk-wine-oracle spellings PRESET REGISTER KEY SHARPS
//       string ROW NAME HZ sounding|silent  per string of the register on KEY, with the key
//                           signature of SHARPS (negative for flats) applied: its string list row
//   rellisk-wine-oracle soundboard FILE ID NAME
//       levels N, resonances N  writes a soundboard of that identifier and name to FILE
//
//   rellisk-wine-oracle settings APPDATA
//       gains G...          the equalizer's gains in the settings file under APPDATA, as read at start
//       enabled yes|no      whether the equalizer is on
//       routing MASTER NAME per remembered MIDI input, its master keyboard
//
//   rellisk-wine-oracle ids
//       NAME N              every command, control and dialog number the program uses, by name
//
// SAMPLES is raw 32-bit float mono at 44100 Hz (what sox makes of a recording). Exit code 2 for bad
// arguments or unreadable files, with one line on standard error.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "geometry/voicing_reader.h"
#include "model/pitch.h"
#include "model/voicing.h"
#include "model/soundboard.h"
#include "model/temperament.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "synth/loudness.h"
#include "synth/opencl_device.h"
#include "synth/render_context.h"
#include "synth/string_params.h"
#include "ui/case_edit.h"
#include "ui/control_ids.h"
#include "ui/keyboard.h"
#undef near
#include "ui/inspector_rows.h"
#include "ui/selection.h"

namespace {

using namespace rellisk;

constexpr double kRate = 44100;

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "rellisk-wine-oracle: " << message << "\n";
  std::exit(2);
}

Document read(const char* path) {
  std::string message;
  std::optional<Document> document = readVoicing(path, &message);
  if (!document) fail(std::string(path) + ": " + message);
  return std::move(*document);
}

// The preset as the program holds it once opened: with the key signature of the settings, C major
// in a fresh prefix.
Document opened(const char* path) {
  Document document = read(path);
  for (Register& reg : document.registers) applyKeySignature(reg, 0);
  return document;
}

bool onAnyKeyboard(const Register& reg) { return reg.keyboards[0] || reg.keyboards[1] || reg.keyboards[2]; }

int facts(const char* presetPath, int key) {
  Document document = read(presetPath);
  int renderable = 0;
  for (const Register& reg : document.registers)
    if (reg.keyboardA4 > 0 && onAnyKeyboard(reg))
      for (const InstrumentString& s : reg.strings) renderable += isRenderable(s) ? 1 : 0;
  std::cout << "renderable " << renderable << "\n";
  for (const Register& reg : document.registers) {
    if (!reg.keyboards[0] || reg.keyboardA4 <= 0) continue;
    std::vector<bool> sounding = soundingStrings(reg);
    for (size_t i = 0; i < reg.strings.size(); ++i)
      if (sounding[i] && stringKey(reg, reg.strings[i]) == key)
        std::printf("sounding %.6f\n", reg.strings[i].frequency);
  }
  return 0;
}

int click(const char* presetPath, int width, int height, double scale, int key) {
  Document document = read(presetPath);
  auto [first, last] = keyboardRange(&document);
  std::vector<KeyShape> layout = keyboardLayout(first, last, width, height, scale);
  for (const KeyShape& shape : layout) {
    if (shape.key != key) continue;
    // Low on a white key, clear of the black keys beside it; the hit test confirms the choice.
    int x = (shape.rect.left + shape.rect.right - 1) / 2;
    int y = shape.rect.top + (shape.rect.bottom - shape.rect.top) * 85 / 100;
    std::optional<KeyHit> hit = keyAt(layout, x, y);
    if (!hit || hit->key != key) fail("no point of the key is its own");
    std::cout << "point " << x << " " << y << "\n";
    return 0;
  }
  fail("the key is not on the strip");
}

std::vector<float> readSamples(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(std::string("cannot read ") + path);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::copy(bytes.begin(), bytes.begin() + static_cast<long>(samples.size() * sizeof(float)),
            reinterpret_cast<char*>(samples.data()));
  return samples;
}

// The first frame at or after the click `from` that clearly rises above the noise floor, the
// loudest sample in the 0.2 s before the click (dither and nothing else); x.size() for none.
size_t onsetAfter(const std::vector<float>& x, long from) {
  double floor = 1e-4;
  for (long i = std::max(0L, from - static_cast<long>(0.2 * kRate)); i < from; ++i)
    floor = std::max(floor, std::fabs(static_cast<double>(x[static_cast<size_t>(i)])));
  for (size_t i = static_cast<size_t>(from); i < x.size(); ++i)
    if (std::fabs(x[i]) > 8 * floor) return i;
  return x.size();
}

// Magnitude of the Hann-windowed signal's spectrum at one frequency, by direct evaluation: no
// frequency grid, so the peak can be found as finely as needed.
double magnitudeAt(const std::vector<float>& x, size_t start, size_t n, double hz) {
  double re = 0, im = 0, step = 2 * std::numbers::pi * hz / kRate;
  for (size_t i = 0; i < n; ++i) {
    double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1));
    double v = w * x[start + i];
    re += v * std::cos(step * static_cast<double>(i));
    im -= v * std::sin(step * static_cast<double>(i));
  }
  return std::hypot(re, im);
}

int pitch(const char* path, long from, const std::vector<double>& expected) {
  std::vector<float> x = readSamples(path);
  if (from < 0 || static_cast<size_t>(from) >= x.size()) fail("the recording ends before the click");
  size_t onset = onsetAfter(x, from);
  if (onset == x.size()) {
    std::cout << "onset none\n";
    return 1;
  }
  std::cout << "onset " << onset << "\n";
  // Past the pluck's noise, one second of the ringing string.
  size_t start = onset + static_cast<size_t>(0.05 * kRate), n = static_cast<size_t>(kRate);
  if (start + n > x.size()) fail("the recording stops too soon after the note");
  for (double hz : expected) {
    // Coarse scan over half a semitone either side, then golden-section refinement of the maximum.
    double best = hz, bestMagnitude = 0, sum = 0;
    int steps = 0;
    for (double cents = -50; cents <= 50; cents += 0.5, ++steps) {
      double f = hz * std::exp2(cents / 1200);
      double m = magnitudeAt(x, start, n, f);
      sum += m;
      if (m > bestMagnitude) bestMagnitude = m, best = f;
    }
    double a = best * std::exp2(-0.5 / 1200), b = best * std::exp2(0.5 / 1200);
    const double g = (std::sqrt(5.0) - 1) / 2;
    for (int i = 0; i < 40; ++i) {
      double c = b - g * (b - a), d = a + g * (b - a);
      if (magnitudeAt(x, start, n, c) > magnitudeAt(x, start, n, d)) b = d;
      else a = c;
    }
    double found = (a + b) / 2;
    // A partial stands well above the average of the scanned band; noise does not.
    bool clear = bestMagnitude > 4 * sum / steps;
    std::printf("peak %.4f %.3f%s\n", found, 1200 * std::log2(found / hz), clear ? "" : " unclear");
  }
  return 0;
}

double rms(const std::vector<float>& x, size_t start, size_t n) {
  double sum = 0;
  for (size_t i = start; i < start + n; ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(n));
}

int silenced(const char* path, long reference, long take, long escape) {
  std::vector<float> x = readSamples(path);
  if (reference < 0 || take < reference || escape < take || static_cast<size_t>(escape) >= x.size())
    fail("the takes are not in the recording");
  const long referenceOnset = static_cast<long>(onsetAfter(x, reference)), takeOnset = static_cast<long>(onsetAfter(x, take));
  if (referenceOnset >= take || takeOnset >= escape) fail("a take has no onset before the next event");
  // Esc reaches the sound as late as the click did; the window starts 0.3 s after that, when the
  // room's reverberation of the note has died down well below the note held on.
  const long start = escape + (takeOnset - take) + static_cast<long>(0.3 * kRate), n = static_cast<long>(0.5 * kRate);
  const long atReference = referenceOnset + (start - takeOnset);
  if (atReference + n > take || start + n > static_cast<long>(x.size())) fail("the takes do not cover the windows");
  double level = rms(x, static_cast<size_t>(atReference), static_cast<size_t>(n));
  double after = rms(x, static_cast<size_t>(start), static_cast<size_t>(n));
  std::printf("silenced %.1f\nreference %.5f\n", 20 * std::log10(std::max(after, 1e-9) / std::max(level, 1e-9)),
              level);
  return 0;
}

// The energy of one second of a take within 40 cents of `hz`, on a grid finer than the window's
// resolution, so that a partial counts whole wherever it lies in the band.
double bandEnergy(const std::vector<float>& x, size_t start, double hz) {
  const size_t n = static_cast<size_t>(kRate);
  double sum = 0;
  for (double f = hz * std::exp2(-40 / 1200.0); f <= hz * std::exp2(40 / 1200.0); f += 0.25) {
    double m = magnitudeAt(x, start, n, f);
    sum += m * m;
  }
  return sum;
}

int boost(const char* path, long reference, long take, const std::vector<double>& frequencies) {
  std::vector<float> x = readSamples(path);
  if (reference < 0 || take < reference || static_cast<size_t>(take) >= x.size()) fail("the takes are not in the recording");
  const size_t offset = static_cast<size_t>(0.05 * kRate), n = static_cast<size_t>(kRate);
  const size_t from[2] = {onsetAfter(x, reference) + offset, onsetAfter(x, take) + offset};
  if (from[0] + n > static_cast<size_t>(take) || from[1] + n > x.size()) fail("a take is too short after its onset");
  for (double hz : frequencies)
    std::printf("boost %.1f %.2f\n", hz, 10 * std::log10(std::max(bandEnergy(x, from[1], hz), 1e-30) /
                                                         std::max(bandEnergy(x, from[0], hz), 1e-30)));
  return 0;
}

int solo(const char* presetPath, int key) {
  Document document = read(presetPath);
  std::vector<std::pair<double, int>> found;  // frequency, register
  for (size_t r = 0; r < document.registers.size(); ++r) {
    const Register& reg = document.registers[r];
    if (!reg.keyboards[0] || reg.keyboardA4 <= 0) continue;
    std::vector<bool> sounding = soundingStrings(reg);
    for (size_t i = 0; i < reg.strings.size(); ++i)
      if (sounding[i] && stringKey(reg, reg.strings[i]) == key)
        found.emplace_back(reg.strings[i].frequency, static_cast<int>(r));
  }
  if (found.empty()) fail("no register of keyboard 1 sounds the key");
  std::sort(found.begin(), found.end());
  std::printf("solo %d %.6f\n", found[0].second, found[0].first);
  std::vector<int> muted{found[0].second};
  for (const auto& [hz, reg] : found)
    if (std::find(muted.begin(), muted.end(), reg) == muted.end()) {
      muted.push_back(reg);
      std::printf("mute %d\n", reg);
    }
  return 0;
}

int stageSettings(const char* appData, const char* input, int keyboard) {
  loadSettings(std::filesystem::path(appData));
  const float flat[kEqualizerBands] = {};
  setEqualizerGains(flat);
  setEqualizerEnabled(true);
  setMasterKeyboard(utf8ToWide<char16_t>(input), keyboard);
  std::string message;
  if (!saveSettings(std::filesystem::path(appData), &message)) fail(message);
  return 0;
}

int settingsFile(const char* appData) {
  resetSettings();
  loadSettings(std::filesystem::path(appData));
  const Settings settings = currentSettings();
  std::cout << "gains";
  for (float gain : settings.gains) std::cout << " " << gain;
  std::cout << "\nenabled " << (settings.isEnabled ? "yes" : "no") << "\n";
  for (int i = 0; i < settings.routingCount; ++i) {
    const InputRouting& routing = settings.routing[i];
    std::cout << "routing " << masterKeyboard(routing.source) << " " << wideToUtf8(std::u16string_view(routing.source))
              << "\n";
  }
  return 0;
}

int equal(const char* presetPath, const char* savedPath) {
  Document expected = opened(presetPath);
  Document saved = read(savedPath);
  std::cout << "equal " << (documentsEqual(expected, saved) ? "yes" : "no") << "\n";
  return 0;
}

Register& registerAt(Document& document, int index) {
  if (index < 0 || index >= static_cast<int>(document.registers.size())) fail("no such register");
  return document.registers[static_cast<size_t>(index)];
}

int registers(const char* presetPath) {
  for (const Register& reg : read(presetPath).registers) std::cout << "register " << reg.name.view() << "\n";
  return 0;
}

std::vector<StringRowText> listed(const Register& reg) {
  return stringRowTexts(reg, stringRows(reg), [](const Uuid&) { return 0; });
}

int strings(const char* presetPath, int index, std::optional<std::pair<double, int>> retune) {
  Document document = opened(presetPath);
  Register& reg = registerAt(document, index);
  if (retune && !retuneRegister(reg, retune->first, retune->second, 0)) fail("the retune failed");
  for (const StringRowText& row : listed(reg))
    std::cout << "row " << row.key << "\t" << row.name << "\t" << row.frequency << "\n";
  return 0;
}

InspectorTarget stringTarget(Document& document, int index, int row) {
  std::vector<int> rows = stringRows(registerAt(document, index));
  if (row < 0 || row >= static_cast<int>(rows.size())) fail("no such string row");
  return InspectorTarget{document, index, rows[static_cast<size_t>(row)]};
}

int inspector(const char* presetPath, int index, int row) {
  Document document = opened(presetPath);
  InspectorTarget target = stringTarget(document, index, row);
  std::span<const InspectorRow> table = inspectorRows();
  for (const char* label : {"Name", "Frequency", "Tension"})
    for (size_t i = 0; i < table.size(); ++i) {
      if (table[i].group != RowGroup::string || table[i].label != label) continue;
      std::string text = table[i].text.get ? std::string(table[i].text.get(target))
                                           : rowNumberText(static_cast<int>(i), target).value_or("");
      std::cout << "field " << label << " " << i << " " << text << "\n";
    }
  return 0;
}

int tension(const char* presetPath, int index, int row, double value) {
  Document document = opened(presetPath);
  Register& reg = registerAt(document, index);
  InspectorTarget target = stringTarget(document, index, row);
  if (!applyNumber(kRowTension, target, value, 0, [](int32_t) {})) fail("the tension did not change");
  std::cout << "frequency " << listed(reg)[static_cast<size_t>(row)].frequency << "\n";
  return 0;
}

int edited(const char* presetPath, const char* savedPath, int index, std::span<char*> edits) {
  Document expected = opened(presetPath);
  std::span<const InspectorRow> table = inspectorRows();
  for (size_t e = 0; e + 2 < edits.size(); e += 3) {
    InspectorTarget target = stringTarget(expected, index, std::atoi(edits[e]));
    int row = -1;
    for (size_t i = 0; i < table.size(); ++i)
      if (table[i].group == RowGroup::string && table[i].label == std::string_view(edits[e + 1])) row = static_cast<int>(i);
    if (row < 0) fail("no such inspector row");
    unsigned changed = table[static_cast<size_t>(row)].kind == RowKind::text
                           ? applyText(row, target, edits[e + 2], nullptr)
                           : applyNumber(row, target, parseNumber(edits[e + 2]).value_or(NAN), 0, nullptr);
    if (!changed) fail("the edit changes nothing");
  }
  Document saved = read(savedPath);
  std::cout << "equal " << (documentsEqual(expected, saved) ? "yes" : "no") << "\n";
  if (index >= static_cast<int>(saved.registers.size())) return 0;
  std::vector<int> want = stringRows(registerAt(expected, index)), got = stringRows(registerAt(saved, index));
  for (size_t r = 0; r < want.size() && r < got.size(); ++r) {
    const InstrumentString& a = registerAt(expected, index).strings[static_cast<size_t>(want[r])];
    const InstrumentString& b = registerAt(saved, index).strings[static_cast<size_t>(got[r])];
    if (a.name.view() != b.name.view() || a.tension != b.tension)
      std::cout << "differs " << r << " " << b.name.view() << " " << b.tension << "\n";
  }
  return 0;
}

// The inspector's row of the string's force, and the loudness of the string's note plucked with
// `force` (the document's duration and soundboard), rendered here as the program renders it.
int loudness(const char* presetPath, int index, int row, double force) {
  Document document = opened(presetPath);
  InspectorTarget target = stringTarget(document, index, row);
  std::span<const InspectorRow> table = inspectorRows();
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].group == RowGroup::string && table[i].label == std::string_view("Force"))
      std::cout << "force-row " << i << "\n";
  std::string message;
  if (!ensureOpenCL(&message)) fail(message);
  scanSoundboards(programFolder() / "soundboards", std::nullopt);
  const Soundboard* board = soundboardOrFirst(document.soundboard.view());
  if (!board) fail("no soundboard");
  RenderContextPtr context(createRenderContext());
  const InstrumentString& string = *target.string();
  RampSettings ramp = stringRampSettings(registerRampSettings(*target.reg()), string.id);
  PreviewRenderRef render = renderForLoudness(context.get(), string, force, document.duration, ramp, *board);
  if (!render) fail("the note did not render");
  std::printf("phon %.3f\n", render->value.loudness);
  return 0;
}

// ---- The case view: what the pane shows for the pane's client size and DPI scale ----

struct CasePane {
  Document document;
  CaseViewState view;
  CaseViewEnv env;
};

CasePane casePane(Document document, int reg, int width, int height, double scale, bool edit) {
  CasePane pane{std::move(document), {}, {}};
  pane.env.clientWidth = width;
  pane.env.clientHeight = height;
  pane.env.dpi = scale;
  pane.env.selection.reg = reg;
  if (edit) {
    std::optional<CaseLayout> plain = buildCaseLayout(pane.document, pane.view, pane.env);
    if (!plain) fail("the case layout cannot be built");
    pane.view.editMode = true;
    pane.view.frozenBounds = true;
    pane.view.frozen = plain->rect;
  }
  return pane;
}

CaseLayout caseLayout(const CasePane& pane) {
  std::optional<CaseLayout> layout = buildCaseLayout(pane.document, pane.view, pane.env);
  if (!layout) fail("the case layout cannot be built");
  return std::move(*layout);
}

// The closed outline as a polygon of client points, each segment in 32 steps.
std::vector<Vec2> outlinePolygon(const CaseLayout& layout, const Curve& curve) {
  std::vector<Vec2> polygon;
  for (int i = 0; i < segmentCount(curve, true); ++i)
    for (int k = 0; k < 32; ++k) polygon.push_back(planToClient(layout, evaluateSegment(curve, i, k / 32.0, true)));
  return polygon;
}

bool insidePolygon(const std::vector<Vec2>& polygon, Vec2 p) {
  bool inside = false;
  for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const Vec2 &a = polygon[i], &b = polygon[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

double distanceToPolygon(const std::vector<Vec2>& polygon, Vec2 p) {
  double best = INFINITY;
  for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    Vec2 ab = sub(polygon[i], polygon[j]), ap = sub(p, polygon[j]);
    double length = ab.x * ab.x + ab.y * ab.y;
    double t = length > 0 ? std::clamp((ap.x * ab.x + ap.y * ab.y) / length, 0.0, 1.0) : 0;
    best = std::min(best, distance(p, {polygon[j].x + t * ab.x, polygon[j].y + t * ab.y}));
  }
  return best;
}

struct Rgb {
  double r, g, b;
};
Rgb rgbOf(Argb colour) {
  return {static_cast<double>((colour >> 16) & 0xFF), static_cast<double>((colour >> 8) & 0xFF),
          static_cast<double>(colour & 0xFF)};
}
// `colour` drawn at its alpha over `under`.
Rgb over(Argb colour, Rgb under) {
  double a = alphaOf(colour) / 255.0;
  Rgb c = rgbOf(colour);
  return {a * c.r + (1 - a) * under.r, a * c.g + (1 - a) * under.g, a * c.b + (1 - a) * under.b};
}
// Whether `pixel` is `ink` over `under` at a coverage of at least half, as an antialiased line of
// one pixel leaves it on the row it crosses most: on the line between the two colours, within 8 levels.
bool inkedBy(Rgb pixel, Rgb ink, Rgb under) {
  Rgb d{ink.r - under.r, ink.g - under.g, ink.b - under.b}, p{pixel.r - under.r, pixel.g - under.g, pixel.b - under.b};
  double length = d.r * d.r + d.g * d.g + d.b * d.b;
  if (length <= 0) return false;
  double t = (p.r * d.r + p.g * d.g + p.b * d.b) / length;
  double rr = p.r - t * d.r, rg = p.g - t * d.g, rb = p.b - t * d.b;
  return t >= 0.5 && t <= 1.05 && std::sqrt(rr * rr + rg * rg + rb * rb) <= 8;
}
bool closeTo(Rgb pixel, Rgb colour, double levels) {
  return std::fabs(pixel.r - colour.r) <= levels && std::fabs(pixel.g - colour.g) <= levels &&
         std::fabs(pixel.b - colour.b) <= levels;
}

// The pane's client area as raw 8-bit RGB: the soundboard's fill inside its outline and outside it,
// and the pixels of each string colour.
int casePixels(const char* documentPath, int reg, int width, int height, double scale, const char* pixelsPath) {
  CasePane pane = casePane(opened(documentPath), reg, width, height, scale, false);
  CaseLayout layout = caseLayout(pane);
  std::ifstream in(pixelsPath, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3)
    fail(std::string(pixelsPath) + " is not " + std::to_string(width) + " by " + std::to_string(height) + " RGB");
  std::vector<Vec2> polygon = outlinePolygon(layout, layout.soundboardOutline);
  const Rgb fill = rgbOf(kSoundboardFill);
  std::vector<Argb> inks;
  for (size_t e = 0; e < layout.plan.entries.size(); ++e) {
    Argb ink = stringColour(layout, pane.view, pane.env, e);
    if (std::find(inks.begin(), inks.end(), ink) == inks.end()) inks.push_back(ink);
  }
  std::vector<long> inked(inks.size(), 0);
  long inside = 0, outside = 0, area = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned char* p = &bytes[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
      Rgb pixel{static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2])};
      Vec2 centre{x + 0.5, y + 0.5};
      bool within = insidePolygon(polygon, centre);
      area += within ? 1 : 0;
      if (closeTo(pixel, fill, 6)) {
        if (within) ++inside;
        else if (distanceToPolygon(polygon, centre) > 3) ++outside;
      }
      for (size_t i = 0; i < inks.size(); ++i) inked[i] += inkedBy(pixel, over(inks[i], fill), fill) ? 1 : 0;
    }
  std::printf("soundboard %ld %ld %ld\n", inside, area, outside);
  for (size_t i = 0; i < inks.size(); ++i) std::printf("string %08X %ld\n", inks[i], inked[i]);
  return 0;
}

// A point of the pane on the string of list row `row`, where a click finds that string and no other.
int caseString(const char* documentPath, int reg, int row, int width, int height, double scale) {
  CasePane pane = casePane(opened(documentPath), reg, width, height, scale, false);
  CaseLayout layout = caseLayout(pane);
  std::vector<int> rows = stringRows(registerAt(pane.document, reg));
  if (row < 0 || row >= static_cast<int>(rows.size())) fail("no such string row");
  const InstrumentString* wanted = &pane.document.registers[static_cast<size_t>(reg)].strings[static_cast<size_t>(rows[static_cast<size_t>(row)])];
  for (size_t e = 0; e < layout.plan.entries.size(); ++e) {
    if (layout.plan.entries[e].string != wanted) continue;
    Vec2 a = planToClient(layout, layout.geometry[e].nut), b = planToClient(layout, layout.geometry[e].bridge);
    for (int k = 50; k >= 10; --k) {  // from the middle toward the nut
      Vec2 p{std::round(a.x + (b.x - a.x) * k / 100.0), std::round(a.y + (b.y - a.y) * k / 100.0)};
      if (hitString(layout, pane.env, p) == e) {
        std::printf("point %.0f %.0f\nname %s\n", p.x, p.y, std::string(wanted->name.view()).c_str());
        return 0;
      }
    }
    fail("no point of the string is its own");
  }
  fail("the string is not planned");
}

// Grid snapping of a dragged point, halves away from zero.
double snapped(double value, double step) { return std::round(value / step) * step; }

// A drag of an end point of register `reg`'s bridge (the ends set the strings' directions) in edit
// mode by `mm` along the strings: the press (on a point that a press there picks), the release, and
// where the point lands.
int caseDrag(const char* documentPath, int reg, int width, int height, double scale, double mm) {
  CasePane pane = casePane(opened(documentPath), reg, width, height, scale, true);
  CaseLayout layout = caseLayout(pane);
  const Curve& bridge = layout.registers.at(static_cast<size_t>(reg)).bridge;
  for (int i : {bridge.count() - 1, 0}) {
    Vec2 point = place(bridge.points[static_cast<size_t>(i)]);
    Vec2 c = planToClient(layout, point);
    Vec2 press{std::round(c.x), std::round(c.y)};
    std::optional<PointHit> hit = hitPoint(layout, pane.env, press);
    if (!hit || hit->id.kind != CurveKind::bridge || hit->index != i) continue;
    Vec2 target = planToClient(layout, {point.x + mm, point.y});
    Vec2 release{std::round(target.x), press.y};
    Vec2 plan = clientToPlan(layout, release);
    double step = snapStep(layout.scale, scale);
    std::printf("index %d\nfrom %.6f %.6f\npress %.0f %.0f\nrelease %.0f %.0f\nto %.6f %.6f\nstep %g\n", i, point.x,
                point.y, press.x, press.y, release.x, release.y, snapped(plan.x, step), snapped(plan.y, step), step);
    return 0;
  }
  fail("no end of the bridge can be picked alone");
}

// SAVED against the preset with only register `reg`'s bridge as SAVED holds it, its point `index`
// at (x, y); and how many of the register's strings now end elsewhere.
int caseDragged(const char* presetPath, const char* savedPath, int reg, int index, double x, double y) {
  Document expected = opened(presetPath);
  Document saved = read(savedPath);
  const Curve& bridge = registerAt(saved, reg).bridgeCurve;
  bool placed = bridge.isPresent && index >= 0 && index < bridge.count() &&
                std::fabs(bridge.points[static_cast<size_t>(index)].x - x) < 1e-6 &&
                std::fabs(bridge.points[static_cast<size_t>(index)].y - y) < 1e-6;
  std::optional<CaseLayout> before = buildCaseLayout(expected, {}, {});
  registerAt(expected, reg).bridgeCurve = bridge;
  std::optional<CaseLayout> after = buildCaseLayout(expected, {}, {});
  if (!before || !after) fail("the case layout cannot be built");
  int moved = 0, strings = 0;
  double most = 0;
  for (size_t e = 0; e < after->geometry.size(); ++e) {
    if (after->plan.entries[e].registerIndex != reg) continue;
    ++strings;
    double d = distance(before->geometry[e].bridge, after->geometry[e].bridge);
    if (d > 0.01) ++moved;
    most = std::max(most, d);
  }
  std::printf("point %s %.6f %.6f\nrest-equal %s\nfollow %d %d %.2f\n", placed ? "yes" : "no",
              index >= 0 && index < bridge.count() ? bridge.points[static_cast<size_t>(index)].x : NAN,
              index >= 0 && index < bridge.count() ? bridge.points[static_cast<size_t>(index)].y : NAN,
              documentsEqual(expected, saved) ? "yes" : "no", moved, strings, most);
  return 0;
}

// SAVED against the preset with SAVED's curves and register `reg`'s strings fitted to them.
int caseFitted(const char* presetPath, const char* savedPath, int reg, bool adjustGauges) {
  Document expected = opened(presetPath);
  Document saved = read(savedPath);
  for (size_t r = 0; r < expected.registers.size() && r < saved.registers.size(); ++r) {
    expected.registers[r].nutCurve = saved.registers[r].nutCurve;
    expected.registers[r].bridgeCurve = saved.registers[r].bridgeCurve;
    expected.registers[r].railCurve = saved.registers[r].railCurve;
  }
  std::optional<CaseLayout> layout = buildCaseLayout(expected, {}, {});
  if (!layout) fail("the case layout cannot be built");
  std::optional<std::vector<InstrumentString>> fitted =
      fitStrings(layout->plan, layout->geometry, layout->registers, reg, adjustGauges);
  if (!fitted) fail("the strings cannot be fitted");
  std::vector<InstrumentString>& strings = registerAt(expected, reg).strings;
  int changed = 0;
  for (size_t i = 0; i < strings.size(); ++i) changed += strings[i].length != (*fitted)[i].length ? 1 : 0;
  strings = std::move(*fitted);
  std::printf("equal %s\nrefitted %d %zu\n", documentsEqual(expected, saved) ? "yes" : "no", changed, strings.size());
  return 0;
}

int spellings(const char* presetPath, int index, int key, int sharps) {
  Document document = read(presetPath);
  Register& reg = registerAt(document, index);
  applyKeySignature(reg, sharps);
  std::vector<int> rows = stringRows(reg);
  std::vector<bool> sounding = soundingStrings(reg);
  for (size_t row = 0; row < rows.size(); ++row) {
    const size_t i = static_cast<size_t>(rows[row]);
    if (stringKey(reg, reg.strings[i]) != key) continue;
    std::printf("string %zu %s %.6f %s\n", row, std::string(reg.strings[i].name.view()).c_str(),
                reg.strings[i].frequency, sounding[i] ? "sounding" : "silent");
  }
  return 0;
}

// Eight bands from 90 Hz to 5 kHz, each level its own, and one body resonance.
int soundboard(const char* path, const char* id, const char* name) {
  Soundboard board;
  board.id = id;
  board.name = name;
  board.lowFrequency = 90;
  board.highFrequency = 5000;
  board.levelCount = 8;
  for (int i = 0; i < board.levelCount; ++i) {
    board.left[i] = 1.25f * static_cast<float>(-i);
    board.right[i] = 0.5f * static_cast<float>(i) - 2;
  }
  board.resonanceCount = 1;
  board.resonances[0] = {180, 40, 3};
  std::string message;
  if (!writeSoundboard(board, path, &message)) fail(message);
  std::printf("levels %d\nresonances %d\n", board.levelCount, board.resonanceCount);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "facts" && argc == 4) return facts(argv[2], std::atoi(argv[3]));
  if (command == "click" && argc == 7)
    return click(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atof(argv[5]), std::atoi(argv[6]));
  if (command == "pitch" && argc >= 5) {
    std::vector<double> expected;
    for (int i = 4; i < argc; ++i) expected.push_back(std::atof(argv[i]));
    return pitch(argv[2], std::atol(argv[3]), expected);
  }
  if (command == "silenced" && argc == 6)
    return silenced(argv[2], std::atol(argv[3]), std::atol(argv[4]), std::atol(argv[5]));
  if (command == "boost" && argc >= 6) {
    std::vector<double> frequencies;
    for (int i = 5; i < argc; ++i) frequencies.push_back(std::atof(argv[i]));
    return boost(argv[2], std::atol(argv[3]), std::atol(argv[4]), frequencies);
  }
  if (command == "equal" && argc == 4) return equal(argv[2], argv[3]);
  if (command == "registers" && argc == 3) return registers(argv[2]);
  if (command == "strings" && (argc == 4 || argc == 6))
    return strings(argv[2], std::atoi(argv[3]),
                   argc == 6 ? std::optional(std::pair(std::atof(argv[4]), std::atoi(argv[5]))) : std::nullopt);
  if (command == "inspector" && argc == 5) return inspector(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (command == "edited" && argc >= 5 && (argc - 5) % 3 == 0)
    return edited(argv[2], argv[3], std::atoi(argv[4]), std::span<char*>(argv + 5, static_cast<size_t>(argc - 5)));
  if (command == "loudness" && argc == 6)
    return loudness(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atof(argv[5]));
  if (command == "tension" && argc == 6)
    return tension(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atof(argv[5]));
  if (command == "case-pixels" && argc == 8)
    return casePixels(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atof(argv[6]), argv[7]);
  if (command == "case-string" && argc == 8)
    return caseString(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
                      std::atof(argv[7]));
  if (command == "case-drag" && argc == 8)
    return caseDrag(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atof(argv[6]),
                    std::atof(argv[7]));
  if (command == "case-dragged" && argc == 8)
    return caseDragged(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), std::atof(argv[6]), std::atof(argv[7]));
  if (command == "case-fitted" && argc == 6)
    return caseFitted(argv[2], argv[3], std::atoi(argv[4]), std::string_view(argv[5]) == "yes");
  if (command == "settings" && argc == 3) return settingsFile(argv[2]);
  if (command == "solo" && argc == 4) return solo(argv[2], std::atoi(argv[3]));
  if (command == "stage-settings" && argc == 5) return stageSettings(argv[2], argv[3], std::atoi(argv[4]));
  if (command == "spellings" && argc == 6)
    return spellings(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  if (command == "soundboard" && argc == 5) return soundboard(argv[2], argv[3], argv[4]);
  if (command == "ids" && argc == 2) {
    for (const NamedId& id : namedIds()) std::printf("%s %d\n", id.name, id.value);
    return 0;
  }
  fail("usage: facts PRESET KEY | click PRESET WIDTH HEIGHT SCALE KEY | pitch SAMPLES FROM HZ... | "
       "silenced SAMPLES REFERENCE TAKE ESCAPE | boost SAMPLES REFERENCE TAKE HZ... | "
       "equal PRESET SAVED | registers PRESET | strings PRESET REGISTER [A4 TEMPERAMENT] | "
       "inspector PRESET REGISTER ROW | tension PRESET REGISTER ROW TENSION | "
       "edited PRESET SAVED REGISTER [ROW LABEL VALUE]... | "
       "case-pixels DOCUMENT REGISTER WIDTH HEIGHT SCALE PIXELS | case-string DOCUMENT REGISTER ROW WIDTH HEIGHT SCALE | "
       "case-drag DOCUMENT REGISTER WIDTH HEIGHT SCALE MM | case-dragged PRESET SAVED REGISTER INDEX X Y | "
       "case-fitted PRESET SAVED REGISTER yes|no | solo PRESET KEY | stage-settings APPDATA INPUT KEYBOARD | settings APPDATA | "
       "spellings PRESET REGISTER KEY SHARPS | soundboard FILE ID NAME | ids");
}
