#pragma once

#include <cstddef>
#include <locale>
#include <string_view>

#include "base/cbexception.h"

// A text stream that collects what is written to it in a string of type S.
// It carries ASCII only: writing any other character throws CbException and
// leaves the collected text as it was.
template <class S>
class CbStreamWriteASCIIStringT {
 public:
  using CharType = typename S::value_type;

  // The locale is not used: ASCII reads the same in every locale.
  explicit CbStreamWriteASCIIStringT(const std::locale* locale = nullptr) { (void)locale; }

  void Write(std::string_view text) { Append(text); }
  void Write(std::basic_string_view<CharType> text) { Append(text); }

  CbStreamWriteASCIIStringT& operator<<(std::string_view text) {
    Write(text);
    return *this;
  }

  const S& GetString() const noexcept { return m_text; }

 private:
  template <class C>
  void Append(std::basic_string_view<C> text) {
    for (C ch : text) {
      if (static_cast<unsigned long>(ch) > 0x7F) throw CbException(__FILE__, __LINE__, "CbStreamWriteASCIIStringT::Write");
    }
    auto& out = m_text.Str();
    out.reserve(out.size() + text.size());
    for (C ch : text) out.push_back(static_cast<CharType>(ch));
  }

  S m_text;
};
