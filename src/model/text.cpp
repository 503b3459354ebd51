#include "model/text.h"

#include <cstdint>

namespace rellisk {

size_t utf8CutLength(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t n = limit;
  // Step back over continuation bytes so that the cut falls before a lead byte.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

namespace {

// Decodes one UTF-8 sequence at `s`; returns its length or 0 when malformed (overlong forms,
// surrogates and values beyond U+10FFFF included).
size_t decodeUtf8(const unsigned char* s, uint32_t& cp) {
  unsigned char c = s[0];
  size_t n;
  uint32_t min;
  if (c < 0x80) { cp = c; return 1; }
  if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; min = 0x10000; }
  else return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;  // also stops at the terminating zero
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

void utf8ToWide(const char* text, char16_t* buffer, size_t capacity) {
  if (capacity < 1) return;
  buffer[0] = 0;
  if (!text) return;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t out = 0;
  while (*s) {
    uint32_t cp;
    size_t n = decodeUtf8(s, cp);
    if (n == 0) { buffer[0] = 0; return; }
    size_t units = cp >= 0x10000 ? 2 : 1;
    if (out + units > capacity - 1) { buffer[0] = 0; return; }
    if (units == 2) {
      cp -= 0x10000;
      buffer[out++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      buffer[out++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      buffer[out++] = static_cast<char16_t>(cp);
    }
    s += n;
  }
  buffer[out] = 0;
}

void wideToUtf8(const char16_t* text, char* buffer, size_t capacity) {
  if (capacity < 1) return;
  buffer[0] = 0;
  if (!text) return;
  size_t out = 0;
  for (const char16_t* p = text; *p; ++p) {
    uint32_t cp = *p;
    if (cp >= 0xD800 && cp <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      buffer[0] = 0;  // an unpaired surrogate has no UTF-8 form
      return;
    }
    char bytes[4];
    size_t n;
    if (cp < 0x80) { bytes[0] = static_cast<char>(cp); n = 1; }
    else if (cp < 0x800) { bytes[0] = static_cast<char>(0xC0 | (cp >> 6)); bytes[1] = static_cast<char>(0x80 | (cp & 0x3F)); n = 2; }
    else if (cp < 0x10000) {
      bytes[0] = static_cast<char>(0xE0 | (cp >> 12)); bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      bytes[2] = static_cast<char>(0x80 | (cp & 0x3F)); n = 3;
    } else {
      bytes[0] = static_cast<char>(0xF0 | (cp >> 18)); bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F)); bytes[3] = static_cast<char>(0x80 | (cp & 0x3F)); n = 4;
    }
    if (out + n > capacity - 1) { buffer[0] = 0; return; }
    for (size_t i = 0; i < n; ++i) buffer[out++] = bytes[i];
  }
  buffer[out] = 0;
}

}  // namespace rellisk
