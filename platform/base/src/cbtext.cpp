#include "base/cbtext.h"

#include "base/cstringt.h"

#include "cbtextunicode.h"

#include <bit>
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
// Utf8ToWide replaces a malformed sequence as far as this reads it.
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

// UTF-8 is read a block of kAsciiBlock bytes at a time while the bytes are ASCII,
// tested as two words at once; a block with a byte that is not ASCII goes up to
// that byte at once, then a sequence at a time.
constexpr std::ptrdiff_t kAsciiBlock = 16;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// The high bits of the kAsciiBlock bytes at `p`: zero when all are ASCII. `first`
// gets those of the first eight bytes alone.
std::uint64_t HighBitsOfBlock(const unsigned char* p, std::uint64_t& first) noexcept {
  std::uint64_t second;
  std::memcpy(&first, p, sizeof first);
  std::memcpy(&second, p + sizeof first, sizeof second);
  first &= kHighBits;
  return first | (second & kHighBits);
}

// The number of ASCII bytes before the first byte whose bit is set in `highBits`
// (a word's high bits as HighBitsOfBlock leaves them, in memory order).
std::ptrdiff_t AsciiBytesBefore(std::uint64_t highBits) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    return std::countr_zero(highBits) / 8;
  } else {
    return std::countl_zero(highBits) / 8;
  }
}

// The ASCII bytes at `p` before the first that is not, within the block at `p`,
// which holds one that is not.
std::ptrdiff_t AsciiPrefixOfBlock(const unsigned char* p, std::uint64_t first) noexcept {
  if (first) return AsciiBytesBefore(first);
  std::uint64_t second;
  std::memcpy(&second, p + sizeof first, sizeof second);
  return static_cast<std::ptrdiff_t>(sizeof first) + AsciiBytesBefore(second & kHighBits);
}

// The length of the well-formed sequence of two to four bytes at `p` (whose first
// byte is not ASCII), or 0 when it is malformed, overlong, a surrogate, past
// U+10FFFF or cut by `end`: the sequences DecodeUtf8 refuses.
std::ptrdiff_t SequenceLength(const unsigned char* p, const unsigned char* end) noexcept {
  const unsigned lead = p[0];
  const std::ptrdiff_t left = end - p;
  if (lead < 0xC2) return 0;  // a continuation byte, or an overlong form of ASCII
  if (lead < 0xE0) return left >= 2 && (p[1] & 0xC0) == 0x80 ? 2 : 0;
  if (lead < 0xF0) {
    if (left < 3) return 0;
    // E0 would be overlong below A0; ED is a surrogate from A0.
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : 0xBF;
    return p[1] >= low && p[1] <= high && (p[2] & 0xC0) == 0x80 ? 3 : 0;
  }
  if (lead < 0xF5) {
    if (left < 4) return 0;
    // F0 would be overlong below 90; F4 is past U+10FFFF from 90.
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
    return p[1] >= low && p[1] <= high && (p[2] & 0xC0) == 0x80 && (p[3] & 0xC0) == 0x80 ? 4 : 0;
  }
  return 0;
}

// Reads the well-formed UTF-8 from `p` on: returns where the first malformed
// sequence starts (`end` when there is none) and sets `units` to the wide units
// of the text before it.
const unsigned char* ScanUtf8(const unsigned char* p, const unsigned char* const end, std::size_t& units) noexcept {
  const unsigned char* const begin = p;
  std::size_t dropped = 0;  // bytes that add no unit: the continuation bytes, less the astral pairs' second units
  while (p != end) {
    if (end - p >= kAsciiBlock) {
      std::uint64_t first;
      if (!HighBitsOfBlock(p, first)) {
        p += kAsciiBlock;
        continue;
      }
      p += AsciiPrefixOfBlock(p, first);
    } else if (*p < 0x80) {
      ++p;
      continue;
    }
    const std::ptrdiff_t length = SequenceLength(p, end);
    if (length == 0) break;
    if (length == 4) {
      wchar_t encoded[2];
      dropped += 4 - EncodeWide(char32_t{0x10000}, encoded);
    } else {
      dropped += static_cast<std::size_t>(length - 1);
    }
    p += length;
  }
  units = static_cast<std::size_t>(p - begin) - dropped;
  return p;
}

// Writes the wide units of [p, end), which ScanUtf8 read to its end, to `out`;
// returns past the last unit written.
wchar_t* WriteWellFormedUtf8(const unsigned char* p, const unsigned char* const end, wchar_t* out) noexcept {
  while (p != end) {
    if (end - p >= kAsciiBlock) {
      std::uint64_t first;
      if (!HighBitsOfBlock(p, first)) {
        // A local copy, which the output cannot alias, lets the compiler widen the loop.
        unsigned char block[kAsciiBlock];
        std::memcpy(block, p, sizeof block);
        for (std::ptrdiff_t i = 0; i < kAsciiBlock; ++i) out[i] = static_cast<wchar_t>(block[i]);
        p += kAsciiBlock;
        out += kAsciiBlock;
        continue;
      }
      for (const unsigned char* const ascii = p + AsciiPrefixOfBlock(p, first); p != ascii;) {
        *out++ = static_cast<wchar_t>(*p++);
      }
    } else if (*p < 0x80) {
      *out++ = static_cast<wchar_t>(*p++);
      continue;
    }
    // Below U+10000 a scalar value is one unit on either width.
    const char32_t lead = *p;
    if (lead < 0xE0) {
      *out++ = static_cast<wchar_t>(((lead & 0x1F) << 6) | (p[1] & 0x3F));
      p += 2;
    } else if (lead < 0xF0) {
      *out++ = static_cast<wchar_t>(((lead & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
      p += 3;
    } else {
      const char32_t cp = ((lead & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
      out += EncodeWide(cp, out);
      p += 4;
    }
  }
  return out;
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
  if (!AppendUtf8(wide, result, strict)) return false;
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
  const auto p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto end = p + utf8.size();
  std::size_t units = 0;
  if (ScanUtf8(p, end, units) != end) return false;
  if (out.capacity() < units) std::wstring().swap(out);  // growing then copies nothing
  out.resize(units);
  WriteWellFormedUtf8(p, end, out.data());
  return true;
}

bool MeasureUtf8AsWideFrom(std::string_view utf8, std::size_t& units) noexcept {
  const auto p = reinterpret_cast<const unsigned char*>(utf8.data());
  std::size_t length = 0;
  if (ScanUtf8(p, p + utf8.size(), length) != p + utf8.size()) return false;
  units = length;
  return true;
}

void WriteUtf8AsWideFrom(std::string_view utf8, wchar_t* out) noexcept {
  const auto p = reinterpret_cast<const unsigned char*>(utf8.data());
  WriteWellFormedUtf8(p, p + utf8.size(), out);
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
  auto p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto end = p + utf8.size();
  for (;;) {
    std::size_t units = 0;
    const unsigned char* const stop = ScanUtf8(p, end, units);
    const std::size_t at = out.size();
    out.resize(at + units);
    WriteWellFormedUtf8(p, stop, out.data() + at);
    if (stop == end) return out;
    // One U+FFFD for the malformed sequence, as far as DecodeUtf8 reads it.
    p = stop;
    char32_t ignored;
    DecodeUtf8(p, end, ignored);
    AppendWide(out, char32_t{0xFFFD});
  }
}

bool IsValidUtf8(std::string_view utf8) noexcept {
  const auto p = reinterpret_cast<const unsigned char*>(utf8.data());
  std::size_t units;
  return ScanUtf8(p, p + utf8.size(), units) == p + utf8.size();
}

}  // namespace Cb
