// Any bytes as a settings file: whatever parses gives settings within their limits, whose file
// form reads back to the same file form.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include "model/json.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rellisk;
  JsonPtr root = jsonParse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr);
  if (!root) return 0;
  Settings values = settingsFromJson(*root);
  if (values.sharps < -7 || values.sharps > 7 || values.presetCount < 0 ||
      values.presetCount > kMaxEqualizerPresets || values.routingCount < 0 ||
      values.routingCount > kMaxInputRoutings)
    std::abort();
  for (float gain : values.gains)
    if (!(gain >= -kMaxEqualizerGain && gain <= kMaxEqualizerGain)) std::abort();
  for (int i = 0; i < values.presetCount; ++i)
    if (values.presets[i].name.empty()) std::abort();
  for (int i = 0; i < values.routingCount; ++i) {
    const InputRouting& entry = values.routing[i];
    if (entry.source[0] == 0 || entry.source[kRoutingSourceLength - 1] != 0 || entry.master < 0 || entry.master > 3)
      std::abort();
    for (int32_t channel : entry.channels)
      if (channel < -1 || channel > 3) std::abort();
    // Without a table of 16 the entry keeps a new entry's channels, which a later edit would expose.
    const InputRouting fresh;
    if (!entry.hasChannels && !std::equal(std::begin(entry.channels), std::end(entry.channels), fresh.channels))
      std::abort();
  }

  JsonPtr written = settingsJson(values);
  if (!written) std::abort();
  std::string text = jsonSerialize(*written);
  JsonPtr reread = jsonParse(text, nullptr);
  if (!reread) std::abort();
  JsonPtr again = settingsJson(settingsFromJson(*reread));
  if (!again || jsonSerialize(*again) != text) std::abort();
  return 0;
}
