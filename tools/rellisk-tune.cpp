// rellisk-tune: retunes the registers of a voicing document to a temperament or a Scala scale and
// writes the result through the atomic save.
//
//   rellisk-tune INPUT.voicing|PRESET-NAME --retune NAME|FILE.scl [--kbm FILE.kbm] [--a4 HZ]
//                [--register N|all] -o OUTPUT.voicing
//
// NAME is a temperament's name as the Retune Register dialog lists it ("Werckmeister III"), case
// ignored. --a4 defaults to each register's present pitch standard; with a mapping file the mapping
// gives the pitch. Prints one line per register retuned; a bad argument or file gets one line on
// standard error, a non-zero exit, and no output file.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "geometry/string_plan.h"
#include "document_path.h"
#include "geometry/voicing_reader.h"
#include "model/pitch.h"
#include "model/scala.h"
#include "model/temperament.h"
#include "model/text.h"
#include "model/voicing.h"
#include "platform/platform.h"
#include "tool_main.h"

namespace {

using namespace rellisk;

// Turns one voicing document into a retuned copy, working wholly in memory until the last step.
// The arguments are parsed and checked first, then the document is read, then the tuning is
// resolved to either a temperament index or a Scala scale with an optional mapping. The chosen
// registers are changed in place and reported one at a time, and the document is written only once
// they have all succeeded. Any failure on the way returns through refuse, so the write is never
// reached.
constexpr const char* kUsage =
    "usage: rellisk-tune INPUT.voicing|PRESET-NAME --retune NAME|FILE.scl [--kbm FILE.kbm] [--a4 HZ]\n"
    "                    [--register N|all] -o OUTPUT.voicing\n"
    "  --retune NAME|FILE.scl  a temperament by name (\"Werckmeister III\") or a Scala scale\n"
    "  --kbm FILE.kbm          the keyboard mapping of a Scala scale\n"
    "  --a4 HZ                 the pitch of A4 (default: each register's present one)\n"
    "  --register N|all        the register to retune, from 1 (default: all)\n"
    "  -o OUTPUT.voicing       where the retuned document goes\n";

struct Options {
  std::string input;
  std::string retune;
  std::optional<std::string> kbm;
  std::optional<double> a4;
  std::optional<size_t> registerIndex;  // nothing: all
  std::string output;
};

// Returns the exit status so that a caller can print and leave in one statement. The status is 2,
// which keeps a refusal apart from the 1 that toolMain returns for an exception.
int refuse(const std::string& text) {
  std::fprintf(stderr, "rellisk-tune: %s\n", text.c_str());
  return 2;
}

std::string utf8(const std::u16string& text) {
  char buffer[256];
  wideToUtf8(text.c_str(), buffer, sizeof buffer);
  return buffer;
}

// The ordering helper doubles as an equality test: two texts match when neither sorts before the
// other. The size comparison comes first and settles most mismatches cheaply.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && !beforeIgnoringCase(a, b) && !beforeIgnoringCase(b, a);
}

// Gives the index that retuneRegister and temperamentName take, or nothing when no name matches,
// which run then treats as a possible scale file.
std::optional<int> temperamentNamed(std::string_view name) {
  for (int t = 0; t < kTemperamentCount; ++t) {
    if (sameIgnoringCase(utf8(temperamentName(t)), name)) return t;
  }
  return std::nullopt;
}

// The whole text as a decimal number above 0, or nothing.
std::optional<double> positiveNumber(const std::string& text) {
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so "440Hz" leaves end at the H and is
  // refused. It also accepts "inf" and "nan", which is why the finite test is needed.
  if (text.empty() || *end != 0 || !std::isfinite(value) || !(value > 0)) return std::nullopt;
  return value;
}

std::optional<Options> parseArguments(int argc, char** argv, std::string& problem) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    // Steps i onto the value as it returns it, so the loop does not then read that value as an
    // argument of its own. Gives null when the option is the last argument.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (argument == "--retune" || argument == "--kbm" || argument == "--a4" || argument == "--register" ||
        argument == "-o") {
      const char* text = value();
      if (!text) {
        problem = argument + " needs a value.";
        return std::nullopt;
      }
      if (argument == "--retune") options.retune = text;
      if (argument == "--kbm") options.kbm = text;
      if (argument == "-o") options.output = text;
      if (argument == "--a4") {
        options.a4 = positiveNumber(text);
        if (!options.a4) {
          problem = "--a4 needs a frequency in Hz above 0, not \"" + std::string(text) + "\".";
          return std::nullopt;
        }
      }
      if (argument == "--register" && std::string(text) != "all") {
        char* end = nullptr;
        long index = std::strtol(text, &end, 10);
        if (*text == 0 || *end != 0 || index < 1) {
          problem = "--register needs a register number from 1, or all.";
          return std::nullopt;
        }
        // Users count registers from 1 and the vector from 0, so 3 is stored as 2. The test for
        // index < 1 above keeps this subtraction from wrapping to a huge size_t.
        options.registerIndex = static_cast<size_t>(index - 1);
      }
    } else if (argument.starts_with("-") || !options.input.empty()) {
      // Reached by an unknown option and by a second input name alike.
      problem = "unexpected argument \"" + argument + "\".";
      return std::nullopt;
    } else {
      options.input = argument;
    }
  }
  if (options.input.empty() || options.retune.empty() || options.output.empty()) {
    problem = "INPUT, --retune and -o are needed.\n" + std::string(kUsage);
    problem.pop_back();  // refuse ends the line
    return std::nullopt;
  }
  if (options.kbm && options.a4) {
    problem = "--a4 does not go with --kbm: the mapping gives the reference frequency.";
    return std::nullopt;
  }
  return options;
}

int countOverStressLimit(const Register& reg) {
  int count = 0;
  for (const InstrumentString& string : reg.strings) count += isOverStressLimit(string) ? 1 : 0;
  return count;
}

std::string stringCount(long n) { return std::to_string(n) + (n == 1 || n == -1 ? " string" : " strings"); }

int run(int argc, char** argv) {
  std::string problem;
  std::optional<Options> options = parseArguments(argc, argv, problem);
  if (!options) return refuse(problem);

  std::string message;
  std::filesystem::path inputPath = documentPath(options->input);
  std::optional<Document> document = readVoicing(inputPath, &message);
  if (!document) return refuse(pathText(inputPath) + ": " + message);
  // Without this check the loop below would match no register and an unchanged document would be
  // written as if the retune had worked.
  if (options->registerIndex && *options->registerIndex >= document->registers.size()) {
    return refuse("the document has " + std::to_string(document->registers.size()) + " registers, no register " +
                  std::to_string(*options->registerIndex + 1) + ".");
  }

  // Names are tried before files, so a text that matches a temperament is never opened as a scale.
  std::optional<int> temperament = temperamentNamed(options->retune);
  std::optional<ScalaScale> scale;
  std::optional<KeyboardMapping> mapping;
  if (!temperament) {
    if (std::filesystem::path(options->retune).extension() != ".scl") {
      return refuse("\"" + options->retune + "\" is neither a temperament nor a .scl file.");
    }
    scale = readScl(options->retune, &message);
    if (!scale) return refuse(options->retune + ": " + message);
  } else if (options->kbm) {
    return refuse("--kbm goes with a .scl scale, not a temperament.");
  }
  if (options->kbm) {
    mapping = readKbm(*options->kbm, &message);
    if (!mapping) return refuse(*options->kbm + ": " + message);
  }

  for (size_t i = 0; i < document->registers.size(); ++i) {
    if (options->registerIndex && *options->registerIndex != i) continue;
    Register& reg = document->registers[i];
    // Taken before the retune, which can change the number of strings.
    size_t before = reg.strings.size();
    double a4 = options->a4.value_or(estimateA4(reg));
    std::string changed;
    if (temperament) {
      if (!retuneRegister(reg, a4, *temperament, 0)) return refuse("Out of memory.");
      // Both sizes become signed before the subtraction so that a loss comes out negative: 40
      // strings down to 38 gives -2, reported as "removes 2 strings".
      long added = static_cast<long>(reg.strings.size()) - static_cast<long>(before);
      char pitch[64];
      std::snprintf(pitch, sizeof pitch, " at A4 = %g Hz", a4);
      changed = "retuned to " + utf8(temperamentName(*temperament)) + pitch +
                (added > 0 ? ", adds " + stringCount(added) : added < 0 ? ", removes " + stringCount(-added) : "");
    } else {
      // A mapping file carries its own reference pitch, so a4 matters here only when the standard
      // mapping is built from it.
      std::optional<ScaleRetune> result =
          retuneRegisterToScale(reg, *scale, mapping ? *mapping : standardMapping(a4), 0, &message);
      if (!result) return refuse(std::string(reg.name.view()) + ": " + message);
      changed = scaleRetuneText(*result);
      changed.pop_back();  // the full stop; the line goes on
    }
    // The stress count is taken after the retune, so it describes the register as it will be
    // saved.
    std::printf("%s: %s, %d over the stress limit\n", reg.name.c_str(), changed.c_str(), countOverStressLimit(reg));
  }
  if (!writeVoicing(*document, options->output, &message)) return refuse(options->output + ": " + message);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return toolMain("rellisk-tune", kUsage, argc, argv, run); }
