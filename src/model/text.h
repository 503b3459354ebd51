#pragma once
// Fixed-size UTF-8 text fields of the records. The UTF-8/UTF-16 conversions live at the OS boundary
// (platform/utf16.h) and come with this header for the records that hold UTF-16 names.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "platform/utf16.h"

namespace rellisk {

// Length of the longest prefix of `text` of at most `limit` bytes that does not end inside a UTF-8
// sequence, so that cutting a name never leaves half a character.
size_t utf8CutLength(std::string_view text, size_t limit);

template <typename Char>
Char lowerAscii(Char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

// Order of names with ASCII letter case ignored; other units compare by value (UTF-8 or UTF-16).
template <typename Char>
bool beforeIgnoringCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](Char x, Char y) {
    return static_cast<std::make_unsigned_t<Char>>(lowerAscii(x)) <
           static_cast<std::make_unsigned_t<Char>>(lowerAscii(y));
  });
}

// A zero-terminated UTF-8 buffer of N bytes holding at most N - 1 bytes of text; longer text is cut.
template <size_t N>
struct FixedText {
  char bytes[N] = {};

  FixedText() = default;
  FixedText(std::string_view text) { set(text); }  // NOLINT: implicit by design, like a char array
  FixedText& operator=(std::string_view text) {
    set(text);
    return *this;
  }
  void set(std::string_view text) {
    size_t n = utf8CutLength(text.substr(0, text.find('\0')), N - 1);
    std::memcpy(bytes, text.data(), n);
    std::memset(bytes + n, 0, N - n);
  }
  std::string_view view() const { return std::string_view(bytes, std::strlen(bytes)); }
  const char* c_str() const { return bytes; }
  bool empty() const { return bytes[0] == 0; }
  friend bool operator==(const FixedText& a, const FixedText& b) { return a.view() == b.view(); }
  friend bool operator==(const FixedText& a, std::string_view b) { return a.view() == b; }
};

}  // namespace rellisk
