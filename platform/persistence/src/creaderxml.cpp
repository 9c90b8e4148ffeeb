#include "persistence/creaderxml.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cwchar>
#include <exception>
#include <list>
#include <memory>
#include <memory_resource>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "base/cbtext.h"
#include "cxmlparserpool.h"
#include "persistence/cxmlexception.h"
#include "persistence/ifieldreader.h"

namespace Persistence {
namespace {

constexpr char kFunction[] = "CReaderXml::Read";
// UTF-8 bytes converted into the parser's buffer and parsed at a time. expat scans a
// token that spans buffers again from its start with each buffer, so a text of n
// buffers costs up to n/2 passes: large buffers keep that small within kMaxXmlTextBytes.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
// Less than a power of two asked of the parser at a time: it keeps up to 1 KiB of
// context and the unparsed end of the last buffer besides, and doubles its buffer
// when they do not fit; this keeps its buffer at kChunkBytes.
constexpr std::size_t kChunkRequest = kChunkBytes - 16 * 1024;
// A text that fits this request in UTF-8 is given to the parser in one buffer, the
// last: after every buffer but the last, expat counts the lines and columns of all it
// parsed once more, about a tenth of its parse. Longer texts go in kChunkBytes
// buffers, so that the parser never holds more than 4 MiB of a text.
constexpr std::size_t kWholeTextRequest = 4 * kChunkBytes - 16 * 1024;
// The most UTF-8 bytes one wchar_t becomes: 3 for a UTF-16 unit, 4 for a UTF-32 one.
constexpr std::size_t kMaxUtf8PerUnit = sizeof(wchar_t) == 2 ? 3 : 4;
// Fields of a class that fit the first allocation of its tables.
constexpr std::size_t kExpectedFields = 16;
// Longest text stored in its object's pack: a longer one is converted when its element
// closes, into a block of its own, so that its UTF-8 is not kept until its object
// closes and replacing it later frees it at once.
constexpr std::size_t kMaxPackedLength = 256;
// Longest text read with a parser the library keeps between reads: the parser keeps its
// buffer, which grows to the text's UTF-8. A longer text's parse outweighs a parser's set-up.
constexpr std::size_t kKeptParserLength = 16 * 1024;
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

CStringW Quote(std::string_view utf8Name) { return Quote(std::wstring_view(Cb::Utf8ToWide(utf8Name))); }

CStringW Number(std::size_t value) { return CStringW(std::to_wstring(value)); }

// `name` in UTF-8, in `arena`: ASCII as it stands, other text converted.
std::pmr::string Utf8Name(const wchar_t* name, std::pmr::memory_resource* arena) {
  const wchar_t* end = name;
  for (; *end; ++end) {
    if (static_cast<std::uint32_t>(*end) >= 0x80) return std::pmr::string(Cb::WideToUtf8(name), arena);
  }
  std::pmr::string utf8(arena);
  utf8.resize(static_cast<std::size_t>(end - name));
  std::transform(name, end, utf8.begin(), [](wchar_t ch) { return static_cast<char>(ch); });
  return utf8;
}

// True when the UTF-8 `utf8` is `wide`'s text.
bool SameName(std::string_view utf8, const wchar_t* wide) {
  std::size_t i = 0;
  for (; wide[i]; ++i) {
    if (static_cast<std::uint32_t>(wide[i]) >= 0x80) return utf8 == Cb::WideToUtf8(wide);
    if (i == utf8.size() || static_cast<unsigned char>(utf8[i]) != static_cast<std::uint32_t>(wide[i])) return false;
  }
  return i == utf8.size();
}

// Length of `text`, counted no further than `limit` (wcsnlen: POSIX, and in the Windows C runtime).
std::size_t BoundedLength(const wchar_t* text, std::size_t limit) { return ::wcsnlen(text, limit); }

// What a field offered to the reader holds.
enum class EKind : unsigned char { Text, Int32, UInt32, Int64, Bool, Object };

// The child elements a class offers in ReadFields, in the order it offers them.
struct SClassFields {
  struct SEntry {
    std::pmr::string name;  // UTF-8, as the parser reports element names
    const wchar_t* wide;    // the name as offered, for details
    EKind kind;
    const SClassFields* child = nullptr;  // the class of the object last read through this entry
  };
  const std::type_info* type;
  std::pmr::vector<SEntry> entries;

  // Index of the entry named `name`, looked up from `hint` on; entries.size() when none is.
  std::size_t Find(const char* name, std::size_t hint) const noexcept {
    if (hint < entries.size() && IsNamed(entries[hint].name, name)) return hint;
    return Search(name, hint);
  }

  std::size_t Search(const char* name, std::size_t hint) const noexcept {
    for (std::size_t i = 0, count = entries.size(); i != count; ++i) {
      const std::size_t at = hint + i < count ? hint + i : hint + i - count;
      if (IsNamed(entries[at].name, name)) return at;
    }
    return entries.size();
  }

  // True when the NUL-terminated `name` equals `known`; reads `name` no further than it differs.
  static bool IsNamed(std::string_view known, const char* name) noexcept {
    for (const char ch : known) {
      if (*name++ != ch) return false;
    }
    return *name == 0;
  }
};

// One read: the parser's handlers, the objects being filled and the field being read.
// No exception crosses the parser: a handler that fails records the exception and
// stops the parser, and Run rethrows it.
//
// When an object's element opens, one ReadFields call captures the addresses of its
// bound fields (BindField) and the kind of every offer (and, the first time its class
// is met in this read, their names as UTF-8); a field's element is then found by name
// in its class's table. The value of a bound field is stored straight through the
// captured address; that of a field offered by Field, through one more ReadFields
// call in which only the n-th offer acts, as opening a list element does.
//
// A number or bool is stored when its element closes. A bound text is checked then
// and, unless it is long, kept as UTF-8 until its object's element closes, when the
// object's texts are stored together in one block (CStringT::AssignPacked); a field
// named again drops the text it kept. When the read fails, the texts of the objects
// still open are stored as they are, so that a field holds what was read whenever
// its element closed.
class CXmlReadSession final : public IFieldReader {
 public:
  explicit CXmlReadSession(ISerializable& root) : m_root(root) {}

  void Run(const wchar_t* text) {
    const std::size_t length = BoundedLength(text, kMaxXmlTextBytes + 1);
    if (length > kMaxXmlTextBytes) Fail(EXmlError::TooLarge, L"text longer than " + Number(kMaxXmlTextBytes));

    m_objects.reserve(kMaxXmlDepth);
    m_targets.reserve(kMaxXmlDepth);
    const CXmlParserLease parser(length <= kKeptParserLength);
    m_parser = parser.Get();
    // Everything the read sets on its parser: a kept parser was reset to its initial state.
    XML_SetUserData(m_parser, this);
    XML_SetElementHandler(m_parser, &CXmlReadSession::OnStart, &CXmlReadSession::OnEnd);
    XML_SetCharacterDataHandler(m_parser, &CXmlReadSession::OnText);
    XML_SetXmlDeclHandler(m_parser, &CXmlReadSession::OnDeclaration);
    XML_SetStartDoctypeDeclHandler(m_parser, &CXmlReadSession::OnDoctype);
    XML_SetEntityDeclHandler(m_parser, &CXmlReadSession::OnEntity);
    XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_NEVER);

    try {
      Feed(text, text + length);
    } catch (...) {
      try {
        StorePendingTexts(0);
      } catch (...) {  // the fields keep what they held; the first failure is the one reported
      }
      throw;
    }
  }

  // IFieldReader
  void Field(const wchar_t* name, CStringW& value) override { Offered(name, &value, EKind::Text, false); }
  void Field(const wchar_t* name, std::int32_t& value) override { Offered(name, &value, EKind::Int32, false); }
  void Field(const wchar_t* name, std::uint32_t& value) override { Offered(name, &value, EKind::UInt32, false); }
  void Field(const wchar_t* name, std::int64_t& value) override { Offered(name, &value, EKind::Int64, false); }
  void Field(const wchar_t* name, bool& value) override { Offered(name, &value, EKind::Bool, false); }
  void BindField(const wchar_t* name, CStringW& value) override { Offered(name, &value, EKind::Text, true); }
  void BindField(const wchar_t* name, std::int32_t& value) override { Offered(name, &value, EKind::Int32, true); }
  void BindField(const wchar_t* name, std::uint32_t& value) override { Offered(name, &value, EKind::UInt32, true); }
  void BindField(const wchar_t* name, std::int64_t& value) override { Offered(name, &value, EKind::Int64, true); }
  void BindField(const wchar_t* name, bool& value) override { Offered(name, &value, EKind::Bool, true); }

 protected:
  bool BeginsObject(const wchar_t* name) override {
    if (m_call == ECall::Capture) {
      Offered(name, nullptr, EKind::Object, true);
      return false;
    }
    if (m_offer++ != m_target || m_call != ECall::OpenObject) return false;
    if (++m_objectCount > kMaxXmlObjects) {
      Fail(EXmlError::TooLarge, L"more than " + Number(kMaxXmlObjects) + L" objects");
    }
    return true;
  }
  void ReadObject(ISerializable& object) override { m_opened = &object; }

 private:
  struct SOpenObject {
    ISerializable* object;
    const SClassFields* fields;
    std::size_t index;    // of the object's entry in its parent's fields
    std::size_t pending;  // its first text in m_pending
  };
  // Where the UTF-8 of a pending text lies in m_text.
  struct SPendingText {
    std::size_t begin;
    std::size_t bytes;
  };
  static constexpr std::size_t kNone = ~std::size_t{0};
  struct STarget {
    void* field;  // null for a field offered by Field: its value is stored through StoreByOffer
    EKind kind;
    std::size_t pending = kNone;  // the field's text in m_pending, while one is kept
  };
  // What the ReadFields call under way is for.
  enum class ECall : unsigned char {
    Capture,     // recording every offer in m_capture
    OpenObject,  // the m_target-th offer opens a list element
    StoreField,  // the m_target-th offer, a Field, takes the value of the field element that closed
  };

  void Offered(const wchar_t* name, void* field, EKind kind, bool bound) {
    switch (m_call) {
      case ECall::Capture:
        m_capture->push_back({bound ? field : nullptr, kind});
        if (m_learning) {
          m_learning->entries.push_back({Utf8Name(name ? name : L"", &m_arena), name, kind});
        }
        return;
      case ECall::OpenObject: ++m_offer; return;
      case ECall::StoreField:
        if (m_offer++ == m_target && !bound && kind == m_field->kind && !m_stored) {
          m_stored = true;
          StoreNow(field, kind);
        }
        return;
    }
  }

  // Opens `object` as the innermost object: captures its fields and finds its class's
  // table, learning it on the class's first use in this read. `last` caches the class
  // last read through the same entry.
  void OpenObject(ISerializable& object, const SClassFields*& last, std::size_t index) {
    const std::type_info& type = typeid(object);
    SClassFields* fields = nullptr;
    if (last && *last->type == type) {
      fields = const_cast<SClassFields*>(last);
    } else {
      for (SClassFields& known : m_classes) {
        if (*known.type == type) fields = &known;
      }
    }
    if (!fields) {
      fields = &m_classes.emplace_back(SClassFields{&type, std::pmr::vector<SClassFields::SEntry>(&m_arena)});
      fields->entries.reserve(kExpectedFields);
      m_learning = fields;
    }
    last = fields;
    const std::size_t level = m_objects.size();
    if (m_targets.size() == level) m_targets.emplace_back().reserve(kExpectedFields);
    std::pmr::vector<STarget>& targets = m_targets[level];
    targets.clear();
    m_capture = &targets;
    Call(ECall::Capture, object);
    m_learning = nullptr;
    if (targets.size() != fields->entries.size()) FailFieldsDiffer(object);
    m_objects.push_back({&object, fields, index, m_pending.size()});
  }

  // Calls object.ReadFields for `call`; m_call is OpenObject again afterwards.
  void Call(ECall call, ISerializable& object) {
    m_call = call;
    try {
      object.ReadFields(*this);
    } catch (...) {
      m_call = ECall::OpenObject;
      m_learning = nullptr;
      throw;
    }
    m_call = ECall::OpenObject;
  }

  [[noreturn]] static void FailFieldsDiffer(const ISerializable& object) {
    Fail(EXmlError::Unexpected,
         L"fields of " + Quote(std::wstring_view(object.GetElementName())) + L" differ from its class's");
  }

  // The UTF-8 text of the open field.
  std::string_view FieldText() const noexcept { return std::string_view(m_text).substr(m_fieldBegin); }

  // Stores the value of the field element that just closed; true when its text is
  // kept pending, in m_text.
  bool StoreField(STarget& target) {
    if (!target.field) {
      StoreByOffer();
      return false;
    }
    if (target.kind == EKind::Text) return Pending(target);
    StoreNow(target.field, target.kind);
    return false;
  }

  // Stores the value of the field element that just closed in `field`, of `kind`.
  void StoreNow(void* field, EKind kind) {
    switch (kind) {
      case EKind::Text: return StoreText(*static_cast<CStringW*>(field));
      case EKind::Int32: return Integer(*static_cast<std::int32_t*>(field));
      case EKind::UInt32: return Integer(*static_cast<std::uint32_t*>(field));
      case EKind::Int64: return Integer(*static_cast<std::int64_t*>(field));
      case EKind::Bool: return Boolean(*static_cast<bool*>(field));
      case EKind::Object: return;
    }
  }

  // Hands the value of the field element that just closed to the Field call that
  // offered it, in one more ReadFields call of its object.
  void StoreByOffer() {
    ISerializable& object = *m_objects.back().object;
    m_offer = 0;
    m_target = m_fieldIndex;
    m_stored = false;
    Call(ECall::StoreField, object);
    if (!m_stored) FailFieldsDiffer(object);
  }

  // The length in wchar_t of the open field's text, which must be UTF-8.
  std::size_t MeasureFieldText(std::string_view utf8) const {
    std::size_t length = 0;
    if (!Cb::MeasureUtf8AsWide(utf8, length)) {
      Fail(EXmlError::Malformed, L"text of " + Quote(m_entry->wide) + L" is not UTF-8");
    }
    return length;
  }

  void StoreText(CStringW& field) {
    const std::string_view utf8 = FieldText();
    MeasureFieldText(utf8);
    Cb::TryUtf8ToWide(utf8, field);
  }

  // Keeps the bound field's text for its object's pack, in place of one it kept
  // before; the empty text and one ASCII character need no block, and a long text
  // takes one of its own: they are stored now. True when the text is kept.
  bool Pending(STarget& target) {
    const std::string_view utf8 = FieldText();
    const std::size_t length = MeasureFieldText(utf8);
    if (target.pending != kNone) {
      m_pending[target.pending].target = nullptr;
      ++m_dropped;
      target.pending = kNone;
    }
    CStringW& field = *static_cast<CStringW*>(target.field);
    if (utf8.size() <= 1 || length > kMaxPackedLength) {
      Cb::TryUtf8ToWide(utf8, field);
      return false;
    }
    target.pending = m_pending.size();
    m_pending.push_back({&field, length});
    m_pendingText.push_back({m_fieldBegin, utf8.size()});
    return true;
  }

  // Stores the pending texts from the `first` on, in one block, and drops them.
  void StorePendingTexts(std::size_t first) {
    if (first == m_pending.size()) return;
    const std::size_t textBegin = m_pendingText[first].begin;
    if (m_dropped) RemoveDropped(first);
    const std::size_t count = m_pending.size() - first;
    // A text of as many units as bytes is ASCII: it is widened without a scan.
    const auto fill = [this, first](std::size_t i, wchar_t* chars) {
      const SPendingText& text = m_pendingText[first + i];
      const std::string_view utf8(m_text.data() + text.begin, text.bytes);
      if (m_pending[first + i].length == text.bytes) {
        Cb::WidenAscii(utf8, chars);
      } else {
        Cb::WriteUtf8AsWide(utf8, chars);
      }
    };
    CStringW::AssignPacked(m_pending.data() + first, count, fill);
    m_text.resize(textBegin);
    m_pending.resize(first);
    m_pendingText.resize(first);
  }

  // Removes the pending texts from the `first` on that a later element of their field replaced.
  void RemoveDropped(std::size_t first) {
    std::size_t kept = first;
    for (std::size_t i = first; i != m_pending.size(); ++i) {
      if (!m_pending[i].target) {
        --m_dropped;
        continue;
      }
      m_pending[kept] = m_pending[i];
      m_pendingText[kept++] = m_pendingText[i];
    }
    m_pending.resize(kept);
    m_pendingText.resize(kept);
  }

  void Boolean(bool& value) {
    const std::string_view text = FieldText();
    if (text == "true" || text == "1") {
      value = true;
    } else if (text == "false" || text == "0") {
      value = false;
    } else {
      FailValue(L"a bool");
    }
  }

  template <class T>
  void Integer(T& value) {
    T parsed{};
    const std::string_view text = FieldText();
    const char* const first = text.data();
    const char* const last = first + text.size();
    const auto result = std::from_chars(first, last, parsed);
    if (result.ec != std::errc() || result.ptr != last) {
      FailValue(std::is_signed_v<T> ? L"a signed integer in range" : L"an unsigned integer in range");
    }
    value = parsed;
  }

  // Converts [cursor, end) to UTF-8 straight into the parser's buffer and parses it,
  // a buffer at a time; a surrogate pair is never split.
  void Feed(const wchar_t* cursor, const wchar_t* const end) {
    const wchar_t* const begin = cursor;
    std::size_t bytes = 0;
    for (;;) {
      // Room for the rest if it is about ASCII; more UTF-8 takes another round.
      const std::size_t rest = static_cast<std::size_t>(end - cursor) + kMaxUtf8PerUnit * 16;
      const bool whole = bytes == 0 && rest <= kWholeTextRequest;
      const std::size_t room = whole ? rest : std::min(kChunkRequest, rest);
      char* const buffer = static_cast<char*>(XML_GetBuffer(m_parser, static_cast<int>(room)));
      if (!buffer) throw std::bad_alloc();
      char* filled = buffer;
      const bool converted = Cb::EncodeUtf8(cursor, end, filled, buffer + room);
      const auto count = static_cast<std::size_t>(filled - buffer);
      if (!converted) {
        ParseBufferOrFail(
            count, EXmlError::Malformed,
            L"lone surrogate or value outside Unicode at offset " + Number(static_cast<std::size_t>(cursor - begin)));
      }
      bytes += count;
      if (bytes > kMaxXmlTextBytes) {
        ParseBufferOrFail(0, EXmlError::TooLarge, L"text longer than " + Number(kMaxXmlTextBytes));
      }
      const bool last = cursor == end;
      ParseBuffer(count, last);
      if (last) return;
    }
  }

  [[noreturn]] void FailValue(const wchar_t* expected) {
    Fail(EXmlError::BadValue, L"text of " + Quote(m_entry->wide) + L" is not " + expected);
  }

  // Parses the first `count` bytes of the parser's buffer.
  void ParseBuffer(std::size_t count, bool last) {
    if (XML_ParseBuffer(m_parser, static_cast<int>(count), last ? XML_TRUE : XML_FALSE) == XML_STATUS_OK) return;
    if (m_error) std::rethrow_exception(m_error);
    Fail(EXmlError::Malformed, Position() + CStringW(XML_ErrorString(XML_GetErrorCode(m_parser))));
  }

  // "line L, column C: " of where the parser is, the start of a syntax error's detail.
  CStringW Position() const {
    return L"line " + Number(XML_GetCurrentLineNumber(m_parser)) + L", column " +
           Number(XML_GetCurrentColumnNumber(m_parser)) + L": ";
  }

  // Ends the text with the first `count` bytes of the parser's buffer, so that the
  // parser reads all it has, then fails with `error`, unless a handler failed first.
  [[noreturn]] void ParseBufferOrFail(std::size_t count, EXmlError error, CStringW detail) {
    XML_ParseBuffer(m_parser, static_cast<int>(count), XML_TRUE);
    if (m_error) std::rethrow_exception(m_error);
    Fail(error, std::move(detail));
  }

  void Start(const XML_Char* name, const XML_Char** attributes) {
    if (++m_depth > kMaxXmlDepth) Fail(EXmlError::TooLarge, L"nesting deeper than " + Number(kMaxXmlDepth));
    const auto element = [name] { return std::string_view(name); };
    if (attributes[0]) Fail(EXmlError::Unexpected, L"attribute on " + Quote(element()));
    if (m_objects.empty()) {
      if (!SameName(element(), m_root.GetElementName())) {
        Fail(EXmlError::Unexpected,
             L"root element " + Quote(element()) + L", expected " + Quote(std::wstring_view(m_root.GetElementName())));
      }
      OpenObject(m_root, m_rootClass, 0);
      return;
    }
    if (m_inField) Fail(EXmlError::Unexpected, L"element " + Quote(element()) + L" inside a field");
    const SOpenObject& parent = m_objects.back();
    const std::size_t index = parent.fields->Find(name, m_next);
    if (index == parent.fields->entries.size()) {
      Fail(EXmlError::Unexpected, L"unknown element " + Quote(element()) + L" in " +
                                      Quote(std::wstring_view(parent.object->GetElementName())));
    }
    SClassFields::SEntry& entry = const_cast<SClassFields::SEntry&>(parent.fields->entries[index]);
    m_entry = &entry;
    m_next = index + 1;
    if (entry.kind == EKind::Object) {
      m_opened = nullptr;
      m_offer = 0;
      m_target = index;
      parent.object->ReadFields(*this);
      if (!m_opened) Fail(EXmlError::Unexpected, L"unknown element " + Quote(element()));
      OpenObject(*m_opened, entry.child, index);
      m_next = 0;
    } else {
      m_inField = true;
      m_field = &m_targets[m_objects.size() - 1][index];
      m_fieldIndex = index;
      m_fieldBegin = m_text.size();
    }
  }

  void End() {
    --m_depth;
    if (m_inField) {
      m_inField = false;  // m_entry is still the field's: no element opens inside a field
      if (!StoreField(*m_field)) m_text.resize(m_fieldBegin);
    } else {
      StorePendingTexts(m_objects.back().pending);
      m_next = m_objects.back().index;  // a list's next element is likely another of the same
      m_objects.pop_back();
    }
  }

  void Text(std::string_view text) {
    if (m_inField) {
      m_text += text;
    } else if (text.find_first_not_of(" \t\r\n") != std::string_view::npos) {
      Fail(EXmlError::Unexpected,
           L"text outside a field in " + Quote(std::wstring_view(m_objects.back().object->GetElementName())));
    }
  }

  // XML 1.0 knows one version, "1." followed by digits.
  void Declaration(const XML_Char* version) {
    const std::string_view text = version ? version : "";
    if (text.size() > 2 && text.substr(0, 2) == "1." &&
        text.find_first_not_of("0123456789", 2) == std::string_view::npos) {
      return;
    }
    Fail(EXmlError::Malformed, Position() + L"XML declaration names version \"" +
                                   CStringW(Cb::Utf8ToWide(text.substr(0, kQuotedLength))) +
                                   (text.size() > kQuotedLength ? L"...\"" : L"\"") + L", not 1. followed by digits");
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

  // What Start does for a field element named where the next one is expected, when
  // nothing fails; false, with nothing changed, for every other element.
  bool StartExpectedField(const XML_Char* name, const XML_Char** attributes) noexcept {
    if (m_error || m_inField || m_objects.empty() || attributes[0] || m_depth >= kMaxXmlDepth) return false;
    const SClassFields& fields = *m_objects.back().fields;
    const std::size_t index = m_next;
    if (index >= fields.entries.size()) return false;
    const SClassFields::SEntry& entry = fields.entries[index];
    if (entry.kind == EKind::Object || !SClassFields::IsNamed(entry.name, name)) return false;
    ++m_depth;
    m_entry = &entry;
    m_next = index + 1;
    m_inField = true;
    m_field = &m_targets[m_objects.size() - 1][index];
    m_fieldIndex = index;
    m_fieldBegin = m_text.size();
    return true;
  }

  // What End does for a bound text field whose text is kept for its object's pack,
  // when that needs no allocation; false, with nothing changed, for every other end.
  bool EndPendingText() noexcept {
    if (m_error || !m_inField) return false;
    STarget& target = *m_field;
    if (!target.field || target.kind != EKind::Text || target.pending != kNone) return false;
    const std::string_view utf8 = FieldText();
    std::size_t length = 0;
    if (utf8.size() <= 1 || !Cb::MeasureUtf8AsWide(utf8, length) || length > kMaxPackedLength) return false;
    if (m_pending.size() == m_pending.capacity() || m_pendingText.size() == m_pendingText.capacity()) return false;
    --m_depth;
    m_inField = false;
    target.pending = m_pending.size();
    m_pending.push_back({static_cast<CStringW*>(target.field), length});
    m_pendingText.push_back({m_fieldBegin, utf8.size()});
    return true;
  }

  static void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** attributes) {
    if (static_cast<CXmlReadSession*>(user)->StartExpectedField(name, attributes)) return;
    Guard(user, [&](CXmlReadSession& session) { session.Start(name, attributes); });
  }
  static void XMLCALL OnEnd(void* user, const XML_Char*) {
    if (static_cast<CXmlReadSession*>(user)->EndPendingText()) return;
    Guard(user, [](CXmlReadSession& session) { session.End(); });
  }
  static void XMLCALL OnText(void* user, const XML_Char* text, int length) {
    Guard(user,
          [&](CXmlReadSession& session) { session.Text(std::string_view(text, static_cast<std::size_t>(length))); });
  }
  static void XMLCALL OnDeclaration(void* user, const XML_Char* version, const XML_Char*, int) {
    Guard(user, [&](CXmlReadSession& session) { session.Declaration(version); });
  }
  static void XMLCALL OnDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    Guard(user, [](CXmlReadSession&) { Fail(EXmlError::Forbidden, L"document type declaration"); });
  }
  static void XMLCALL OnEntity(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                               const XML_Char*, const XML_Char*) {
    Guard(user, [](CXmlReadSession&) { Fail(EXmlError::Forbidden, L"entity declaration"); });
  }

  // The tables of one read come from a buffer inside the session, then from the heap.
  std::byte m_arenaBuffer[8192];
  std::pmr::monotonic_buffer_resource m_arena{m_arenaBuffer, sizeof m_arenaBuffer};

  ISerializable& m_root;
  XML_Parser m_parser = nullptr;
  std::exception_ptr m_error;
  std::pmr::list<SClassFields> m_classes{&m_arena};  // by address: the open objects point into it
  const SClassFields* m_rootClass = nullptr;
  SClassFields* m_learning = nullptr;              // the table the capture now fills
  std::pmr::vector<STarget>* m_capture = nullptr;  // the targets the capture now fills
  ECall m_call = ECall::OpenObject;
  std::pmr::vector<SOpenObject> m_objects{&m_arena};                // the open object elements, the root first
  std::pmr::vector<std::pmr::vector<STarget>> m_targets{&m_arena};  // each open object's fields, by level
  std::size_t m_objectCount = 0;
  int m_depth = 0;
  const SClassFields::SEntry* m_entry = nullptr;  // the element last opened or closed
  std::size_t m_next = 0;                         // where the next sibling is looked up first
  std::size_t m_offer = 0;                        // offers counted in an OpenObject or StoreField call
  std::size_t m_target = 0;                       // the offer that acts in it
  ISerializable* m_opened = nullptr;
  bool m_stored = false;  // the field's value was stored in the StoreField call
  bool m_inField = false;
  STarget* m_field = nullptr;    // the open field's target
  std::size_t m_fieldIndex = 0;  // and its entry in its object's fields
  // UTF-8 texts of the pending fields and, from m_fieldBegin, of the open field.
  std::string m_text;
  std::size_t m_fieldBegin = 0;
  std::pmr::vector<CStringW::SPackedText> m_pending{&m_arena};  // texts read, by field
  std::pmr::vector<SPendingText> m_pendingText{&m_arena};       // where their UTF-8 is, by field
  std::size_t m_dropped = 0;  // pending texts replaced by a later element, their target null
};

}  // namespace

CReaderXml::CReaderXml(const wchar_t* xmlText) : m_text(xmlText ? xmlText : L"") {}

void CReaderXml::Read(ISerializable& object) const {
  CXmlReadSession session(object);
  session.Run(m_text);
}

}  // namespace Persistence
