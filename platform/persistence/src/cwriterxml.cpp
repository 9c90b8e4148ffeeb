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

// Writes the upper-case hexadecimal digits of `value` before `end`; returns where they begin.
wchar_t* HexDigits(char32_t value, wchar_t* end) {
  do {
    *--end = L"0123456789ABCDEF"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  return end;
}

// Walks an object twice: once to check every name and text and count the
// characters of its XML form, then, with the stream reserved at that size, to
// write it. A failure is found in the first walk, before anything is written.
class CFieldWriterXml final : public IFieldWriter {
 public:
  explicit CFieldWriterXml(CStream& stream) : m_stream(stream) {}

  void Write(const wchar_t* name, const ISerializable& object) {
    Element(name, object);
    m_stream.Reserve(m_length);
    m_writing = true;
    Element(name, object);
  }

  void Field(const wchar_t* name, const CStringW& value) override {
    Open(name);
    Escaped(value.View());
    Close(name);
  }
  void Field(const wchar_t* name, std::int32_t value) override { Number(name, value); }
  void Field(const wchar_t* name, std::uint32_t value) override { Number(name, value); }
  void Field(const wchar_t* name, std::int64_t value) override { Number(name, value); }
  void Field(const wchar_t* name, bool value) override {
    Open(name);
    Put(value ? std::wstring_view(L"true") : std::wstring_view(L"false"));
    Close(name);
  }
  void Object(const wchar_t* name, const ISerializable& object) override { Element(name, object); }

 private:
  void Element(const wchar_t* name, const ISerializable& object) {
    Open(name);
    object.WriteFields(*this);
    Close(name);
  }

  template <class T>
  void Number(const wchar_t* name, T value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    Open(name);
    if (m_writing) {
      m_stream.Write(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
    } else {
      m_length += static_cast<std::size_t>(result.ptr - digits);
    }
    Close(name);
  }

  // Writes or counts `text`, which is ASCII.
  void Put(std::wstring_view text) {
    if (m_writing) {
      m_stream.Write(text);
    } else {
      m_length += text.size();
    }
  }

  // Writes or counts the start tag of `name`.
  void Open(const wchar_t* name) { Put(Tags(name).open); }
  // Writes or counts the end tag of `name`.
  void Close(const wchar_t* name) { Put(Tags(name).close); }

  struct STags {
    std::wstring_view open;   // "<name>"
    std::wstring_view close;  // "</name>"
  };

  // The tags of the element `name`, valid until the next call. A name is checked
  // and its tags composed the first time it is met in this Write; then it is found
  // by its address, since the names of an object's code are static text.
  STags Tags(const wchar_t* name) {
    // Names come in the order met before: this one, or the one after it.
    if (m_nextName < m_nameCount && m_names[m_nextName].key == name) return Stored(m_names[m_nextName]);
    if (m_nextName + 1 < m_nameCount && m_names[m_nextName + 1].key == name) return Stored(m_names[++m_nextName]);
    return FindTags(name);
  }

  STags FindTags(const wchar_t* name) {
    for (std::size_t i = 0; i != m_nameCount; ++i) {
      const std::size_t at = m_nextName + i < m_nameCount ? m_nextName + i : m_nextName + i - m_nameCount;
      if (m_names[at].key == name) {
        m_nextName = at;
        return Stored(m_names[at]);
      }
    }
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
    entry = {name, m_tagsUsed, tag.size()};
    m_tagsUsed += size;
    m_nextName = m_nameCount - 1;
    return Stored(entry);
  }

  struct SName {
    const wchar_t* key;
    std::size_t offset;  // of "<name></name>" in m_tags
    std::size_t length;  // of the name
  };

  STags Stored(const SName& entry) const {
    const std::wstring_view both(m_tags + entry.offset, 2 * entry.length + 5);
    return {both.substr(0, entry.length + 2), both.substr(entry.length + 2)};
  }

  // Writes `text` with each character that is not plain as an entity or a
  // character reference; runs of plain characters go to the stream as they are.
  void Escaped(std::wstring_view text) {
    const wchar_t* cursor = text.data();
    const wchar_t* const end = cursor + text.size();
    while (cursor != end) {
      const wchar_t* run = cursor;
      while (cursor != end && IsPlain(*cursor)) ++cursor;
      if (cursor != run) Put(std::wstring_view(run, static_cast<std::size_t>(cursor - run)));
      if (cursor == end) return;
      if (const std::wstring_view entity = Entity(*cursor); !entity.empty()) {
        Put(entity);
        ++cursor;
        continue;
      }
      const std::size_t offset = static_cast<std::size_t>(cursor - text.data());
      char32_t cp;
      if (!Cb::DecodeWide(cursor, end, cp) || IsUnwritable(cp)) {
        wchar_t hex[8];
        const wchar_t* const digits = HexDigits(cp, hex + 8);
        ThrowUnwritable(L"character U+" +
                        CStringW(std::wstring_view(digits, static_cast<std::size_t>(hex + 8 - digits))) +
                        L" at offset " + CStringW(std::to_wstring(offset)));
      }
      wchar_t reference[12];
      wchar_t* const last = reference + 11;
      *last = L';';
      wchar_t* first = HexDigits(cp, last);
      *--first = L'x';
      *--first = L'#';
      *--first = L'&';
      Put(std::wstring_view(first, static_cast<std::size_t>(last + 1 - first)));
    }
  }

  static constexpr std::size_t kNames = 32;
  static constexpr std::size_t kTagChars = 2048;

  CStream& m_stream;
  bool m_writing = false;    // false in the first walk
  std::size_t m_length = 0;  // characters counted in the first walk
  SName m_names[kNames];     // the names met, in the order met
  std::size_t m_nameCount = 0;
  std::size_t m_nextName = 0;  // where the next name is looked up first
  wchar_t m_tags[kTagChars];   // the tags of the names met
  std::size_t m_tagsUsed = 0;
  std::wstring m_scratch;  // the tags of a name that found no room
};

}  // namespace

CWriterXml::CWriterXml(CStream& stream) : m_stream(stream) {}

void CWriterXml::Write(const ISerializable& object) {
  CFieldWriterXml(m_stream).Write(object.GetElementName(), object);
}

}  // namespace Persistence
