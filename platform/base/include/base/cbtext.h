#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/base_export.h"

// Conversion between wide text (UTF-16 on Windows, UTF-32 on Linux) and
// narrow text, which is UTF-8 on every platform. DecodeWide and AppendWide,
// in cbtext_win.cpp and cbtext_posix.cpp, are the only code that knows how a
// code point is laid out in wchar_t units (UTF-16 pairs or UTF-32); the fast
// paths only read or write units below 0x80, or write a scalar value below
// U+10000, which is one unit of either width.
namespace Cb {

// Reads one code point from [*cursor, end) and advances *cursor past it.
// Returns false for a lone surrogate or a value outside Unicode; *cursor still advances.
BASE_API bool DecodeWide(const wchar_t*& cursor, const wchar_t* end, char32_t& codePoint) noexcept;

// Appends the code point to the wide text (as a surrogate pair where wchar_t is 16-bit).
// Returns false, appending nothing, for a surrogate or a value outside Unicode.
BASE_API bool AppendWide(std::wstring& out, char32_t codePoint);

// Converts wide text from *cursor towards `end` to UTF-8 into [*out, outEnd),
// as many whole characters as fit, and advances both cursors past what it
// converted. Returns false when it stops at an unconvertible character
// (*cursor then points at it); true when it stops at `end` or for room.
BASE_API bool EncodeUtf8(const wchar_t*& cursor, const wchar_t* end, char*& out, char* outEnd) noexcept;

// Appends `wide` as UTF-8 to `out`, in out's room while it lasts. At an
// unconvertible character: strict, returns false with what came before it
// appended; otherwise appends the byte 0xFF for it and goes on.
inline bool AppendUtf8(std::wstring_view wide, std::string& out, bool strict) {
  const wchar_t* cursor = wide.data();
  const wchar_t* const end = cursor + wide.size();
  char buffer[256];
  while (cursor != end) {
    char* filled = buffer;
    const bool converted = EncodeUtf8(cursor, end, filled, buffer + sizeof buffer);
    out.append(buffer, filled);
    if (converted) continue;
    if (strict) return false;
    out.push_back(static_cast<char>(0xFF));
    char32_t codePoint;
    DecodeWide(cursor, end, codePoint);  // past the unconvertible character
  }
  return true;
}

// Converts wide text to UTF-8. Returns false on an unconvertible character.
BASE_API bool TryWideToUtf8(std::wstring_view wide, std::string& out);

// Converts wide text to UTF-8. An unconvertible character becomes the byte 0xFF,
// which no valid UTF-8 text contains, so the result matches no valid name.
BASE_API std::string WideToUtf8(std::wstring_view wide);

// Converts UTF-8 to wide text, reusing the capacity of `out`. Returns false on
// malformed UTF-8 and leaves `out` as it was.
BASE_API bool TryUtf8ToWide(std::string_view utf8, std::wstring& out);

// The text from the first byte that is not ASCII on, for the functions below.
BASE_API bool MeasureUtf8AsWideFrom(std::string_view utf8, std::size_t& units) noexcept;
BASE_API void WriteUtf8AsWideFrom(std::string_view utf8, wchar_t* out) noexcept;

// The number of ASCII bytes `utf8` begins with; reads a word at a time.
inline std::size_t AsciiPrefixLength(std::string_view utf8) noexcept {
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  const char* const p = utf8.data();
  const std::size_t size = utf8.size();
  std::size_t i = 0;
  for (; size - i >= sizeof(std::uint64_t); i += sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, p + i, sizeof word);
    if (word & kHighBits) break;
  }
  while (i != size && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

// Widens the ASCII text `ascii` to `out`, one unit per byte (no NUL is added).
inline void WidenAscii(std::string_view ascii, wchar_t* out) noexcept {
  const auto* const p = reinterpret_cast<const unsigned char*>(ascii.data());
  for (std::size_t i = 0; i != ascii.size(); ++i) out[i] = static_cast<wchar_t>(p[i]);
}

// The number of wchar_t units that `utf8` converts to: its size exactly when it
// is ASCII. Returns false on malformed UTF-8. ASCII is handled inline.
inline bool MeasureUtf8AsWide(std::string_view utf8, std::size_t& units) noexcept {
  const std::size_t ascii = AsciiPrefixLength(utf8);
  if (ascii == utf8.size()) {
    units = ascii;
    return true;
  }
  if (!MeasureUtf8AsWideFrom(utf8.substr(ascii), units)) return false;
  units += ascii;
  return true;
}

// Writes the wide units of `utf8`, which MeasureUtf8AsWide accepted, to `out`
// (as many as it measured; no NUL is added). ASCII is handled inline.
inline void WriteUtf8AsWide(std::string_view utf8, wchar_t* out) noexcept {
  const std::size_t ascii = AsciiPrefixLength(utf8);
  WidenAscii(utf8.substr(0, ascii), out);
  if (ascii != utf8.size()) WriteUtf8AsWideFrom(utf8.substr(ascii), out + ascii);
}

// Converts UTF-8 to wide text; malformed sequences become U+FFFD.
BASE_API std::wstring Utf8ToWide(std::string_view utf8);

// True when the text is well-formed UTF-8.
BASE_API bool IsValidUtf8(std::string_view utf8) noexcept;

}  // namespace Cb
