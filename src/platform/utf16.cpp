#include "platform/utf16.h"

#include <cstdint>
#include <cstring>

namespace rellisk {

namespace {

// Decodes one UTF-8 sequence from [s, end); returns its length, or 0 when it is malformed (cut short,
// overlong forms, surrogates and values beyond U+10FFFF included).
size_t decodeUtf8(const unsigned char* s, const unsigned char* end, uint32_t& cp) {
  unsigned char c = s[0];
  size_t n;
  uint32_t min;
  if (c < 0x80) { cp = c; return 1; }
  if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; min = 0x10000; }
  else return 0;
  if (static_cast<size_t>(end - s) < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// Hands the UTF-16 units of `text` to `put`, which returns false when it has no room. False when the
// text is malformed or `put` refused a unit.
template <typename Put>
bool utf8ToUnits(std::string_view text, Put put) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = s + text.size();
  while (s < end) {
    uint32_t cp;
    size_t n = decodeUtf8(s, end, cp);
    if (n == 0) return false;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      if (!put(static_cast<char16_t>(0xD800 + (cp >> 10))) || !put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF))))
        return false;
    } else if (!put(static_cast<char16_t>(cp))) {
      return false;
    }
    s += n;
  }
  return true;
}

// Hands the UTF-8 sequences of the UTF-16 `text` to `put` (bytes, count), which returns false when it
// has no room. False for an unpaired surrogate, which has no UTF-8 form, or when `put` refused.
template <typename Unit, typename Put>
bool unitsToUtf8(std::basic_string_view<Unit> text, Put put) {
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = static_cast<char16_t>(text[i]);
    uint32_t next = i + 1 < text.size() ? static_cast<char16_t>(text[i + 1]) : 0;
    if (cp >= 0xD800 && cp <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      return false;
    }
    char bytes[4];
    size_t n;
    if (cp < 0x80) {
      bytes[0] = static_cast<char>(cp);
      n = 1;
    } else if (cp < 0x800) {
      bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
      n = 2;
    } else if (cp < 0x10000) {
      bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
      n = 3;
    } else {
      bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
      n = 4;
    }
    for (size_t k = 1; k < n; ++k) bytes[k] = static_cast<char>(0x80 | ((cp >> (6 * (n - 1 - k))) & 0x3F));
    if (!put(bytes, n)) return false;
  }
  return true;
}

template <typename Unit>
void toWideBuffer(const char* text, Unit* buffer, size_t capacity) {
  if (capacity < 1) return;
  size_t out = 0;
  bool ok = !text || utf8ToUnits(text, [&](char16_t unit) {
    if (out + 1 >= capacity) return false;
    buffer[out++] = static_cast<Unit>(unit);
    return true;
  });
  buffer[ok ? out : 0] = 0;
  buffer[capacity - 1] = 0;
}

template <typename Unit>
void toUtf8Buffer(const Unit* text, char* buffer, size_t capacity) {
  if (capacity < 1) return;
  size_t out = 0;
  bool ok = !text || unitsToUtf8(std::basic_string_view<Unit>(text), [&](const char* bytes, size_t n) {
    if (out + n >= capacity) return false;
    std::memcpy(buffer + out, bytes, n);
    out += n;
    return true;
  });
  buffer[ok ? out : 0] = 0;
  buffer[capacity - 1] = 0;
}

template <typename Unit>
std::string toUtf8String(std::basic_string_view<Unit> text) {
  std::string utf8;
  utf8.reserve(text.size());
  if (!unitsToUtf8(text, [&](const char* bytes, size_t n) {
        utf8.append(bytes, n);
        return true;
      }))
    utf8.clear();
  return utf8;
}

}  // namespace

template <typename Unit>
std::basic_string<Unit> utf8ToWide(std::string_view text) {
  std::basic_string<Unit> wide;
  wide.reserve(text.size());
  if (!utf8ToUnits(text, [&](char16_t unit) {
        wide.push_back(static_cast<Unit>(unit));
        return true;
      }))
    wide.clear();
  return wide;
}

template std::u16string utf8ToWide<char16_t>(std::string_view text);

void utf8ToWide(const char* text, char16_t* buffer, size_t capacity) { toWideBuffer(text, buffer, capacity); }
void wideToUtf8(const char16_t* text, char* buffer, size_t capacity) { toUtf8Buffer(text, buffer, capacity); }
std::string wideToUtf8(std::u16string_view text) { return toUtf8String(text); }

#ifdef _WIN32
template std::wstring utf8ToWide<wchar_t>(std::string_view text);
void utf8ToWide(const char* text, wchar_t* buffer, size_t capacity) { toWideBuffer(text, buffer, capacity); }
void wideToUtf8(const wchar_t* text, char* buffer, size_t capacity) { toUtf8Buffer(text, buffer, capacity); }
std::string wideToUtf8(std::wstring_view text) { return toUtf8String(text); }
#endif

}  // namespace rellisk
