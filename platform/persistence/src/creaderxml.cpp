#include "persistence/creaderxml.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "base/cbtext.h"
#include "persistence/cxmlexception.h"
#include "persistence/ifieldreader.h"

namespace Persistence {
namespace {

constexpr char kFunction[] = "CReaderXml::Read";
// Wide characters converted and handed to the parser at a time. expat scans a token
// that spans chunks again from its start with each chunk, so a text of n chunks costs
// up to n/2 passes: large chunks keep that small within kMaxXmlTextBytes.
constexpr std::size_t kChunkLength = std::size_t{1} << 20;
// Longest element name quoted in a detail.
constexpr std::size_t kQuotedLength = 64;

[[noreturn]] void Fail(EXmlError error, CStringW detail) {
  throw CXmlException(__FILE__, __LINE__, kFunction, error, std::move(detail));
}

CStringW Quote(std::wstring_view name) {
  CStringW quoted(L"<");
  quoted += CStringW(name.substr(0, kQuotedLength));
  if (name.size() > kQuotedLength) quoted += L"...";
  quoted += L">";
  return quoted;
}

CStringW Number(std::size_t value) { return CStringW(std::to_wstring(value)); }

bool IsHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// Length of `text`, counted no further than `limit`.
std::size_t BoundedLength(const wchar_t* text, std::size_t limit) {
  std::size_t length = 0;
  while (length < limit && text[length] != 0) ++length;
  return length;
}

// Length of the convertible beginning of `text`.
std::size_t ConvertibleLength(std::wstring_view text) {
  const wchar_t* cursor = text.data();
  const wchar_t* const end = cursor + text.size();
  for (const wchar_t* start = cursor; cursor != end; start = cursor) {
    char32_t cp;
    if (!Cb::DecodeWide(cursor, end, cp)) return static_cast<std::size_t>(start - text.data());
  }
  return text.size();
}

struct SParserDeleter {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using CParserPtr = std::unique_ptr<std::remove_pointer_t<XML_Parser>, SParserDeleter>;

// One read: the parser's handlers, the objects being filled and the field being read.
// No exception crosses the parser: a handler that fails records the exception and
// stops the parser, and Run rethrows it.
class CXmlReadSession final : public IFieldReader {
 public:
  explicit CXmlReadSession(ISerializable& root) : m_root(root) {}

  void Run(const wchar_t* text) {
    const std::size_t length = BoundedLength(text, kMaxXmlTextBytes + 1);
    if (length > kMaxXmlTextBytes) Fail(EXmlError::TooLarge, L"text longer than " + Number(kMaxXmlTextBytes));

    CParserPtr parser(XML_ParserCreate("UTF-8"));
    if (!parser) throw std::bad_alloc();
    m_parser = parser.get();
    XML_SetUserData(m_parser, this);
    XML_SetElementHandler(m_parser, &CXmlReadSession::OnStart, &CXmlReadSession::OnEnd);
    XML_SetCharacterDataHandler(m_parser, &CXmlReadSession::OnText);
    XML_SetStartDoctypeDeclHandler(m_parser, &CXmlReadSession::OnDoctype);
    XML_SetEntityDeclHandler(m_parser, &CXmlReadSession::OnEntity);
    XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_NEVER);

    Feed(std::wstring_view(text, length));
    Parse({}, true);
  }

  // IFieldReader
  void Field(const wchar_t* name, CStringW& value) override {
    if (Takes(name) && !Cb::TryUtf8ToWide(m_text, value.Str())) {
      Fail(EXmlError::Malformed, L"text of " + Quote(m_element) + L" is not UTF-8");
    }
  }
  void Field(const wchar_t* name, std::int32_t& value) override { Integer(name, value); }
  void Field(const wchar_t* name, std::uint32_t& value) override { Integer(name, value); }
  void Field(const wchar_t* name, std::int64_t& value) override { Integer(name, value); }
  void Field(const wchar_t* name, bool& value) override {
    if (!Takes(name)) return;
    if (m_text == "true" || m_text == "1") {
      value = true;
    } else if (m_text == "false" || m_text == "0") {
      value = false;
    } else {
      FailValue(L"a bool");
    }
  }

 protected:
  bool BeginsObject(const wchar_t* name) override {
    if (m_phase != EPhase::Open || m_element != name) return false;
    if (++m_objectCount > kMaxXmlObjects) {
      Fail(EXmlError::TooLarge, L"more than " + Number(kMaxXmlObjects) + L" objects");
    }
    return true;
  }
  void ReadObject(ISerializable& object) override { m_opened = &object; }

 private:
  enum class EPhase { Open, Close };

  // True when `name` is the field element that just closed; notes a match on an opening one.
  bool Takes(const wchar_t* name) {
    if (m_element != name) return false;
    m_matched = true;
    return m_phase == EPhase::Close;
  }

  template <class T>
  void Integer(const wchar_t* name, T& value) {
    if (!Takes(name)) return;
    T parsed{};
    const char* const first = m_text.data();
    const char* const last = first + m_text.size();
    const auto result = std::from_chars(first, last, parsed);
    if (result.ec != std::errc() || result.ptr != last) {
      FailValue(std::is_signed_v<T> ? L"a signed integer in range" : L"an unsigned integer in range");
    }
    value = parsed;
  }

  // Hands `text` to the parser as UTF-8, a chunk at a time; a surrogate pair stays in one chunk.
  void Feed(std::wstring_view text) {
    std::size_t bytes = 0;
    std::string chunk;
    for (std::size_t offset = 0; offset != text.size();) {
      std::size_t count = std::min(kChunkLength, text.size() - offset);
      if (offset + count != text.size() && IsHighSurrogate(text[offset + count - 1])) --count;
      const std::wstring_view piece = text.substr(offset, count);
      if (!Cb::TryWideToUtf8(piece, chunk)) {
        const std::size_t good = ConvertibleLength(piece);
        Cb::TryWideToUtf8(piece.substr(0, good), chunk);
        FailAfter(chunk, EXmlError::Malformed,
                  L"lone surrogate or value outside Unicode at offset " + Number(offset + good));
      }
      bytes += chunk.size();
      if (bytes > kMaxXmlTextBytes) {
        FailAfter({}, EXmlError::TooLarge, L"text longer than " + Number(kMaxXmlTextBytes));
      }
      Parse(chunk, false);
      offset += count;
    }
  }

  [[noreturn]] void FailValue(const wchar_t* expected) {
    Fail(EXmlError::BadValue, L"text of " + Quote(m_element) + L" is not " + expected);
  }

  void Parse(std::string_view bytes, bool last) {
    if (XML_Parse(m_parser, bytes.data(), static_cast<int>(bytes.size()), last ? XML_TRUE : XML_FALSE) ==
        XML_STATUS_OK) {
      return;
    }
    if (m_error) std::rethrow_exception(m_error);
    Fail(EXmlError::Malformed, L"line " + Number(XML_GetCurrentLineNumber(m_parser)) + L", column " +
                                   Number(XML_GetCurrentColumnNumber(m_parser)) + L": " +
                                   CStringW(XML_ErrorString(XML_GetErrorCode(m_parser))));
  }

  // Ends the text with `bytes`, so that the parser reads all it has buffered, then
  // fails with `error`, unless a handler failed first.
  [[noreturn]] void FailAfter(std::string_view bytes, EXmlError error, CStringW detail) {
    XML_Parse(m_parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE);
    if (m_error) std::rethrow_exception(m_error);
    Fail(error, std::move(detail));
  }

  void Start(const XML_Char* name, const XML_Char** attributes) {
    if (++m_depth > kMaxXmlDepth) Fail(EXmlError::TooLarge, L"nesting deeper than " + Number(kMaxXmlDepth));
    m_element = Cb::Utf8ToWide(name);
    if (attributes[0]) Fail(EXmlError::Unexpected, L"attribute on " + Quote(m_element));
    if (m_objects.empty()) {
      if (m_element != m_root.GetElementName()) {
        Fail(EXmlError::Unexpected,
             L"root element " + Quote(m_element) + L", expected " + Quote(m_root.GetElementName()));
      }
      m_objects.push_back(&m_root);
      return;
    }
    if (m_inField) Fail(EXmlError::Unexpected, L"element " + Quote(m_element) + L" inside a field");
    m_phase = EPhase::Open;
    m_matched = false;
    m_opened = nullptr;
    m_objects.back()->ReadFields(*this);
    if (m_opened) {
      m_objects.push_back(m_opened);
    } else if (m_matched) {
      m_inField = true;
      m_text.clear();
    } else {
      Fail(EXmlError::Unexpected, L"unknown element " + Quote(m_element) + L" in " +
                                      Quote(m_objects.back()->GetElementName()));
    }
  }

  void End() {
    --m_depth;
    if (m_inField) {
      m_inField = false;
      m_phase = EPhase::Close;
      m_objects.back()->ReadFields(*this);
    } else {
      m_objects.pop_back();
    }
  }

  void Text(std::string_view text) {
    if (m_inField) {
      m_text += text;
    } else if (text.find_first_not_of(" \t\r\n") != std::string_view::npos) {
      Fail(EXmlError::Unexpected, L"text outside a field in " + Quote(m_objects.back()->GetElementName()));
    }
  }

  template <class F>
  static void Guard(void* user, F&& handle) {
    auto* session = static_cast<CXmlReadSession*>(user);
    if (session->m_error) return;  // the parser may call on after it was stopped
    try {
      handle(*session);
    } catch (...) {
      session->m_error = std::current_exception();
      XML_StopParser(session->m_parser, XML_FALSE);
    }
  }

  static void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** attributes) {
    Guard(user, [&](CXmlReadSession& session) { session.Start(name, attributes); });
  }
  static void XMLCALL OnEnd(void* user, const XML_Char*) {
    Guard(user, [](CXmlReadSession& session) { session.End(); });
  }
  static void XMLCALL OnText(void* user, const XML_Char* text, int length) {
    Guard(user, [&](CXmlReadSession& session) {
      session.Text(std::string_view(text, static_cast<std::size_t>(length)));
    });
  }
  static void XMLCALL OnDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    Guard(user, [](CXmlReadSession&) { Fail(EXmlError::Forbidden, L"document type declaration"); });
  }
  static void XMLCALL OnEntity(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                               const XML_Char*, const XML_Char*, const XML_Char*) {
    Guard(user, [](CXmlReadSession&) { Fail(EXmlError::Forbidden, L"entity declaration"); });
  }

  ISerializable& m_root;
  XML_Parser m_parser = nullptr;
  std::exception_ptr m_error;
  std::vector<ISerializable*> m_objects;  // the open object elements, the root first
  std::size_t m_objectCount = 0;
  int m_depth = 0;
  std::wstring m_element;  // name of the element last opened
  EPhase m_phase = EPhase::Open;
  bool m_matched = false;
  ISerializable* m_opened = nullptr;
  bool m_inField = false;
  std::string m_text;  // UTF-8 text of the open field
};

}  // namespace

CReaderXml::CReaderXml(const wchar_t* xmlText) : m_text(xmlText ? xmlText : L"") {}

void CReaderXml::Read(ISerializable& object) const {
  CXmlReadSession session(object);
  session.Run(m_text);
}

}  // namespace Persistence
