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
  using CharType = typename S::value_type;

  // The locale is not used: ASCII reads the same in every locale.
  explicit CbStreamWriteASCIIStringT(const std::locale* locale = nullptr) { (void)locale; }

  // Appends `text`; throws CbException for a character outside ASCII, or std::bad_alloc.
  void Write(std::string_view text) { Append(text); }
  void Write(std::basic_string_view<CharType> text) { Append(text); }

  CbStreamWriteASCIIStringT& operator<<(std::string_view text) {
    Write(text);
    return *this;
  }

  // Makes room for `count` more characters, so that writing them allocates nothing;
  // throws std::bad_alloc.
  void Reserve(std::size_t count) {
    auto& out = m_text.Str();
    out.reserve(out.size() + count);
  }

  const S& GetString() const noexcept { return m_text; }

  // Moves the collected text out; the stream is empty afterwards.
  S TakeString() noexcept {
    S text(std::move(m_text.Str()));
    m_text.Str().clear();
    return text;
  }

 private:
  // One pass: each character is checked as it is appended; on failure the text is cut back.
  template <class C>
  void Append(std::basic_string_view<C> text) {
    auto& out = m_text.Str();
    const std::size_t before = out.size();
    unsigned long seen = 0;
    if constexpr (std::is_same_v<C, CharType>) {
      out.append(text);
      for (C ch : text) seen |= static_cast<unsigned long>(ch);
    } else {
      out.resize(before + text.size());
      CharType* cursor = out.data() + before;
      for (C ch : text) {
        seen |= static_cast<unsigned char>(ch);
        *cursor++ = static_cast<CharType>(static_cast<unsigned char>(ch));
      }
    }
    if (seen > 0x7F) {
      out.resize(before);
      throw CbException(__FILE__, __LINE__, "CbStreamWriteASCIIStringT::Write");
    }
  }

  S m_text;
};
