#pragma once
// The one pair of UTF-8/UTF-16 conversions. Text is UTF-8 inside the program; these are used wherever
// it crosses to UTF-16 (Win32 calls, wide paths and device names held in records). Any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace rellisk {

// Convert between UTF-8 and UTF-16 into a buffer of `capacity` units. An absent source converts as
// empty; a malformed or overlong conversion leaves an empty result; the last place of the buffer is
// always a terminating zero. Nothing happens when the capacity is below 1.
void utf8ToWide(const char* text, char16_t* buffer, size_t capacity);
void wideToUtf8(const char16_t* text, char* buffer, size_t capacity);

// Whole-text forms: the converted text, or empty text when the source is malformed. Embedded zeros
// convert like any other character. utf8ToWide<wchar_t> gives the text a Win32 call takes.
template <typename Unit = char16_t>
std::basic_string<Unit> utf8ToWide(std::string_view text);
std::string wideToUtf8(std::u16string_view text);

extern template std::u16string utf8ToWide<char16_t>(std::string_view text);

#ifdef _WIN32
// On Windows wchar_t is the UTF-16 unit of every Win32 call.
static_assert(sizeof(wchar_t) == sizeof(char16_t));
void utf8ToWide(const char* text, wchar_t* buffer, size_t capacity);
void wideToUtf8(const wchar_t* text, char* buffer, size_t capacity);
std::string wideToUtf8(std::wstring_view text);
extern template std::wstring utf8ToWide<wchar_t>(std::string_view text);
#endif

}  // namespace rellisk
