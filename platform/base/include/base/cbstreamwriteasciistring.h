#pragma once

#include <cstddef>
#include <locale>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/cbexception.h"

// A text stream that collects what is written to it in a string of type S.
// It carries ASCII only: writing any other character throws CbException and
// leaves the collected text as it was. Not thread-safe.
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
