#pragma once

#include <cstddef>

namespace Cb {

// Writes the scalar value `cp` at `out` as the wide units it takes, one or two
// (cbtext_win.cpp, cbtext_posix.cpp); returns how many.
std::size_t EncodeWide(char32_t cp, wchar_t* out) noexcept;

}  // namespace Cb

// Unicode facts shared by the text conversion's sources.
namespace Cb::Unicode {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

constexpr bool IsSurrogate(char32_t cp) noexcept { return cp >= 0xD800 && cp <= 0xDFFF; }

constexpr bool IsScalarValue(char32_t cp) noexcept { return cp <= kMaxCodePoint && !IsSurrogate(cp); }

}  // namespace Cb::Unicode
