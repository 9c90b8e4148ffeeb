#include "persistence/cwriterxml.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/cbtext.h"
#include "persistence/cxmlexception.h"
#include "persistence/ifieldwriter.h"

namespace Persistence {
namespace {

constexpr char kFunction[] = "CWriterXml::Write";

using CStream = CbStreamWriteASCIIStringT<CStringT<wchar_t>>;

[[noreturn]] void ThrowUnwritable(CStringW detail) {
  throw CXmlException(__FILE__, __LINE__, kFunction, EXmlError::Unwritable, std::move(detail));
}

bool IsNameStart(wchar_t ch) { return (ch >= L'A' && ch <= L'Z') || (ch >= L'a' && ch <= L'z') || ch == L'_'; }

bool IsNameChar(wchar_t ch) { return IsNameStart(ch) || (ch >= L'0' && ch <= L'9') || ch == L'.' || ch == L'-'; }

// Which ASCII characters are written as themselves: the printable ones but the five with an entity.
constexpr struct SPlainTable {
  bool plain[128] = {};
  constexpr SPlainTable() {
    for (int ch = 0x20; ch < 0x7F; ++ch) plain[ch] = ch != '&' && ch != '<' && ch != '>' && ch != '"' && ch != '\'';
  }
} kPlain;

bool IsPlain(wchar_t ch) { return static_cast<std::make_unsigned_t<wchar_t>>(ch) < 128 && kPlain.plain[ch]; }

// Whether every character of `text` is plain; without a branch per character.
bool AllPlain(std::wstring_view text) {
  bool plain = true;
  for (const wchar_t ch : text) {
    const auto unit = static_cast<std::make_unsigned_t<wchar_t>>(ch);
    plain &= kPlain.plain[unit < 128 ? unit : 0];
  }
  return plain;
}

bool IsUnwritable(char32_t cp) {
  return (cp < 0x20 && cp != 0x09 && cp != 0x0A && cp != 0x0D) || cp == 0xFFFE || cp == 0xFFFF;
}

// The entity of one of the five characters that have one, or an empty text.
std::wstring_view Entity(wchar_t ch) {
  switch (ch) {
    case L'&': return L"&amp;";
    case L'<': return L"&lt;";
    case L'>': return L"&gt;";
    case L'"': return L"&quot;";
    case L'\'': return L"&apos;";
    default: return {};
  }
}

// The most characters one wide unit is written as: "&#x10FFFF;" on 32-bit wchar_t.
constexpr std::size_t kMaxEscapedUnit = 10;
// A text up to this long, escaped, cannot overflow a size_t count.
constexpr std::size_t kShortText = 1 << 20;

// Writes the upper-case hexadecimal digits of `value` before `end`; returns where they begin.
wchar_t* HexDigits(char32_t value, wchar_t* end) {
  do {
    *--end = L"0123456789ABCDEF"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  return end;
}

// Walks an object once to check every name and text and count the characters
// of its XML form, composing it in m_out while it fits there whole; then hands
// the stream m_out, or walks the object again to write it straight into the
// characters the stream hands out, exactly the count. A failure is found in the
// first walk, before anything is written to the stream.
class CFieldWriterXml final : public IFieldWriter {
 public:
  explicit CFieldWriterXml(CStream& stream) : m_stream(stream) { m_names[kNames] = {NoName(), 0, 0, kNames, NoName()}; }

  void Write(const wchar_t* name, const ISerializable& object) {
    m_cursor = m_out;
    m_end = m_out + kOutChars;
    Element(name, object);
    if (m_walk == EWalk::Composing) {
      const std::size_t length = static_cast<std::size_t>(m_cursor - m_out);
      m_stream.WriteInPlace(length, [this, length](wchar_t* out) {
        std::copy(m_out, m_out + length, out);
        return length;
      });
      return;
    }
    m_stream.WriteInPlace(m_length, [this, name, &object](wchar_t* out) {
      m_walk = EWalk::Writing;
      m_cursor = out;
      m_end = out + m_length;
      Element(name, object);
      if (m_cursor != m_end) Miscounted();
      return m_length;
    });
  }

  void Field(const wchar_t* name, const CStringW& value) override {
    const STags tags = Tags(name);
    const std::wstring_view text = value.View();
    const std::size_t tagsLength = tags.open.size() + tags.close.size();
    if (m_walk == EWalk::Counting) {
      m_length += tagsLength + EscapedLength(text);
      return;
    }
    // Straight at m_cursor where it surely fits, with one test of the room.
    if (text.size() <= kShortText &&
        tagsLength + kMaxEscapedUnit * text.size() <= static_cast<std::size_t>(m_end - m_cursor)) {
      m_cursor = Copy(tags.close, EscapedInto(text, Copy(tags.open, m_cursor)));
      return;
    }
    TightField(tags, text);
  }
  void Field(const wchar_t* name, std::int32_t value) override { Number(name, value); }
  void Field(const wchar_t* name, std::uint32_t value) override { Number(name, value); }
  void Field(const wchar_t* name, std::int64_t value) override { Number(name, value); }
  void Field(const wchar_t* name, bool value) override {
    const STags tags = Tags(name);
    Put(tags.open, value ? std::wstring_view(L"true") : std::wstring_view(L"false"), tags.close);
  }
  void Object(const wchar_t* name, const ISerializable& object) override { Element(name, object); }

 private:
  struct STags {
    std::wstring_view open;   // "<name>"
    std::wstring_view close;  // "</name>"
  };

  void Element(const wchar_t* name, const ISerializable& object) {
    Put(Tags(name).open);
    object.WriteFields(*this);
    Put(Tags(name).close);
  }

  template <class T>
  void Number(const wchar_t* name, T value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    wchar_t wide[sizeof digits];
    std::copy(digits, result.ptr, wide);
    const STags tags = Tags(name);
    Put(tags.open, std::wstring_view(wide, static_cast<std::size_t>(result.ptr - digits)), tags.close);
  }

  // Writes or counts the concatenation of `parts`, which are ASCII.
  template <class... Parts>
  void Put(const Parts&... parts) {
    const std::size_t length = (parts.size() + ...);
    if (m_walk == EWalk::Counting) {
      m_length += length;
    } else if (length <= static_cast<std::size_t>(m_end - m_cursor)) {
      ((m_cursor = Copy(parts, m_cursor)), ...);
    } else {
      Overflow(length);
    }
  }

  // Writes a text field where the room may be short for it: near the end of the
  // room, or for a long text.
  [[gnu::noinline]] void TightField(const STags& tags, std::wstring_view text) {
    const std::size_t length = tags.open.size() + EscapedLength(text) + tags.close.size();
    if (length <= static_cast<std::size_t>(m_end - m_cursor)) {
      m_cursor = Copy(tags.close, EscapedInto(text, Copy(tags.open, m_cursor)));
    } else {
      Overflow(length);
    }
  }

  // `length` more characters do not fit at m_cursor: the first walk stops
  // composing and only counts from then on; the second has met more text than
  // the first counted.
  [[gnu::noinline]] void Overflow(std::size_t length) {
    if (m_walk == EWalk::Writing) Miscounted();
    m_walk = EWalk::Counting;
    m_length = static_cast<std::size_t>(m_cursor - m_out) + length;
  }

  // An object that writes other fields in the second walk than in the first.
  [[noreturn]] static void Miscounted() { ThrowUnwritable(L"an object whose fields changed while it was written"); }

  // The tags of the element `name`, valid until the next call. A name is checked
  // and its tags composed the first time it is met in this Write; then it is found
  // by its address, since the names of an object's code are static text. Names
  // come in the order met before: the one that followed the name last found the
  // last time, or that name again, else they are searched for.
  STags Tags(const wchar_t* name) {
    const SName& current = m_names[m_current];
    if (current.nextKey == name) {
      m_current = current.next;
      return Stored(m_names[m_current]);
    }
    if (current.key == name) return Stored(current);
    return FindTags(name);
  }

  [[gnu::noinline]] STags FindTags(const wchar_t* name) {
    for (std::size_t i = 0; i != m_nameCount; ++i) {
      if (m_names[i].key == name) {
        Follow(i);
        return Stored(m_names[i]);
      }
    }
    return AddTags(name);
  }

  // Checks the name met for the first time and composes its tags, kept in m_tags
  // while there is room, else in m_scratch.
  STags AddTags(const wchar_t* name) {
    const std::wstring_view tag(name ? name : L"");
    if (tag.empty() || !IsNameStart(tag.front())) ThrowUnwritable(L"element name '" + CStringW(tag) + L"'");
    for (wchar_t ch : tag) {
      if (!IsNameChar(ch)) ThrowUnwritable(L"element name '" + CStringW(tag) + L"'");
    }
    const std::size_t size = 2 * tag.size() + 5;
    if (m_nameCount == kNames || m_tagsUsed + size > kTagChars) {
      m_scratch.assign(L"<").append(tag).append(L"></").append(tag).append(L">");
      return {std::wstring_view(m_scratch).substr(0, tag.size() + 2),
              std::wstring_view(m_scratch).substr(tag.size() + 2)};
    }
    wchar_t* out = m_tags + m_tagsUsed;
    *out++ = L'<';
    out = std::copy(tag.begin(), tag.end(), out);
    *out++ = L'>';
    *out++ = L'<';
    *out++ = L'/';
    out = std::copy(tag.begin(), tag.end(), out);
    *out++ = L'>';
    SName& entry = m_names[m_nameCount++];
    entry = {name, m_tagsUsed, tag.size(), kNames, NoName()};
    m_tagsUsed += size;
    Follow(m_nameCount - 1);
    return Stored(entry);
  }

  // Makes the name at `index` the current one, and the one that follows the name current before.
  void Follow(std::size_t index) {
    m_names[m_current].next = index;
    m_names[m_current].nextKey = m_names[index].key;
    m_current = index;
  }

  struct SName {
    const wchar_t* key;
    std::size_t offset;      // of "<name></name>" in m_tags
    std::size_t length;      // of the name
    std::size_t next;        // the index of the name met after it the last time, or kNames
    const wchar_t* nextKey;  // the key at `next`
  };

  // A key that no name has: names are never text inside the writer.
  const wchar_t* NoName() const { return reinterpret_cast<const wchar_t*>(&m_names[kNames]); }

  STags Stored(const SName& entry) const {
    const wchar_t* const open = m_tags + entry.offset;
    return {std::wstring_view(open, entry.length + 2), std::wstring_view(open + entry.length + 2, entry.length + 3)};
  }

  static wchar_t* Copy(std::wstring_view text, wchar_t* out) {
    for (const wchar_t ch : text) *out++ = ch;
    return out;
  }

  // Writes `text` at `out` with each character that is not plain as an entity or
  // a character reference; returns past the last character written.
  static wchar_t* EscapedInto(std::wstring_view text, wchar_t* out) {
    if (AllPlain(text)) return Copy(text, out);
    const wchar_t* cursor = text.data();
    const wchar_t* const end = cursor + text.size();
    while (cursor != end) {
      if (IsPlain(*cursor)) {
        *out++ = *cursor++;
        continue;
      }
      out = EscapeInto(text, cursor, out);
    }
    return out;
  }

  // The length of `text` written as EscapedInto writes it.
  static std::size_t EscapedLength(std::wstring_view text) {
    if (AllPlain(text)) return text.size();
    std::size_t length = text.size();
    const wchar_t* cursor = text.data();
    const wchar_t* const end = cursor + text.size();
    while (cursor != end) {
      if (IsPlain(*cursor)) {
        ++cursor;
        continue;
      }
      length += EscapeGrowth(text, cursor);
    }
    return length;
  }

  // Writes the escaped form of the character at `cursor` at `out`, as Escape
  // composes it; returns past it.
  [[gnu::noinline]] static wchar_t* EscapeInto(std::wstring_view text, const wchar_t*& cursor, wchar_t* out) {
    wchar_t reference[kMaxEscapedUnit];
    return Copy(Escape(text, cursor, reference), out);
  }

  // How many characters more the escaped form of the character at `cursor` takes
  // than the units it stands for; moves `cursor` as Escape does.
  [[gnu::noinline]] static std::size_t EscapeGrowth(std::wstring_view text, const wchar_t*& cursor) {
    const wchar_t* const first = cursor;
    wchar_t reference[kMaxEscapedUnit];
    const std::size_t size = Escape(text, cursor, reference).size();
    return size - static_cast<std::size_t>(cursor - first);
  }

  // The entity or character reference of the character at `cursor` in `text`,
  // which is not plain, composed in `reference` where it has no entity; moves
  // `cursor` past the character. Throws for a character XML cannot carry.
  static std::wstring_view Escape(std::wstring_view text, const wchar_t*& cursor,
                                  wchar_t (&reference)[kMaxEscapedUnit]) {
    if (const std::wstring_view entity = Entity(*cursor); !entity.empty()) {
      ++cursor;
      return entity;
    }
    const std::size_t offset = static_cast<std::size_t>(cursor - text.data());
    char32_t cp;
    if (!Cb::DecodeWide(cursor, text.data() + text.size(), cp) || IsUnwritable(cp)) {
      wchar_t hex[8];
      const wchar_t* const digits = HexDigits(cp, hex + 8);
      ThrowUnwritable(L"character U+" +
                      CStringW(std::wstring_view(digits, static_cast<std::size_t>(hex + 8 - digits))) + L" at offset " +
                      CStringW(std::to_wstring(offset)));
    }
    wchar_t* const last = reference + kMaxEscapedUnit - 1;
    *last = L';';
    wchar_t* first = HexDigits(cp, last);
    *--first = L'x';
    *--first = L'#';
    *--first = L'&';
    return std::wstring_view(first, static_cast<std::size_t>(last + 1 - first));
  }

  static constexpr std::size_t kNames = 32;
  static constexpr std::size_t kTagChars = 2048;
  // m_tags and m_out are on the stack of CWriterXml::Write: 24 KiB with 32-bit
  // wchar_t, 12 KiB with 16-bit.
  static constexpr std::size_t kOutChars = 4096;

  enum class EWalk {
    Composing,  // the first walk, while the text fits m_out whole
    Counting,   // the rest of the first walk
    Writing,    // the second walk
  };

  CStream& m_stream;
  EWalk m_walk = EWalk::Composing;
  std::size_t m_length = 0;   // characters counted in the first walk, once it counts
  SName m_names[kNames + 1];  // the names met, in the order met, then an entry that matches no name
  std::size_t m_nameCount = 0;
  std::size_t m_current = kNames;  // the index of the name found last, or of the entry that matches none
  wchar_t m_tags[kTagChars];       // the tags of the names met
  std::size_t m_tagsUsed = 0;
  std::wstring m_scratch;       // the tags of a name that found no room
  wchar_t m_out[kOutChars];     // the text composed by the first walk
  wchar_t* m_cursor = nullptr;  // where the next character goes: in m_out, or in the stream's text
  wchar_t* m_end = nullptr;     // the end of the room at m_cursor
};

}  // namespace

CWriterXml::CWriterXml(CStream& stream) : m_stream(stream) {}

void CWriterXml::Write(const ISerializable& object) {
  CFieldWriterXml(m_stream).Write(object.GetElementName(), object);
}

}  // namespace Persistence
