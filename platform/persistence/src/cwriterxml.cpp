#include "persistence/cwriterxml.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/cbtext.h"
#include "persistence/cxmlexception.h"
#include "persistence/ifieldwriter.h"

namespace Persistence {
namespace {

constexpr char kFunction[] = "CWriterXml::Write";

[[noreturn]] void ThrowUnwritable(CStringW detail) {
  throw CXmlException(__FILE__, __LINE__, kFunction, EXmlError::Unwritable, std::move(detail));
}

// Upper-case hexadecimal digits of `value`.
std::string ToHex(char32_t value) {
  char digits[8];
  const auto result = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(value), 16);
  std::string hex(digits, result.ptr);
  for (char& ch : hex) {
    if (ch >= 'a') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return hex;
}

bool IsNameStart(wchar_t ch) { return (ch >= L'A' && ch <= L'Z') || (ch >= L'a' && ch <= L'z') || ch == L'_'; }

bool IsNameChar(wchar_t ch) {
  return IsNameStart(ch) || (ch >= L'0' && ch <= L'9') || ch == L'.' || ch == L'-';
}

// Collects the XML text of one object; the stream gets it only when it is complete.
class CFieldWriterXml final : public IFieldWriter {
 public:
  void Element(const wchar_t* name, const ISerializable& object) {
    Open(name);
    object.WriteFields(*this);
    Close(name);
  }

  const std::string& GetText() const noexcept { return m_text; }

  void Field(const wchar_t* name, const CStringW& value) override {
    Open(name);
    AppendEscaped(value.View());
    Close(name);
  }
  void Field(const wchar_t* name, std::int32_t value) override { Number(name, value); }
  void Field(const wchar_t* name, std::uint32_t value) override { Number(name, value); }
  void Field(const wchar_t* name, std::int64_t value) override { Number(name, value); }
  void Field(const wchar_t* name, bool value) override {
    Open(name);
    m_text += value ? "true" : "false";
    Close(name);
  }
  void Object(const wchar_t* name, const ISerializable& object) override { Element(name, object); }

 private:
  template <class T>
  void Number(const wchar_t* name, T value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    Open(name);
    m_text.append(digits, result.ptr);
    Close(name);
  }

  void Open(const wchar_t* name) {
    m_text += '<';
    AppendName(name);
    m_text += '>';
  }

  void Close(const wchar_t* name) {
    m_text += "</";
    AppendName(name);
    m_text += '>';
  }

  // Element names come from the objects' code: ASCII letters, digits, '_', '.', '-'.
  void AppendName(const wchar_t* name) {
    const std::wstring_view view(name ? name : L"");
    if (view.empty() || !IsNameStart(view.front())) ThrowUnwritable(L"element name '" + CStringW(view) + L"'");
    for (wchar_t ch : view) {
      if (!IsNameChar(ch)) ThrowUnwritable(L"element name '" + CStringW(view) + L"'");
      m_text += static_cast<char>(ch);
    }
  }

  void AppendEscaped(std::wstring_view text) {
    const wchar_t* cursor = text.data();
    const wchar_t* const end = cursor + text.size();
    while (cursor != end) {
      const std::size_t offset = static_cast<std::size_t>(cursor - text.data());
      char32_t cp;
      if (!Cb::DecodeWide(cursor, end, cp) || IsUnwritable(cp)) {
        ThrowUnwritable(L"character U+" + CStringW(CStringA(ToHex(cp))) + L" at offset " +
                        CStringW(std::to_wstring(offset)));
      }
      AppendCharacter(cp);
    }
  }

  static bool IsUnwritable(char32_t cp) {
    return (cp < 0x20 && cp != 0x09 && cp != 0x0A && cp != 0x0D) || cp == 0xFFFE || cp == 0xFFFF;
  }

  void AppendCharacter(char32_t cp) {
    switch (cp) {
      case U'&': m_text += "&amp;"; return;
      case U'<': m_text += "&lt;"; return;
      case U'>': m_text += "&gt;"; return;
      case U'"': m_text += "&quot;"; return;
      case U'\'': m_text += "&apos;"; return;
      default: break;
    }
    if (cp >= 0x20 && cp < 0x7F) {
      m_text += static_cast<char>(cp);
      return;
    }
    m_text += "&#x";
    m_text += ToHex(cp);
    m_text += ';';
  }

  std::string m_text;
};

}  // namespace

CWriterXml::CWriterXml(CbStreamWriteASCIIStringT<CStringT<wchar_t>>& stream) : m_stream(stream) {}

void CWriterXml::Write(const ISerializable& object) {
  CFieldWriterXml writer;
  writer.Element(object.GetElementName(), object);
  m_stream.Write(std::string_view(writer.GetText()));
}

}  // namespace Persistence
