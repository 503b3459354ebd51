// Any bytes as a soundboard file: refused with a message, or read into a record that is playable
// (rising frequencies, counts in range, resonances above 0 Hz) and that writes and reads back unchanged.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/json.h"
#include "model/soundboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rellisk;
  JsonPtr root = jsonParse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr);
  if (!root) return 0;
  std::string message;
  std::optional<Soundboard> board = soundboardFromJson(*root, &message);
  if (!board) {
    if (message.empty()) std::abort();
    return 0;
  }
  if (!(board->lowFrequency > 0 && board->lowFrequency < board->highFrequency) ||
      !std::isfinite(board->highFrequency) || board->levelCount < 1 ||
      board->levelCount > kMaxSoundboardLevels || board->resonanceCount < 0 ||
      board->resonanceCount > kMaxBodyResonances)
    std::abort();
  for (int i = 0; i < board->levelCount; ++i)
    if (!std::isfinite(board->left[i]) || !std::isfinite(board->right[i])) std::abort();
  for (int i = 0; i < board->resonanceCount; ++i)
    if (!(board->resonances[i].frequency > 0) || !std::isfinite(board->resonances[i].decay)) std::abort();

  JsonPtr written = soundboardJson(*board);
  if (!written) std::abort();
  JsonPtr reread = jsonParse(jsonSerialize(*written), nullptr);
  if (!reread) std::abort();
  std::optional<Soundboard> again = soundboardFromJson(*reread, nullptr);
  if (!again || !soundboardsEqual(*board, *again) || !(again->id == board->id) || !(again->name == board->name))
    std::abort();
  return 0;
}
