#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/base_export.h"
#include "base/cbtext.h"

namespace Cb {

// The blocks of every CStringT come from the base library and go back to it, so
// that a text made in one module may be freed in another, whatever operator new
// each module links. AllocateTextBlock throws std::bad_alloc.
BASE_API void* AllocateTextBlock(std::size_t bytes);
BASE_API void FreeTextBlock(void* block) noexcept;

// What precedes a text's characters. The capacity tells what holds the text:
//   0: a shared constant block, never written or freed;
//   kPackedText | n: a pack (below), whose header is n * 8 bytes before this one;
//   otherwise: a block of the text's own with room for that many characters.
struct STextHeader {
  std::uint32_t length;
  std::uint32_t capacity;
};
inline constexpr std::uint32_t kPackedText = 0x80000000u;

// A pack is one block that holds several read-only texts, each with its header,
// after its own header, which counts the texts that point into it (atomically:
// the texts of one pack may be released on different threads); the last one
// released frees it. AllocateTextPack returns a block of `bytes` whose header
// counts `texts`; throws std::bad_alloc. FreeTextPack frees it.
struct STextPackHeader {
  std::uint32_t texts;
  std::uint32_t reserved;
};
BASE_API STextPackHeader* AllocateTextPack(std::size_t bytes, std::uint32_t texts);
BASE_API void FreeTextPack(STextPackHeader* pack) noexcept;

inline STextPackHeader& PackOf(const STextHeader& text) noexcept {
  const auto distance = static_cast<std::size_t>(text.capacity & ~kPackedText) * sizeof(STextPackHeader);
  return *reinterpret_cast<STextPackHeader*>(const_cast<char*>(reinterpret_cast<const char*>(&text)) - distance);
}
// Acquire-release, so that every other text's use of the pack happens before it is freed.
// A count of one is the caller's own text: no other text can change it, and the
// acquiring load orders the other texts' releases before the free, so the last
// text frees the pack without a read-modify-write.
inline void ReleasePackedText(const STextHeader& text) noexcept {
  STextPackHeader& pack = PackOf(text);
  std::atomic_ref<std::uint32_t> texts(pack.texts);
  if (texts.load(std::memory_order_acquire) == 1 || texts.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    FreeTextPack(&pack);
  }
}

template <class T>
struct SSharedTextBlock {
  STextHeader header;
  T text[2];
};
// The shared blocks: [0] the empty text, [c] the text of the ASCII character c.
// They live in the base library, which every module that holds a text links and
// which is unloaded after them, so a text outlives the module that made it.
template <class T>
struct SSharedTextBlocks {
  SSharedTextBlock<T> blocks[128];
};
BASE_API extern const SSharedTextBlocks<char> kSharedNarrowTexts;
BASE_API extern const SSharedTextBlocks<wchar_t> kSharedWideTexts;

}  // namespace Cb

// The platform string class: a text of wchar_t or char with value semantics.
// A null text pointer is read as an empty text. Narrow and wide texts convert
// into each other through UTF-8 (see cbtext.h).
//
// The object is one pointer, to the characters of a block that begins with the
// text's length and capacity. The empty text and the texts of one ASCII
// character point to shared constant blocks and allocate nothing; texts made
// together by AssignPacked share one block (a pack), which no copy shares: any
// other copy allocates exactly its length; appending grows the capacity by half.
// A text in a shared block gets a block of its own when it changes. The text is
// always NUL-terminated and may contain NULs.
// Not thread-safe for writing; const use from many threads is, and so is any use
// of different objects that share a block.
template <class T>
class CStringT {
 public:
  // The character type.
  using value_type = T;
  // The standard string of the character type.
  using StringType = std::basic_string<T>;
  // The standard string view of the character type.
  using ViewType = std::basic_string_view<T>;

  CStringT() noexcept = default;
  // A copy of `text` (up to its NUL, or `length` characters); a null pointer gives the empty text.
  CStringT(const T* text) : CStringT(text ? ViewType(text) : ViewType()) {}
  CStringT(const T* text, std::size_t length) : CStringT(text ? ViewType(text, length) : ViewType()) {}
  // A copy of the characters of `text`.
  CStringT(const StringType& text) : CStringT(ViewType(text)) {}
  CStringT(ViewType text) { Assign(text); }
  // A copy of the other text, in a block of its own.
  CStringT(const CStringT& other) : CStringT(other.View()) {}
  // Takes the other text's block over; the other is empty afterwards.
  CStringT(CStringT&& other) noexcept : m_text(std::exchange(other.m_text, EmptyText())) {}
  ~CStringT() { Free(); }

  // Makes this text a copy of `other`; a move takes the other's block over and leaves it empty.
  CStringT& operator=(const CStringT& other) {
    Assign(other.View());
    return *this;
  }
  CStringT& operator=(CStringT&& other) noexcept {
    if (this != &other) {
      Free();
      m_text = std::exchange(other.m_text, EmptyText());
    }
    return *this;
  }

  // Converts from the other character type.
  template <class U,
            class = std::enable_if_t<!std::is_same_v<U, T> && (std::is_same_v<U, char> || std::is_same_v<U, wchar_t>)>>
  explicit CStringT(const U* text) : CStringT(CStringT<U>(text)) {}

  template <class U, class = std::enable_if_t<!std::is_same_v<U, T>>>
  // Converts from the other character type through UTF-8.
  explicit CStringT(const CStringT<U>& other) {
    if constexpr (std::is_same_v<T, char>) {
      Assign(Cb::WideToUtf8(other.View()));
    } else {
      Assign(Cb::Utf8ToWide(other.View()));
    }
  }

  // Number of characters, NULs included.
  std::size_t GetLength() const noexcept { return Header().length; }
  // True when the text has no characters.
  bool IsEmpty() const noexcept { return GetLength() == 0; }
  // Makes the text empty and gives its memory back.
  void Empty() noexcept {
    Free();
    m_text = EmptyText();
  }
  // The NUL-terminated characters; valid until the text changes or goes.
  const T* GetString() const noexcept { return m_text; }
  // GetString(), so that a text passes where a C string is wanted.
  operator const T*() const noexcept { return m_text; }
  // A view of every character; valid until the text changes or goes.
  ViewType View() const noexcept { return ViewType(m_text, GetLength()); }
  // A copy of the text as a standard string.
  StringType Str() const { return StringType(View()); }

  // The character at `index`; throws std::out_of_range past the end.
  T GetAt(std::size_t index) const {
    if (index >= GetLength()) throw std::out_of_range("CStringT::GetAt");
    return m_text[index];
  }

  // The characters that fit without allocating; 0 for a text in a shared block.
  std::size_t GetCapacity() const noexcept {
    const std::uint32_t capacity = Header().capacity;
    return capacity & Cb::kPackedText ? 0 : capacity;
  }
  // Replaces the text by `text`, which may be a part of it, reusing the capacity;
  // a text without a block of its own takes a shared one where it can.
  void Assign(ViewType text) {
    if (text.size() == 1 && GetCapacity() == 0 && IsShared(text[0])) {
      T* const shared = SharedText(text[0]);
      Free();
      m_text = shared;
    } else if (text.size() > GetCapacity()) {
      T* const copy = Allocate(text.size());
      Traits::copy(copy, text.data(), text.size());
      Free();
      m_text = copy;
      SetLength(text.size());
    } else {
      if (!text.empty()) Traits::move(m_text, text.data(), text.size());
      SetLength(text.size());
    }
  }
  // Makes room for `capacity` characters, keeping the text; throws std::bad_alloc
  // or std::length_error and then keeps the text as it was.
  void Reserve(std::size_t capacity) {
    // A text in a shared block has no capacity, but may be longer than asked for.
    if (capacity > GetCapacity()) Reallocate(capacity > GetLength() ? capacity : GetLength(), GetLength());
  }
  // Makes the text `length` characters long, keeping the first ones; characters
  // past the old length are for the caller to fill through the pointer returned.
  // Growing past the capacity allocates with room to spare.
  T* Resize(std::size_t length) {
    if (length > GetCapacity()) Reallocate(Grown(length), length < GetLength() ? length : GetLength());
    SetLength(length);
    return m_text;
  }
  // Makes the text `length` characters of unspecified value, for the caller to
  // fill through the pointer returned; allocates exactly `length` when the
  // capacity is short, without copying the old text.
  T* Overwrite(std::size_t length) {
    if (length > GetCapacity()) {
      T* const text = Allocate(length);
      Free();
      m_text = text;
    }
    SetLength(length);
    return m_text;
  }

  // Exchanges the two texts' blocks; allocates nothing.
  void Swap(CStringT& other) noexcept { std::swap(m_text, other.m_text); }
  friend void swap(CStringT& a, CStringT& b) noexcept { a.Swap(b); }

  // A text that AssignPacked gives to `target`, `length` characters long.
  struct SPackedText {
    CStringT* target;    // the text to fill
    std::size_t length;  // its number of characters
  };
  // Replaces each texts[i].target by a text of texts[i].length characters, all in
  // one new block (a pack; see the class comment); fill(i, chars) writes the
  // characters of text i and must not throw. Throws std::bad_alloc or
  // std::length_error and then changes no target.
  template <class Fill>
  static void AssignPacked(const SPackedText* texts, std::size_t count, Fill&& fill) {
    std::size_t bytes = kPackUnit;
    std::uint32_t packed = 0;
    for (std::size_t i = 0; i != count; ++i) {
      if (texts[i].length == 0) continue;
      if (texts[i].length > kMaxLength || texts[i].length > kMaxPackBytes / sizeof(T) ||
          PackedBytes(texts[i].length) > kMaxPackBytes - bytes) {
        throw std::length_error("CStringT: texts too long");
      }
      bytes += PackedBytes(texts[i].length);
      ++packed;
    }
    char* const pack = packed ? reinterpret_cast<char*>(Cb::AllocateTextPack(bytes, packed)) : nullptr;
    char* at = pack ? pack + kPackUnit : nullptr;
    for (std::size_t i = 0; i != count; ++i) {
      CStringT& target = *texts[i].target;
      target.Free();
      if (texts[i].length == 0) {
        target.m_text = EmptyText();
        continue;
      }
      const auto distance = static_cast<std::uint32_t>((at - pack) / kPackUnit);
      ::new (at) SHeader{static_cast<std::uint32_t>(texts[i].length), Cb::kPackedText | distance};
      T* const text = reinterpret_cast<T*>(at + sizeof(SHeader));
      fill(i, text);
      text[texts[i].length] = T();
      target.m_text = text;
      at += PackedBytes(texts[i].length);
    }
  }

  // Appends `other`; throws std::bad_alloc.
  CStringT& operator+=(const CStringT& other) { return Append(other.View()); }
  CStringT& operator+=(const T* text) { return text ? Append(ViewType(text)) : *this; }
  CStringT& operator+=(T ch) { return Append(ViewType(&ch, 1)); }
  // Appends `text`, which may be a part of this text.
  CStringT& Append(ViewType text) {
    const std::size_t length = GetLength();
    if (text.size() > kMaxLength - length) throw std::length_error("CStringT: text too long");
    if (text.empty()) return *this;
    if (length + text.size() > GetCapacity()) {
      T* const grown = Allocate(Grown(length + text.size()));
      Traits::copy(grown, m_text, length);
      Traits::copy(grown + length, text.data(), text.size());
      Free();
      m_text = grown;
    } else {
      Traits::move(m_text + length, text.data(), text.size());
    }
    SetLength(length + text.size());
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

  friend bool operator==(const CStringT& a, const CStringT& b) noexcept { return a.View() == b.View(); }
  friend bool operator==(const CStringT& a, const T* b) noexcept { return a.View() == ViewType(b ? b : EmptyText()); }
  friend bool operator!=(const CStringT& a, const CStringT& b) noexcept { return !(a == b); }
  friend bool operator!=(const CStringT& a, const T* b) noexcept { return !(a == b); }
  friend bool operator<(const CStringT& a, const CStringT& b) noexcept { return a.View() < b.View(); }

 private:
  using Traits = std::char_traits<T>;

  using SHeader = Cb::STextHeader;
  static_assert(offsetof(Cb::SSharedTextBlock<T>, text) == sizeof(SHeader));
  // Below Cb::kPackedText, so that a capacity never reads as a pack's distance.
  static constexpr std::size_t kMaxLength = (SIZE_MAX - sizeof(SHeader)) / sizeof(T) - 1 < Cb::kPackedText - 1
                                                ? (SIZE_MAX - sizeof(SHeader)) / sizeof(T) - 1
                                                : Cb::kPackedText - 1;
  // A pack: its own header, one unit, then each text's header and characters in
  // whole units; distances back to the pack's header count units (Cb::PackOf).
  static constexpr std::size_t kPackUnit = sizeof(Cb::STextPackHeader);
  // The distance of the last header fits below Cb::kPackedText; no sum of a pack's sizes overflows.
  static constexpr std::size_t kMaxPackBytes =
      (std::size_t{Cb::kPackedText} - 1 < SIZE_MAX / (2 * kPackUnit) ? std::size_t{Cb::kPackedText} - 1
                                                                     : SIZE_MAX / (2 * kPackUnit)) *
      kPackUnit;
  static_assert(alignof(SHeader) <= kPackUnit && alignof(T) <= kPackUnit);
  static constexpr std::size_t PackedBytes(std::size_t length) noexcept {
    return (sizeof(SHeader) + (length + 1) * sizeof(T) + kPackUnit - 1) / kPackUnit * kPackUnit;
  }

  static T* EmptyText() noexcept { return SharedText(T()); }
  static constexpr bool IsShared(T ch) noexcept { return ch != T() && static_cast<std::make_unsigned_t<T>>(ch) < 128; }
  static T* SharedText(T ch) noexcept {
    const auto index = static_cast<std::size_t>(static_cast<std::make_unsigned_t<T>>(ch));
    if constexpr (std::is_same_v<T, char>) {
      return const_cast<T*>(Cb::kSharedNarrowTexts.blocks[index].text);
    } else {
      return const_cast<T*>(Cb::kSharedWideTexts.blocks[index].text);
    }
  }

  SHeader& Header() const noexcept {
    return *reinterpret_cast<SHeader*>(reinterpret_cast<char*>(m_text) - sizeof(SHeader));
  }

  // A block for `capacity` characters holding the empty text; throws std::bad_alloc
  // or std::length_error.
  static T* Allocate(std::size_t capacity) {
    if (capacity > kMaxLength) throw std::length_error("CStringT: text too long");
    if (capacity == 0) return EmptyText();
    void* const block = Cb::AllocateTextBlock(sizeof(SHeader) + (capacity + 1) * sizeof(T));
    ::new (block) SHeader{0, static_cast<std::uint32_t>(capacity)};
    T* const text = reinterpret_cast<T*>(static_cast<char*>(block) + sizeof(SHeader));
    text[0] = T();
    return text;
  }

  void Free() noexcept {
    const std::uint32_t capacity = Header().capacity;
    if (capacity == 0) return;
    if (capacity & Cb::kPackedText) {
      Cb::ReleasePackedText(Header());
    } else {
      Cb::FreeTextBlock(&Header());
    }
  }

  // The capacity to grow to for `length` characters: half again as much as now, at least `length`.
  std::size_t Grown(std::size_t length) const {
    if (length > kMaxLength) throw std::length_error("CStringT: text too long");
    const std::size_t capacity = GetCapacity();
    const std::size_t spare = capacity + capacity / 2;
    return spare > length && spare <= kMaxLength ? spare : length;
  }

  // Moves the first `keep` characters into a new block of `capacity`.
  void Reallocate(std::size_t capacity, std::size_t keep) {
    T* const text = Allocate(capacity);
    Traits::copy(text, m_text, keep);
    Free();
    m_text = text;
    SetLength(keep);
  }

  // Within the capacity; a text in a shared block can only become the empty one.
  void SetLength(std::size_t length) noexcept {
    if (GetCapacity() == 0) {
      if (length == 0) {
        Free();
        m_text = EmptyText();
      }
      return;
    }
    Header().length = static_cast<std::uint32_t>(length);
    m_text[length] = T();
  }

  T* m_text = EmptyText();
};

typedef CStringT<wchar_t> CStringW;
typedef CStringT<char> CStringA;
static_assert(sizeof(CStringW) == sizeof(void*) && sizeof(CStringA) == sizeof(void*), "a text is one pointer");

template <class T>
struct std::hash<CStringT<T>> {
  std::size_t operator()(const CStringT<T>& s) const noexcept {
    return std::hash<std::basic_string_view<T>>()(s.View());
  }
};

namespace Cb {

// Converts UTF-8 into `out`, allocating exactly the wide length when its capacity
// is short. Returns false on malformed UTF-8 and leaves `out` as it was.
BASE_API bool TryUtf8ToWide(std::string_view utf8, CStringT<wchar_t>& out);

}  // namespace Cb
