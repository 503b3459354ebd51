// Any bytes: the reader either gives a value whose text reads back to the same text, or a message.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rellisk;
  std::string message;
  JsonPtr value = jsonParse(std::string_view(reinterpret_cast<const char*>(data), size), &message);
  if (!value) {
    if (message.find(" at byte ") == std::string::npos) std::abort();
    return 0;
  }
  std::string text = jsonSerialize(*value);
  JsonPtr again = jsonParse(text, nullptr);
  if (!again || jsonSerialize(*again) != text) std::abort();
  return 0;
}
