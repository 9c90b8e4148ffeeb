#include "base/cbtext.h"

#include "base/cstringt.h"

#include "cbtextunicode.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#  include <emmintrin.h>
#endif

namespace Cb {
namespace {

// Reads one UTF-8 sequence; false on a malformed, overlong or out-of-range one.
bool DecodeUtf8(const unsigned char*& p, const unsigned char* end, char32_t& cp) noexcept {
  const unsigned char lead = *p++;
  if (lead < 0x80) {
    cp = lead;
    return true;
  }
  int extra;
  char32_t min;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    return false;
  }
  for (int i = 0; i < extra; ++i) {
    if (p == end || (*p & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (*p++ & 0x3F);
  }
  return cp >= min && Unicode::IsScalarValue(cp);
}

constexpr std::size_t Utf8Length(char32_t cp) noexcept { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

char* WriteUtf8(char* out, char32_t cp) noexcept {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// True when every byte of `utf8` is ASCII; eight bytes are tested at a time.
bool IsAscii(std::string_view utf8) noexcept {
  const char* p = utf8.data();
  const char* const end = p + utf8.size();
  std::uint64_t seen = 0;
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    seen |= word;
  }
  for (; p != end; ++p) seen |= static_cast<unsigned char>(*p);
  return (seen & 0x8080808080808080u) == 0;
}

constexpr std::ptrdiff_t kBlock = 16;

#if defined(__SSE2__)
bool AllZero(__m128i bits) noexcept { return _mm_movemask_epi8(_mm_cmpeq_epi8(bits, _mm_setzero_si128())) == 0xFFFF; }
#endif

// Narrows the kBlock units at `in` to `out` when all are ASCII; false, and nothing
// written, when one is not.
bool NarrowAsciiBlock(const wchar_t* in, char* out) noexcept {
#if defined(__SSE2__)
  if constexpr (sizeof(wchar_t) == 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in) + 1);
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in) + 2);
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in) + 3);
    const __m128i seen = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    if (!AllZero(_mm_and_si128(seen, _mm_set1_epi32(~0x7F)))) return false;
    // Every unit is below 0x80: the saturating packs keep them as they are.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)));
    return true;
  } else {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in) + 1);
    if (!AllZero(_mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(~0x7F)))) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
    return true;
  }
#else
  // A local copy, which the output cannot alias, lets the compiler widen the loops.
  using Unit = std::make_unsigned_t<wchar_t>;
  Unit block[kBlock];
  std::memcpy(block, in, sizeof block);
  Unit seen = 0;
  for (std::ptrdiff_t i = 0; i < kBlock; ++i) seen |= block[i];
  if (seen >= 0x80) return false;
  for (std::ptrdiff_t i = 0; i < kBlock; ++i) out[i] = static_cast<char>(block[i]);
  return true;
#endif
}

}  // namespace

namespace {

// Converts wide text to UTF-8. Strict: false on an unconvertible character;
// otherwise the character becomes the byte 0xFF.
bool ConvertWide(std::wstring_view wide, std::string& out, bool strict) {
  std::string result;
  result.reserve(wide.size());
  const wchar_t* p = wide.data();
  const wchar_t* const end = p + wide.size();
  char buffer[256];
  while (p != end) {
    char* filled = buffer;
    const bool converted = EncodeUtf8(p, end, filled, buffer + sizeof buffer);
    result.append(buffer, filled);
    if (converted) continue;
    if (strict) return false;
    result.push_back(static_cast<char>(0xFF));
    char32_t cp;
    DecodeWide(p, end, cp);  // past the unconvertible character
  }
  out = std::move(result);
  return true;
}

// Converts UTF-8 to wide text; see ConvertWide. Replaced sequences become U+FFFD.
bool ConvertUtf8(std::string_view utf8, std::wstring& out, bool strict) {
  std::wstring result;
  result.reserve(utf8.size());
  auto p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto end = p + utf8.size();
  while (p != end) {
    char32_t cp;
    if (DecodeUtf8(p, end, cp)) {
      AppendWide(result, cp);
    } else if (strict) {
      return false;
    } else {
      AppendWide(result, char32_t{0xFFFD});
    }
  }
  out = std::move(result);
  return true;
}

}  // namespace

bool EncodeUtf8(const wchar_t*& cursor, const wchar_t* end, char*& out, char* outEnd) noexcept {
  const wchar_t* in = cursor;
  char* o = out;
  bool converted = true;
  using Unit = std::make_unsigned_t<wchar_t>;
  while (in != end && o != outEnd) {
    // Blocks of ASCII first, each tested at once and narrowed at once.
    while (end - in >= kBlock && outEnd - o >= kBlock && NarrowAsciiBlock(in, o)) {
      in += kBlock;
      o += kBlock;
    }
    if (in == end || o == outEnd) break;
    if (static_cast<Unit>(*in) < 0x80) {
      *o++ = static_cast<char>(*in++);
      continue;
    }
    const wchar_t* next = in;
    char32_t cp;
    if (!DecodeWide(next, end, cp)) {
      converted = false;
      break;
    }
    if (static_cast<std::size_t>(outEnd - o) < Utf8Length(cp)) break;
    o = WriteUtf8(o, cp);
    in = next;
  }
  cursor = in;
  out = o;
  return converted;
}

bool TryWideToUtf8(std::wstring_view wide, std::string& out) { return ConvertWide(wide, out, true); }

std::string WideToUtf8(std::wstring_view wide) {
  std::string out;
  ConvertWide(wide, out, false);
  return out;
}

bool TryUtf8ToWide(std::string_view utf8, std::wstring& out) {
  if (!IsAscii(utf8)) return ConvertUtf8(utf8, out, true);
  if (out.capacity() < utf8.size()) {
    out = std::wstring(utf8.begin(), utf8.end());  // one allocation, nothing filled twice
    return true;
  }
  out.resize(utf8.size());
  wchar_t* const wide = out.data();
  for (std::size_t i = 0; i != utf8.size(); ++i) wide[i] = static_cast<wchar_t>(utf8[i]);
  return true;
}

bool MeasureUtf8AsWideFrom(std::string_view utf8, std::size_t& units) noexcept {
  std::size_t length = 0;
  auto p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto end = p + utf8.size();
  while (p != end) {
    char32_t cp;
    if (!DecodeUtf8(p, end, cp)) return false;
    wchar_t encoded[2];
    length += EncodeWide(cp, encoded);
  }
  units = length;
  return true;
}

void WriteUtf8AsWideFrom(std::string_view utf8, wchar_t* out) noexcept {
  auto p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto end = p + utf8.size();
  while (p != end) {
    if (*p < 0x80) {
      *out++ = static_cast<wchar_t>(*p++);
      continue;
    }
    char32_t cp = 0;
    DecodeUtf8(p, end, cp);
    out += EncodeWide(cp, out);
  }
}

bool TryUtf8ToWide(std::string_view utf8, CStringW& out) {
  std::size_t length = 0;
  if (!MeasureUtf8AsWide(utf8, length)) return false;
  if (length == 1 && utf8.size() == 1) {  // a shared text when it can be
    const wchar_t ch = static_cast<wchar_t>(utf8[0]);
    out.Assign(std::wstring_view(&ch, 1));
    return true;
  }
  WriteUtf8AsWide(utf8, out.Overwrite(length));
  return true;
}

std::wstring Utf8ToWide(std::string_view utf8) {
  std::wstring out;
  ConvertUtf8(utf8, out, false);
  return out;
}

bool IsValidUtf8(std::string_view utf8) noexcept {
  auto p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto end = p + utf8.size();
  while (p != end) {
    char32_t cp;
    if (!DecodeUtf8(p, end, cp)) return false;
  }
  return true;
}

}  // namespace Cb
