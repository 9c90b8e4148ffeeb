#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/cbtext.h"

// The platform string class: a text of wchar_t or char with value semantics.
// A null text pointer is read as an empty text. Narrow and wide texts convert
// into each other through UTF-8 (see cbtext.h).
template <class T>
class CStringT {
 public:
  using value_type = T;
  using StringType = std::basic_string<T>;

  CStringT() = default;
  CStringT(const T* text) : m_text(text ? text : EmptyText()) {}
  CStringT(const T* text, std::size_t length) : m_text(text ? StringType(text, length) : StringType()) {}
  CStringT(StringType text) : m_text(std::move(text)) {}
  CStringT(std::basic_string_view<T> text) : m_text(text) {}

  // Converts from the other character type.
  template <class U,
            class = std::enable_if_t<!std::is_same_v<U, T> && (std::is_same_v<U, char> || std::is_same_v<U, wchar_t>)>>
  explicit CStringT(const U* text) : CStringT(CStringT<U>(text)) {}

  template <class U, class = std::enable_if_t<!std::is_same_v<U, T>>>
  explicit CStringT(const CStringT<U>& other) {
    if constexpr (std::is_same_v<T, char>) {
      m_text = Cb::WideToUtf8(other.View());
    } else {
      m_text = Cb::Utf8ToWide(other.View());
    }
  }

  std::size_t GetLength() const noexcept { return m_text.size(); }
  bool IsEmpty() const noexcept { return m_text.empty(); }
  void Empty() noexcept { m_text.clear(); }
  const T* GetString() const noexcept { return m_text.c_str(); }
  operator const T*() const noexcept { return m_text.c_str(); }
  std::basic_string_view<T> View() const noexcept { return m_text; }
  const StringType& Str() const noexcept { return m_text; }
  StringType& Str() noexcept { return m_text; }

  T GetAt(std::size_t index) const { return m_text.at(index); }

  CStringT& operator+=(const CStringT& other) {
    m_text += other.m_text;
    return *this;
  }
  CStringT& operator+=(const T* text) {
    if (text) m_text += text;
    return *this;
  }
  CStringT& operator+=(T ch) {
    m_text += ch;
    return *this;
  }

  friend CStringT operator+(CStringT left, const CStringT& right) {
    left += right;
    return left;
  }
  friend CStringT operator+(CStringT left, const T* right) {
    left += right;
    return left;
  }

  friend bool operator==(const CStringT& a, const CStringT& b) noexcept { return a.m_text == b.m_text; }
  friend bool operator==(const CStringT& a, const T* b) noexcept { return a.View() == (b ? b : EmptyText()); }
  friend bool operator!=(const CStringT& a, const CStringT& b) noexcept { return !(a == b); }
  friend bool operator!=(const CStringT& a, const T* b) noexcept { return !(a == b); }
  friend bool operator<(const CStringT& a, const CStringT& b) noexcept { return a.m_text < b.m_text; }

 private:
  static const T* EmptyText() noexcept {
    static constexpr T empty[1] = {T()};
    return empty;
  }

  StringType m_text;
};

typedef CStringT<wchar_t> CStringW;
typedef CStringT<char> CStringA;

template <class T>
struct std::hash<CStringT<T>> {
  std::size_t operator()(const CStringT<T>& s) const noexcept {
    return std::hash<std::basic_string_view<T>>()(s.View());
  }
};
