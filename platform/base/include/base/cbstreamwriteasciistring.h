#pragma once

#include <cstddef>
#include <cstdint>
#include <locale>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/cbexception.h"

// A text stream that collects what is written to it in a string of type S.
// It carries ASCII only: Write throws CbException for any other character and
// leaves the collected text as it was; WriteInPlace leaves that to its caller.
// Not thread-safe.
template <class S>
class CbStreamWriteASCIIStringT {
 public:
  // The character type of S.
  using CharType = typename S::value_type;

  // The locale is not used: ASCII reads the same in every locale.
  explicit CbStreamWriteASCIIStringT(const std::locale* locale = nullptr) { (void)locale; }

  // Appends `text`; throws CbException for a character outside ASCII, or std::bad_alloc.
  void Write(std::string_view text) { Append(text); }
  void Write(std::basic_string_view<CharType> text) { Append(text); }

  // Write(), for chaining.
  CbStreamWriteASCIIStringT& operator<<(std::string_view text) {
    Write(text);
    return *this;
  }

  // Makes room for `count` more characters, so that writing them allocates nothing;
  // throws std::bad_alloc.
  void Reserve(std::size_t count) { m_text.Reserve(m_text.GetLength() + count); }

  // Hands fill(CharType* out) the `count` characters past the text to write in
  // place, and keeps the first n of them, where n is what fill returns. For a
  // caller that composes ASCII itself: the characters are not checked. Room not
  // reserved before is allocated at exactly the length asked for. Throws
  // CbException when n exceeds `count` (the characters past `count` were never
  // the stream's), std::bad_alloc, std::length_error, or what fill throws; the
  // text is then left as it was.
  template <class Fill>
  void WriteInPlace(std::size_t count, Fill&& fill) {
    const std::size_t before = m_text.GetLength();
    if (count > SIZE_MAX - before) throw std::length_error("CbStreamWriteASCIIStringT: text too long");
    if (before + count > m_text.GetCapacity()) m_text.Reserve(before + count);
    CharType* const out = m_text.Resize(before + count) + before;
    std::size_t written;
    try {
      written = fill(out);
    } catch (...) {
      m_text.Resize(before);
      throw;
    }
    if (written > count) {
      m_text.Resize(before);
      throw CbException(__FILE__, __LINE__, "CbStreamWriteASCIIStringT::WriteInPlace");
    }
    m_text.Resize(before + written);
  }

  // The text collected so far.
  const S& GetString() const noexcept { return m_text; }

  // Moves the collected text out; the stream is empty afterwards.
  S TakeString() noexcept { return std::exchange(m_text, S()); }

 private:
  // One pass: each character is checked as it is appended; on failure the text is cut back.
  template <class C>
  void Append(std::basic_string_view<C> text) {
    const std::size_t before = m_text.GetLength();
    CharType* cursor = m_text.Resize(before + text.size()) + before;
    unsigned long seen = 0;
    for (C ch : text) {
      if constexpr (std::is_same_v<C, CharType>) {
        seen |= static_cast<unsigned long>(ch);
        *cursor++ = ch;
      } else {
        seen |= static_cast<unsigned char>(ch);
        *cursor++ = static_cast<CharType>(static_cast<unsigned char>(ch));
      }
    }
    if (seen > 0x7F) {
      m_text.Resize(before);
      throw CbException(__FILE__, __LINE__, "CbStreamWriteASCIIStringT::Write");
    }
  }

  S m_text;
};
