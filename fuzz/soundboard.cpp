// Any bytes as a soundboard file: refused with a message, or read into a record that is playable
// (rising frequencies, counts in range, resonances above 0 Hz), that writes and reads back unchanged,
// and on which a string renders finite and audible: its modes, evaluated on the host from the very
// records the kernels would get, neither grow, nor reach far past a plain board's, nor fall silent.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/json.h"
#include "model/soundboard.h"
#include "synth/string_params.h"
#include "test_support/host_modes.h"
#include "test_support/strings.h"

namespace {

using namespace rellisk;

// A c of the tenor, whose partials below half the sample rate (about 150) cross the bands and the
// resonances of a real board; a treble string would be faster but miss the bass resonances.
const InstrumentString& testString() {
  static const InstrumentString string = tunedString(131, 1100, 0.4, kBrass, 140, 1.2);
  return string;
}

// The most a sample of these modes can reach, in the louder channel; aborts on a mode that is not
// finite, that grows, or that lies at or above half the sample rate.
double reach(const Soundboard& board) {
  StringParams p = noteParams(testString(), {}, board, 4410);
  std::vector<host::HostMode> modes = host::hostModes(p, bodyLevels(board, p.bodyBandCount).values, board.resonances);
  double sum[2] = {0, 0};
  for (const host::HostMode& m : modes) {
    if (!std::isfinite(m.decay) || m.decay < 0 || !(m.phaseIncrement < 0x1p31)) std::abort();
    for (int c = 0; c < 2; ++c) {
      if (!std::isfinite(m.gain[c].real()) || !std::isfinite(m.gain[c].imag())) std::abort();
      sum[c] += std::abs(m.gain[c]);
    }
  }
  return std::max(sum[0], sum[1]);
}

// A board of one flat band and no resonances: the string as it is.
double plainReach() {
  Soundboard plain;
  plain.lowFrequency = 30;
  plain.highFrequency = 16000;
  plain.levelCount = 1;
  static const double value = reach(plain);
  return value;
}

void checkPlayable(const Soundboard& board) {
  if (!(board.lowFrequency > 0 && board.lowFrequency < board.highFrequency) || !std::isfinite(board.highFrequency) ||
      board.levelCount < 1 || board.levelCount > kMaxSoundboardLevels || board.resonanceCount < 0 ||
      board.resonanceCount > kMaxBodyResonances)
    std::abort();
  for (int i = 0; i < board.levelCount; ++i)
    if (!std::isfinite(board.left[i]) || !std::isfinite(board.right[i])) std::abort();
  for (int i = 0; i < board.resonanceCount; ++i)
    if (!(board.resonances[i].frequency > 0) || !std::isfinite(board.resonances[i].decay)) std::abort();
  // Within the reader's bounds a board reaches some 60 dB past a plain one at most (every level at
  // +40 dB and all sixteen resonances at +40 dB on one mode of the string) and 40 dB below it at least
  // (every level at -40 dB): 40 dB beyond either is a fault.
  double ratio = reach(board) / plainReach();
  if (!(ratio < 1e5 && ratio > 1e-4)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JsonPtr root = jsonParse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr);
  if (!root) return 0;
  std::string message;
  std::optional<Soundboard> board = soundboardFromJson(*root, &message);
  if (!board) {
    if (message.empty()) std::abort();
    return 0;
  }
  checkPlayable(*board);

  JsonPtr written = soundboardJson(*board);
  if (!written) std::abort();
  JsonPtr reread = jsonParse(jsonSerialize(*written), nullptr);
  if (!reread) std::abort();
  std::optional<Soundboard> again = soundboardFromJson(*reread, nullptr);
  if (!again || !soundboardsEqual(*board, *again) || !(again->id == board->id) || !(again->name == board->name))
    std::abort();
  return 0;
}
