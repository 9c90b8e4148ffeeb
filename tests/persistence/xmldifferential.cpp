/*
 * Reads one XML text with the program's reader and with libxml2, whose handlers here apply the
 * same rules, and compares verdicts and values. FormOf takes the element names, kinds and nested
 * records from an example object, because the libxml2 side has no object to fill and works from
 * that form alone. Compare then gives a known difference the name of its rule, judged from the
 * text or by reading again with another libxml2 option; a difference without a rule remains
 * unexplained. CReplyMutator supplies texts to compare by making a few random edits to a reply.
 */
#include "xmldifferential.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <list>
#include <regex>

namespace xmltest {
namespace {

EVerdict VerdictOf(Persistence::EXmlError error) {
  // There is no default case, so a compiler can warn when an error is added. BadValue and
  // Unwritable share the return after the switch.
  switch (error) {
    case Persistence::EXmlError::Malformed: return EVerdict::Malformed;
    case Persistence::EXmlError::Forbidden: return EVerdict::Forbidden;
    case Persistence::EXmlError::TooLarge: return EVerdict::TooLarge;
    case Persistence::EXmlError::Unexpected: return EVerdict::Unexpected;
    case Persistence::EXmlError::BadValue:
    case Persistence::EXmlError::Unwritable: break;
  }
  return EVerdict::BadValue;
}

// Builds the form from recorded values, going down into each object. Only the first field of a
// name counts, so a list's first record describes all its records, and a list that is empty in the
// example leaves no field at all: its element would then be unknown to the libxml2 side.
void FormFrom(const std::vector<SRecordedField>& fields, SClassForm& form) {
  for (const SRecordedField& field : fields) {
    bool known = false;
    for (const SClassForm::SField& seen : form.fields) known = known || seen.name == field.name;
    if (known) continue;  // a list's later records
    const SClassForm* object = nullptr;
    if (field.kind == EFieldKind::Object) {
      // The field added below keeps the address of this record, so form.records must not
      // reallocate once a field points into it.
      SClassForm& record = form.records.emplace_back();
      record.element = field.name;
      FormFrom(field.fields, record);
      object = &record;
    }
    form.fields.push_back({field.name, field.kind, object});
  }
}

// Decimal digits with an optional minus (signed) within [low, high], as docs/xml-form.md gives them.
bool ParseInteger(const std::string& text, bool isSigned, long long low, unsigned long long high, std::string& value) {
  std::size_t at = 0;
  const bool negative = isSigned && !text.empty() && text[0] == '-';
  if (negative) ++at;
  // Refuses the empty text and a lone minus. A plus sign, or a minus on an unsigned field, fails
  // below as a non-digit.
  if (at == text.size()) return false;
  unsigned long long magnitude = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    if (magnitude > high) continue;  // out of range already; read on for a non-digit
    magnitude = magnitude * 10 + static_cast<unsigned>(text[at] - '0');
  }
  if (negative) {
    // Gets the magnitude of `low` without negating it, which would overflow for INT64_MIN: low + 1
    // negates to 9223372036854775807, and the last 1 is added as unsigned.
    if (magnitude > static_cast<unsigned long long>(-(low + 1)) + 1) return false;
    // The value is written back in one plain form, so "-0" becomes "0" and "007" becomes "7" and
    // can be compared as strings. After a refusal `value` keeps what it held.
    value = magnitude == 0 ? "0" : "-" + std::to_string(magnitude);
  } else {
    if (magnitude > high) return false;
    value = std::to_string(magnitude);
  }
  return true;
}

// One object's values as libxml2's reading fills them.
struct SObjectValues {
  explicit SObjectValues(const SClassForm& classForm) : form(&classForm), values(classForm.fields.size()) {
    for (std::size_t i = 0; i != form->fields.size(); ++i) {
      // An element missing from the text leaves its field at these defaults: empty text, "false"
      // or "0".
      switch (form->fields[i].kind) {
        case EFieldKind::Text:
        case EFieldKind::Object: break;
        case EFieldKind::Bool: values[i] = "false"; break;
        default: values[i] = "0"; break;
      }
    }
    records.resize(form->fields.size());
  }

  // Lists the values in the form's order, not the text's, so two swapped elements give the same
  // result. An object field gives one entry for each record read and none if there were none, the
  // shape FormFrom meets in recorded fields.
  std::vector<SRecordedField> Fields() const {
    std::vector<SRecordedField> fields;
    for (std::size_t i = 0; i != form->fields.size(); ++i) {
      const SClassForm::SField& field = form->fields[i];
      if (field.kind != EFieldKind::Object) {
        fields.push_back({field.name, field.kind, values[i], {}});
        continue;
      }
      for (const SObjectValues& record : records[i]) fields.push_back({field.name, field.kind, {}, record.Fields()});
    }
    return fields;
  }

  // Not owned: the form must outlive the values.
  const SClassForm* form;
  std::vector<std::string> values;
  std::vector<std::list<SObjectValues>> records;  // by address: the open objects point into them
};

// libxml2's SAX2 parser with handlers that apply the reader's rules.
class CLibxml2Reading {
 public:
  // `options`: libxml2's parser options beside XML_PARSE_NONET and those that silence it.
  CLibxml2Reading(const SClassForm& form, int options) : m_root(form), m_options(options) {}

  // Serves for one text, as the verdict, the open objects and the values are not reset between
  // runs. The values read before a refusal are returned with it, because Agree compares them too.
  SReading Run(std::string_view text) {
    if (text.empty()) return {EVerdict::Malformed, m_rootValues.Fields(), "empty text"};  // no parser for it
    xmlSAXHandler sax;
    // Handlers left null are skipped, so comments and processing instructions leave no trace:
    // "a<!--c-->b" reads as "ab".
    std::memset(&sax, 0, sizeof sax);
    // Without this mark libxml2 takes the table for the older SAX1 kind and does not call the two
    // namespace-aware element handlers.
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = &OnStart;
    sax.endElementNs = &OnEnd;
    sax.characters = &OnText;
    sax.ignorableWhitespace = &OnText;
    // CDATA goes the way of plain text, so a value made of both is joined in m_text.
    sax.cdataBlock = &OnText;
    sax.internalSubset = &OnDoctype;
    sax.serror = &OnError;
    xmlParserCtxtPtr parser = xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size()));
    if (!parser) throw std::bad_alloc();
    // The context owns its handler table and frees it at the end. Its own table is put back before
    // xmlFreeParserCtxt, which would otherwise free `sax` on the stack.
    xmlSAXHandlerPtr own = parser->sax;
    parser->sax = &sax;
    parser->userData = this;
    // Must be set before parsing starts, since OnStart and OnDoctype look at the parser's input
    // position.
    m_parser = parser;
    xmlCtxtUseOptions(parser, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | m_options);
    xmlParseDocument(parser);
    // Read before the context is freed; the return value of xmlParseDocument is not needed.
    const bool wellFormed = parser->wellFormed != 0;
    parser->sax = own;
    parser->userData = nullptr;
    xmlFreeParserCtxt(parser);
    SReading reading{EVerdict::Accepted, m_rootValues.Fields(), m_detail};
    // A refusal outranks broken markup because it came first: handlers act only until the first
    // fatal error. An unknown element followed by a broken tag is therefore Unexpected, the
    // reverse order Malformed.
    if (m_verdict) {
      reading.verdict = *m_verdict;
    } else if (!wellFormed) {
      reading.verdict = EVerdict::Malformed;
      reading.detail = m_fatalError.value_or("");
    }
    return reading;
  }

 private:
  static CLibxml2Reading& Of(void* user) { return *static_cast<CLibxml2Reading*>(user); }

  // Records the first refusal; the parser reads on to tell whether the text is well-formed.
  void Refuse(EVerdict verdict, std::string detail) {
    if (m_verdict) return;
    m_verdict = verdict;
    m_detail = std::move(detail);
  }

  // True while the handlers act: up to the first refusal or well-formedness error (libxml2
  // may report more after one).
  bool Reading() const { return !m_verdict && !m_fatalError; }

  // The order of the checks decides the verdict when several apply: a tag that is too deep and
  // also has an attribute is TooLarge.
  void Start(const std::string& name, bool attributes) {
    if (++m_depth > Persistence::kMaxXmlDepth) return Refuse(EVerdict::TooLarge, "depth");
    if (attributes) return Refuse(EVerdict::Unexpected, "attribute on <" + name + ">");
    if (m_objects.empty()) {
      // No object is open before the root and again after its end; m_rootOpened tells the two
      // apart.
      if (name != m_root.element || m_rootOpened) return Refuse(EVerdict::Unexpected, "root <" + name + ">");
      m_rootOpened = true;
      m_objects.push_back(&m_rootValues);
      return;
    }
    if (m_field) return Refuse(EVerdict::Unexpected, "<" + name + "> inside a field");
    SObjectValues& object = *m_objects.back();
    for (std::size_t i = 0; i != object.form->fields.size(); ++i) {
      const SClassForm::SField& field = object.form->fields[i];
      if (field.name != name) continue;
      if (field.kind == EFieldKind::Object) {
        // Counts the records of all lists in the text together, without the root.
        if (++m_objectCount > Persistence::kMaxXmlObjects) return Refuse(EVerdict::TooLarge, "objects");
        // Each further element of this name adds a record. The address stays valid while the list
        // grows, so it can serve as the innermost open object.
        m_objects.push_back(&object.records[i].emplace_back(*field.object));
        return;
      }
      m_field = &field;
      m_fieldIndex = i;
      // A field that comes twice starts afresh, and its last value wins, though a bad earlier one
      // has already been refused when it ended.
      m_text.clear();
      return;
    }
    Refuse(EVerdict::Unexpected, "unknown <" + name + ">");
  }

  void End() {
    --m_depth;
    // With no field open, the element that ends is an object. The stack cannot be empty here: a
    // Start that refuses nothing either pushes an object or sets m_field, and after a refusal End
    // is not called.
    if (!m_field) {
      m_objects.pop_back();
      return;
    }
    const SClassForm::SField& field = *m_field;
    m_field = nullptr;
    std::string& value = m_objects.back()->values[m_fieldIndex];
    bool parsed = true;
    // A value is judged only here, once its text is complete. The kinds other than Text are
    // brought to one form, so that "1" and "true" compare equal.
    switch (field.kind) {
      case EFieldKind::Text: value = m_text; break;
      case EFieldKind::Int32: parsed = ParseInteger(m_text, true, INT32_MIN, INT32_MAX, value); break;
      case EFieldKind::UInt32: parsed = ParseInteger(m_text, false, 0, UINT32_MAX, value); break;
      case EFieldKind::Int64: parsed = ParseInteger(m_text, true, INT64_MIN, INT64_MAX, value); break;
      case EFieldKind::Bool:
        parsed = m_text == "true" || m_text == "false" || m_text == "1" || m_text == "0";
        if (parsed) value = m_text == "true" || m_text == "1" ? "true" : "false";
        break;
      case EFieldKind::Object: break;
    }
    if (!parsed) Refuse(EVerdict::BadValue, "<" + field.name + ">" + m_text);
  }

  void Text(std::string_view text) {
    if (m_field) {
      // libxml2 may hand over one value in several pieces, for example around a reference, so they
      // are appended.
      m_text += text;
    } else if (text.find_first_not_of(" \t\r\n") != std::string_view::npos) {
      Refuse(EVerdict::Unexpected, "text outside a field");
    }
  }

  static void OnStart(void* user, const xmlChar* local, const xmlChar* prefix, const xmlChar*, int namespaces,
                      const xmlChar**, int attributes, int, const xmlChar**) {
    CLibxml2Reading& reading = Of(user);
    // Reported before libxml2 looks for the tag's end, which expat sees first.
    const xmlChar* const end = reading.m_parser->input->cur;
    if (!reading.Reading() || !(end[0] == '>' || (end[0] == '/' && end[1] == '>'))) return;
    // The prefix remains part of the name: "p:Id" does not match a field "Id" and is refused as
    // unknown.
    std::string name = prefix ? std::string(reinterpret_cast<const char*>(prefix)) + ":" : std::string();
    name += reinterpret_cast<const char*>(local);
    // SAX2 counts namespace declarations apart from attributes; the sum makes xmlns="urn:x" count
    // as an attribute too.
    reading.Start(name, namespaces + attributes > 0);
  }
  static void OnEnd(void* user, const xmlChar*, const xmlChar*, const xmlChar*) {
    // The names are not needed, since an end tag that does not match is a fatal error libxml2
    // reports itself.
    if (Of(user).Reading()) Of(user).End();
  }
  static void OnText(void* user, const xmlChar* text, int length) {
    if (Of(user).Reading()) {
      // The characters are not terminated by a NUL, so the length has to go with them.
      Of(user).Text(std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
    }
  }
  static void OnDoctype(void* user, const xmlChar*, const xmlChar*, const xmlChar*) {
    // Reported before libxml2 looks for the declaration's "[" or ">", which expat sees
    // first; libxml2 takes a declaration without the white space XML requires after
    // DOCTYPE ("<!DOCTYPEr>"), which expat refuses as malformed.
    const xmlParserInputPtr input = Of(user).m_parser->input;
    const xmlChar* const end = input->cur;
    if (Of(user).Reading() && (end[0] == '[' || end[0] == '>') && SpaceAfterDoctype(input->base, end)) {
      Of(user).Refuse(EVerdict::Forbidden, "document type declaration");
    }
  }
  // True when the last "<!DOCTYPE" in [begin, end) is followed by white space.
  static bool SpaceAfterDoctype(const xmlChar* begin, const xmlChar* end) {
    const std::string_view before(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
    constexpr std::string_view kKeyword = "<!DOCTYPE";
    // "<!DOCTYPE Dto.CDtoError" passes because of the space, "<!DOCTYPEr" does not, and neither
    // does a keyword with nothing after it.
    const std::size_t at = before.rfind(kKeyword);
    if (at == std::string_view::npos || at + kKeyword.size() >= before.size()) return false;
    const char next = before[at + kKeyword.size()];
    return next == ' ' || next == '\t' || next == '\r' || next == '\n';
  }
  static void OnError(void* user, xmlErrorPtr error) {
    CLibxml2Reading& reading = Of(user);
    // Only a fatal error means the text is not well-formed. Lesser ones, such as a prefix that was
    // not declared, let the handlers go on.
    if (!error || error->level != XML_ERR_FATAL || reading.m_fatalError) return;
    reading.m_fatalError = error->message ? error->message : "";
  }

  const SClassForm& m_root;
  int m_options;
  xmlParserCtxtPtr m_parser = nullptr;
  std::optional<EVerdict> m_verdict;  // the first refusal by the reader's rules
  std::string m_detail;
  std::optional<std::string> m_fatalError;  // libxml2's first well-formedness error
  // Built from m_root, so it must stay declared after it: members are initialized in the order of
  // declaration.
  SObjectValues m_rootValues{m_root};
  bool m_rootOpened = false;
  // The open objects from the root inward. The first points at m_rootValues, so the reading must
  // stay where it is while it runs.
  std::vector<SObjectValues*> m_objects;
  int m_depth = 0;
  std::size_t m_objectCount = 0;
  // The open field of the innermost object, or null between fields; it decides whether text is
  // collected or must be white space.
  const SClassForm::SField* m_field = nullptr;
  std::size_t m_fieldIndex = 0;
  std::string m_text;
};

// The version an XML declaration at the start of `text` names, if it has one.
std::optional<std::string> DeclaredVersion(const std::string& text) {
  // Group 2 is the opening quote, which \2 demands again at the end, and group 3 is the version,
  // so version='1.0' gives "1.0".
  static const std::regex declaration(
      R"(^(\xEF\xBB\xBF)?<\?xml[ \t\r\n]+version[ \t\r\n]*=[ \t\r\n]*(["'])([^"']*)\2)");
  std::smatch match;
  if (!std::regex_search(text, match, declaration)) return std::nullopt;
  return match[3].str();
}

}  // namespace

const char* VerdictName(EVerdict verdict) {
  switch (verdict) {
    case EVerdict::Accepted: return "Accepted";
    case EVerdict::Malformed: return "Malformed";
    case EVerdict::Forbidden: return "Forbidden";
    case EVerdict::TooLarge: return "TooLarge";
    case EVerdict::Unexpected: return "Unexpected";
    case EVerdict::BadValue: return "BadValue";
  }
  return "?";
}

SClassForm FormOf(const Persistence::ISerializable& example) {
  SClassForm form;
  form.element = Cb::WideToUtf8(example.GetElementName());
  const std::vector<SRecordedField> fields = RecordFields(example);
  std::size_t records = 0;
  // An upper bound: a list of three records counts three, though FormFrom keeps only the first.
  for (const SRecordedField& field : fields) records += field.kind == EFieldKind::Object;
  form.records.reserve(records);  // the fields point into it
  FormFrom(fields, form);
  return form;
}

// Only CXmlException becomes a verdict; other exceptions reach the caller. The object's fields are
// recorded after a refusal as well, to be compared with what libxml2's side had read by then.
SReading ReadWithReader(const std::wstring& text, Persistence::ISerializable& object) {
  SReading reading{EVerdict::Accepted, {}, {}};
  try {
    Persistence::CReaderXml(text.c_str()).Read(object);
  } catch (const Persistence::CXmlException& e) {
    reading.verdict = VerdictOf(e.GetError());
    reading.detail = Cb::WideToUtf8(e.GetDetail().View());
  }
  reading.fields = RecordFields(object);
  return reading;
}

SReading ReadWithLibxml2(std::string_view text, const SClassForm& form) { return CLibxml2Reading(form, 0).Run(text); }

namespace {

// True when the readings agree: the same verdict and, unless the text is malformed (the
// parsers may stop at different points then), the same values.
bool Agree(const SReading& reader, const SReading& libxml2) {
  // The details are left out, as each parser words its errors in its own way.
  return reader.verdict == libxml2.verdict &&
         (reader.verdict == EVerdict::Malformed || reader.fields == libxml2.fields);
}

bool HasUnclosedCdata(const std::string& text) {
  // Looking at the last section is enough: "<![CDATA[a]]><![CDATA[b" is unclosed although its
  // first section ends.
  const std::size_t cdata = text.rfind("<![CDATA[");
  return cdata != std::string::npos && text.find("]]>", cdata) == std::string::npos;
}

// True when the first character of `text` that XML does not allow follows other text
// than white space in the same run of character data (from the last '>' before it).
bool NonXmlCharacterEndsText(const std::wstring& text) {
  const auto allowed = [](wchar_t ch) {
    const auto c = static_cast<std::uint32_t>(ch);
    // A UTF-16 surrogate is half of a pair here: wide text holds no lone one (the reader refuses it).
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
  };
  const auto bad = std::find_if_not(text.begin(), text.end(), allowed);
  if (bad == text.end()) return false;
  const auto at = static_cast<std::size_t>(bad - text.begin());
  // The test for 0 keeps at - 1 from wrapping round, which would make the search cover the whole
  // text.
  const std::size_t tag = at == 0 ? std::wstring::npos : text.rfind(L'>', at - 1);
  const std::size_t run = tag == std::wstring::npos ? 0 : tag + 1;
  // In "<Id>1</Id> x" followed by U+0001, the run starts at 10, 'x' is at 11 and the bad character
  // at 12, so this is true. Without the 'x' the search stops at the bad character itself, and the
  // result is false.
  return text.find_first_not_of(L" \t\r\n", run) < at;
}

bool DeclaresEncoding(const std::string& text) {
  // [^?>]* keeps the match inside the declaration, so the word "encoding" further on in the text
  // does not count.
  static const std::regex declaration(R"(^(\xEF\xBB\xBF)?<\?xml[^?>]*[ \t\r\n]encoding[ \t\r\n]*=)");
  return std::regex_search(text, declaration);
}

}  // namespace

// Gives an empty result when the readings agree. Otherwise `what` describes the difference, and
// `rule` stays null unless one of the cases below accounts for it.
SDifference Compare(const std::wstring& text, const SReading& reader, const SReading& libxml2, const SClassForm& form) {
  if (Agree(reader, libxml2)) return {};
  SDifference difference{std::string("reader ") + VerdictName(reader.verdict) + " (" + reader.detail + "), libxml2 " +
                             VerdictName(libxml2.verdict) + " (" + libxml2.detail + ")",
                         nullptr};
  if (reader.verdict == libxml2.verdict) difference.what = "values differ";
  const std::string utf8 = Cb::WideToUtf8(text);
  if (reader.verdict == EVerdict::Malformed && libxml2.verdict != EVerdict::Malformed &&
      DeclaredVersion(utf8) == "1.") {
    difference.rule = "version-without-digits";
    return difference;
  }
  // The reader has refused the section's text before reaching the end of input, while libxml2
  // reports the missing "]]>" instead.
  if (reader.verdict == EVerdict::Unexpected && libxml2.verdict == EVerdict::Malformed && HasUnclosedCdata(utf8)) {
    difference.rule = "unclosed-cdata-text";
    return difference;
  }
  if (reader.verdict == EVerdict::Unexpected && libxml2.verdict == EVerdict::Malformed &&
      reader.detail.find("text outside a field") != std::string::npos && NonXmlCharacterEndsText(text)) {
    difference.rule = "stray-text-before-a-non-xml-character";
    return difference;
  }
  // Differences that libxml2 itself shows with an option: a reading with it agrees.
  const bool encoding = DeclaresEncoding(utf8);
  const bool names = reader.verdict == EVerdict::Malformed;
  // Single options come before the pair, so a difference that one option explains is not put down
  // to both. The first agreement ends the search.
  const struct {
    bool applies;
    int options;
    const char* rule;
  } rereadings[] = {
      {encoding, XML_PARSE_IGNORE_ENC, "encoding-declaration-ignored"},
      {names, XML_PARSE_OLD10, "fifth-edition-names"},
      {encoding && names, XML_PARSE_IGNORE_ENC | XML_PARSE_OLD10, "encoding-declaration-ignored+fifth-edition-names"},
  };
  for (const auto& rereading : rereadings) {
    if (rereading.applies && Agree(reader, CLibxml2Reading(form, rereading.options).Run(utf8))) {
      difference.rule = rereading.rule;
      return difference;
    }
  }
  return difference;
}

// Makes one to three edits, each on the result of the one before. An edit that finds nothing to
// work on changes nothing, so the reply can come back as it was.
std::string CReplyMutator::Mutate(const std::string& reply) {
  std::string text = reply;
  const std::size_t count = 1 + Below(3);
  for (std::size_t i = 0; i != count; ++i) MutateOnce(text);
  return text;
}

namespace {

// Put into the text as they stand, without escaping: "&#x41;" is read as the letter A, and "<b/>"
// becomes an element inside a field. The numbers lie at and just past the integer limits, such as
// 2147483647 and 2147483648.
const std::vector<std::string>& Values() {
  static const std::vector<std::string> values = [] {
    std::vector<std::string> list = {
        // numbers and bools, in range and not
        "-0", "007", "2147483647", "2147483648", "-2147483649", "4294967295", "4294967296", "-1", "9223372036854775808",
        "true", "false", "1", "0", "yes", " 12", "12 ",
        // texts of each length the reader stores differently
        "", "c", "ab", "  spaced  ", "M&#xFC;ller", "\xC3\xBC\xE4\xB8\xAD\xF0\x9F\x98\x80", "a\r\nb",
        // references, entities and markup inside a value
        "&#x41;", "&#0000065;", "&#x0000041;", "&#65;", "&amp;&lt;&gt;&quot;&apos;", "<![CDATA[<a & b>]]>",
        "a<!--c-->b", "a<?p x?>b", "&#xD;&#xA;&#x9;", "&#x10FFFF;", "&#xFFFE;", "&#0;", "&#xD800;", "&unknown;",
        "<b/>"};
    list.push_back(std::string(300, 'L') + "\xC3\xBC");
    return list;
  }();
  return values;
}

const std::vector<std::string>& Tokens() {
  static const std::vector<std::string> tokens = [] {
    std::vector<std::string> list = {
        // markup pieces
        "<", ">", "</", "/>", "&", ";", "&#", "&#x", "\"", "'", "=", " a=\"1\"", " xmlns=\"urn:x\"",
        " xmlns:p=\"urn:p\"", "p:", ":", "<!--", "-->", "--", "<?p x?>", "<?xml version=\"1.0\"?>", "<?XmL x?>",
        "<?xml-stylesheet x?>", "<![CDATA[", "]]>", "<!DOCTYPE Dto.CDtoError>", "<!ENTITY e \"v\">", "&#0000000065;",
        "&#x00000000041;", "&lt;", "&gt", "<Id>1</Id>", "<Text>t</Text>", "<Unknown/>", "<Dto.CDtoPatientData>",
        "</Dto.CDtoPatientData>",
        // characters: white space, a fifth-edition name letter, non-characters, malformed UTF-8, controls
        "\r\n", "\r", "\t", " ", "\xC2\xA0", "\xCD\xBF", "\xEF\xBF\xBF", "\xEF\xBF\xBE", "\xED\xA0\x80",
        "\xF4\x90\x80\x80", "\xC3", "\xEF\xBB\xBF", "\x01"};
    // Added with a length, because a string made from the literal "\0" would be empty.
    list.push_back(std::string(1, '\0'));
    return list;
  }();
  return tokens;
}

// The empty entry takes a declaration away. The last one starts with a space, so its declaration
// no longer stands at the start of the text.
const std::vector<std::string>& Declarations() {
  static const std::vector<std::string> declarations = {
      "",
      "<?xml version=\"1.0\"?>",
      "<?xml version='1.0' encoding='UTF-8'?>",
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>",
      "<?xml version=\"1.0\" encoding=\"bogus-enc\" standalone=\"yes\"?>",
      "<?xml version=\"1.0\" standalone=\"no\"?>",
      "<?xml version=\"1.0\" standalone=\"maybe\"?>",
      "<?xml version=\"1.1\"?>",
      "<?xml version=\"1.10\"?>",
      "<?xml version=\"2.0\"?>",
      "<?xml version=\"\"?>",
      "<?xml version=\"1.x\"?>",
      "<?xml version=\"10\"?>",
      "<?xml version=\".0\"?>",
      "<?xml version=\"0.9\"?>",
      "<?xml version=\"1\"?>",
      "<?xml version=\"a\"?>",
      "<?xml version=\"1.0.0\"?>",
      "<?xml version=\"1.\"?>",
      "<?xml encoding=\"UTF-8\"?>",
      "<?xml version=\"1.0\" encoding=\"\"?>",
      "<?xml version=\"1.0\" encoding=\"1abc\"?>",
      "<?xml  version = \"1.0\"  ?>",
      "<?xml version=\"1.0\"?><?xml version=\"1.0\"?>",
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>",
      "\xEF\xBB\xBF",
      " <?xml version=\"1.0\"?>",
  };
  return declarations;
}

// The leaf elements of `text`: where each "<Name>" with no markup before its "</Name>" starts and ends.
std::vector<std::pair<std::size_t, std::size_t>> Leaves(const std::string& text) {
  std::vector<std::pair<std::size_t, std::size_t>> leaves;
  for (std::size_t open = text.find('<'); open != std::string::npos; open = text.find('<', open + 1)) {
    const std::size_t nameEnd = text.find('>', open);
    // Without a further '>' no later tag can be complete either, so the search ends.
    if (nameEnd == std::string::npos) break;
    const std::string name = text.substr(open + 1, nameEnd - open - 1);
    // Passes over end tags, declarations, instructions, empty-element tags and tags with a space,
    // as in those with attributes.
    if (name.empty() || name.find_first_of("/?!< ") != std::string::npos) continue;
    const std::string close = "</" + name + ">";
    const std::size_t end = text.find(close, nameEnd);
    if (end == std::string::npos) continue;
    leaves.emplace_back(open, end + close.size());
  }
  return leaves;
}

}  // namespace

void CReplyMutator::MutateOnce(std::string& text) {
  // The offsets hold for the text as it is now, so each case makes its cuts from them before its
  // edit moves anything.
  const auto leaves = Leaves(text);
  const auto pick = [this](const auto& list) -> const auto& { return list[Below(list.size())]; };
  // Inserting a token and repeating a leaf take two of the twelve numbers each, the other edits
  // one.
  switch (Below(12)) {
    case 0:
      // Flips a single bit, which can turn one character into another or break a UTF-8 sequence.
      if (!text.empty()) text[Below(text.size())] ^= static_cast<char>(1u << Below(8));
      return;
    // The + 1 lets the position be the end of the text as well.
    case 1: text.insert(Below(text.size() + 1), 1, static_cast<char>(Below(256))); return;
    case 2:
    case 3: text.insert(Below(text.size() + 1), pick(Tokens())); return;
    case 4: {
      const std::size_t at = Below(text.size() + 1);
      // erase stops at the end of the text, so a count that is too large does no harm, and a
      // position at the very end removes nothing.
      text.erase(at, 1 + Below(8));
      return;
    }
    case 5: text.resize(Below(text.size() + 1)); return;
    case 6:
    case 7: {  // a leaf again after itself, with the same value or another
      if (leaves.empty()) return;
      const auto [begin, end] = pick(leaves);
      std::string copy = text.substr(begin, end - begin);
      if (Below(2)) {
        const std::size_t valueBegin = copy.find('>') + 1;
        const std::size_t valueEnd = copy.rfind("</");
        copy.replace(valueBegin, valueEnd - valueBegin, pick(Values()));
      }
      // The copy goes right behind the original, so the same field comes twice in a row.
      text.insert(end, copy);
      return;
    }
    case 8: {  // a leaf's value replaced
      if (leaves.empty()) return;
      const auto [begin, end] = pick(leaves);
      const std::size_t valueBegin = text.find('>', begin) + 1;
      // Searching back from the leaf's end finds its own end tag: for "<Id>1</Id>" at 0 the value
      // runs from 4 to 5.
      const std::size_t valueEnd = text.rfind("</", end - 1);
      text.replace(valueBegin, valueEnd - valueBegin, pick(Values()));
      return;
    }
    case 9: {  // two leaves swapped
      if (leaves.size() < 2) return;
      auto first = pick(leaves);
      auto second = pick(leaves);
      if (first.first > second.first) std::swap(first, second);
      // Also true when both picks are the same leaf, so that case leaves the text alone.
      if (first.second > second.first) return;  // nested
      const std::string a = text.substr(first.first, first.second - first.first);
      const std::string b = text.substr(second.first, second.second - second.first);
      // The later leaf goes first; the other way round, a replacement of another length would
      // shift its offsets.
      text.replace(second.first, b.size(), a);
      text.replace(first.first, a.size(), b);
      return;
    }
    case 10: {  // the declaration replaced
      std::size_t end = 0;
      // `end` stays 0 when there is no declaration or no "?>", and the new one is then inserted in
      // front of the text.
      if (text.rfind("<?xml", 0) == 0) end = text.find("?>") == std::string::npos ? 0 : text.find("?>") + 2;
      text.replace(0, end, pick(Declarations()));
      return;
    }
    default: {  // a leaf's element named twice with values of each shape
      if (leaves.empty()) return;
      const auto [begin, end] = pick(leaves);
      std::string copy = text.substr(begin, end - begin);
      const std::size_t valueBegin = copy.find('>') + 1;
      const std::size_t valueEnd = copy.rfind("</");
      // Both strings still hold the original value here, so one pair of offsets serves for both.
      // "<Id>1</Id>" can become "<Id>-0</Id><Id>yes</Id>".
      std::string earlier = copy;
      earlier.replace(valueBegin, valueEnd - valueBegin, pick(Values()));
      copy.replace(valueBegin, valueEnd - valueBegin, pick(Values()));
      text.replace(begin, end - begin, earlier + copy);
      return;
    }
  }
}

}  // namespace xmltest
