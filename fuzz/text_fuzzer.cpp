// The text conversions of the base library on arbitrary input, checked against
// reference decoders written for the tests:
//   - the bytes as UTF-8: accepted exactly when the definition of UTF-8 accepts
//     them, into the units it gives (also into a text with room to spare and into
//     a CStringW), then a lossless round trip through wide text; the lossy form
//     replaces each malformed sequence as the definition's decoder does;
//   - the bytes as wide units: converted exactly when every character is a
//     Unicode scalar value (no lone surrogate, nothing past U+10FFFF), and then
//     a lossless round trip through UTF-8; the lossy form never yields valid
//     UTF-8 for unconvertible text;
//   - EncodeUtf8 into buffers of a fuzzed size gives the same bytes piece by
//     piece and stops at the first unconvertible character.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>

#include "../tests/base/utf8reference.h"
#include "base/cbtext.h"
#include "base/cstringt.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// The reference: length of the scalar value starting at text[i] in wide units, 0 if none does.
std::size_t ScalarUnits(const std::wstring& text, std::size_t i) {
  const auto unit = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i]));
  if constexpr (sizeof(wchar_t) == 2) {
    if (unit < 0xD800 || unit > 0xDFFF) return 1;
    if (unit > 0xDBFF || i + 1 == text.size()) return 0;
    const auto low = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i + 1]));
    return low >= 0xDC00 && low <= 0xDFFF ? 2 : 0;
  } else {
    return unit <= 0x10FFFF && (unit < 0xD800 || unit > 0xDFFF) ? 1 : 0;
  }
}

// Index of the first unconvertible character, or text.size().
std::size_t FirstUnconvertible(const std::wstring& text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t units = ScalarUnits(text, i);
    if (units == 0) return i;
    i += units;
  }
  return text.size();
}

void CheckUtf8(std::string_view bytes) {
  const Utf8Reference::SDecoding expected = Utf8Reference::Decode(bytes);
  const bool valid = expected.valid;
  Require(Cb::IsValidUtf8(bytes) == valid);
  Require(Cb::Utf8ToWide(bytes) == expected.lossy);
  std::wstring wide = L"unchanged";
  std::wstring roomy(bytes.size() + 8, L'x');
  CStringW text(L"unchanged");
  std::size_t units = 0;
  Require(Cb::TryUtf8ToWide(bytes, wide) == valid);
  Require(Cb::TryUtf8ToWide(bytes, roomy) == valid);
  Require(Cb::TryUtf8ToWide(bytes, text) == valid);
  Require(Cb::MeasureUtf8AsWide(bytes, units) == valid);
  if (!valid) {
    Require(wide == L"unchanged" && roomy == std::wstring(bytes.size() + 8, L'x') && text == L"unchanged");
    // The lossy form replaces, never refuses; what it gives converts back.
    std::string back;
    Require(Cb::TryWideToUtf8(Cb::Utf8ToWide(bytes), back));
    return;
  }
  Require(wide == expected.strict && roomy == expected.strict && text.View() == std::wstring_view(wide));
  Require(units == wide.size());
  Require(FirstUnconvertible(wide) == wide.size());
  std::string back;
  Require(Cb::TryWideToUtf8(wide, back));
  Require(back == bytes);
}

void CheckWide(const std::wstring& wide, std::size_t room) {
  const std::size_t bad = FirstUnconvertible(wide);
  std::string utf8 = "unchanged";
  Require(Cb::TryWideToUtf8(wide, utf8) == (bad == wide.size()));
  if (bad == wide.size()) {
    Require(Cb::IsValidUtf8(utf8));
    std::wstring back;
    Require(Cb::TryUtf8ToWide(utf8, back));
    Require(back == wide);
    Require(Cb::WideToUtf8(wide) == utf8);
  } else {
    Require(utf8 == "unchanged");
    Require(!Cb::IsValidUtf8(Cb::WideToUtf8(wide)));
  }

  // Piece by piece into `room` bytes at a time: the same bytes as the convertible
  // beginning, and a stop exactly at the first unconvertible character.
  std::string good;
  Require(Cb::TryWideToUtf8(std::wstring_view(wide).substr(0, bad), good));
  std::string pieces;
  std::string buffer(room, '\0');
  const wchar_t* cursor = wide.data();
  const wchar_t* const end = cursor + wide.size();
  for (;;) {
    char* out = buffer.data();
    const bool converted = Cb::EncodeUtf8(cursor, end, out, buffer.data() + room);
    pieces.append(buffer.data(), out);
    if (!converted) {
      Require(static_cast<std::size_t>(cursor - wide.data()) == bad);
      break;
    }
    if (cursor == end) {
      Require(bad == wide.size());
      break;
    }
    Require(out != buffer.data());  // four bytes of room always take a character
  }
  Require(pieces == good);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckUtf8(bytes);

  // The bytes as 16-bit units, and as 32-bit values where wchar_t holds them.
  const std::size_t room = 4 + (size ? data[0] % 29 : 0);
  std::wstring units;
  for (std::size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
  CheckWide(units, room);
  if constexpr (sizeof(wchar_t) == 4) {
    std::wstring values;
    for (std::size_t i = 0; i + 3 < size; i += 4) {
      const std::uint32_t value =
          data[i] | (data[i + 1] << 8) | (data[i + 2] << 16) | (std::uint32_t{data[i + 3]} << 24);
      values.push_back(static_cast<wchar_t>(value & 0x1FFFFF));  // around the Unicode range, either side of it
    }
    CheckWide(values, room);
  }
  return 0;
}
