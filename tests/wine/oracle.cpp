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
//   rellisk-wine-oracle ids
//       NAME N              every command, control and dialog number the program uses, by name
//
// SAMPLES is raw 32-bit float mono at 44100 Hz (what sox makes of a recording). Exit code 2 for bad
// arguments or unreadable files, with one line on standard error.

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
#include "synth/loudness.h"
#include "synth/opencl_device.h"
#include "synth/render_context.h"
#include "synth/string_params.h"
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
  if (command == "ids" && argc == 2) {
    for (const NamedId& id : namedIds()) std::printf("%s %d\n", id.name, id.value);
    return 0;
  }
  fail("usage: facts PRESET KEY | click PRESET WIDTH HEIGHT SCALE KEY | pitch SAMPLES FROM HZ... | "
       "silenced SAMPLES REFERENCE TAKE ESCAPE | "
       "equal PRESET SAVED | registers PRESET | strings PRESET REGISTER [A4 TEMPERAMENT] | "
       "inspector PRESET REGISTER ROW | tension PRESET REGISTER ROW TENSION | "
       "edited PRESET SAVED REGISTER [ROW LABEL VALUE]... | ids");
}
