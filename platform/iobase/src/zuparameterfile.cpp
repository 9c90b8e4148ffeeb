/*
 * Turns settings text into values and back without disturbing what a person wrote. Parse() splits
 * the bytes into lines, has a CLineParser read each one, and records the text, the line end and,
 * for an entry, its key and value. Render() walks those lines again, reuses the text where the
 * recorded value still equals the current one, and encodes the others anew. It also returns the
 * layout it wrote, which the caller keeps for the next save. CanStore() holds back keys and values
 * that the quoted form could not express, and must be asked before they reach Render().
 */
#include "zuparameterfile.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <system_error>

#include "base/cbtext.h"

namespace ZuParameterFile {
namespace {

// The types that a file may name. eNull is not among them, which lets ParseTypedValue() use it as
// the mark for "no match".
constexpr CbVariant::EVariantType kStorableTypes[] = {
    CbVariant::eBool,   CbVariant::eInt32,  CbVariant::eInt64,  CbVariant::eUInt32,
    CbVariant::eUInt64, CbVariant::eDouble, CbVariant::eString,
};

bool IsSurrogate(char32_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDFFF; }
bool IsSpace(char ch) noexcept { return ch == ' ' || ch == '\t'; }
// Takes an unsigned char so that UTF-8 bytes from 0x80 up do not turn negative and count as
// control characters. 0x7F is DEL.
bool IsControl(unsigned char ch) noexcept { return ch < 0x20 || ch == 0x7F; }
bool IsBareKeyChar(char ch) noexcept {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '.' ||
         ch == '-';
}

std::string TypeNameOf(CbVariant::EVariantType type) { return Cb::WideToUtf8(CbVariant::TypeName(type)); }

// For error texts. `text` must be valid UTF-8, which holds for the parser's pieces because Parse()
// checks the whole line first.
CStringW Quoted(std::string_view text) {
  CStringW result(L"'");
  result += CStringW(Cb::Utf8ToWide(text));
  result += L"'";
  return result;
}

// Reads one line of the file. Every failure sets m_reason and returns false.
class CLineParser {
 public:
  // Keeps a view and no copy, so the text must outlive the parser.
  explicit CLineParser(std::string_view text) : m_text(text) {}

  // Parses the line; `isEntry` is false for a comment or blank line.
  bool Parse(bool& isEntry, CStringW& key, CbVariant& value) {
    // Checked before anything else, as the later steps cut pieces out of the line and convert them
    // to wide text without a check of their own.
    if (!Cb::IsValidUtf8(m_text)) return Fail(L"the line is not valid UTF-8");
    SkipSpace();
    isEntry = !AtEnd() && Peek() != '#';
    if (!isEntry) return true;
    if (!ParseKey(key)) return false;
    SkipSpace();
    if (!Take('=')) return Fail(L"expected '=' after the key");
    SkipSpace();
    if (!ParseTypedValue(value)) return false;
    SkipSpace();
    // Catches leftovers such as the second word in "a = int32:1 2"; a '#' may follow the value
    // directly, with no space.
    if (!AtEnd() && Peek() != '#') return Fail(L"unexpected text after the value: " + Quoted(m_text.substr(m_pos)));
    return true;
  }

  const CStringW& GetReason() const noexcept { return m_reason; }

 private:
  bool AtEnd() const noexcept { return m_pos >= m_text.size(); }
  // Must not be called at the end of the line; callers test AtEnd() first.
  char Peek() const noexcept { return m_text[m_pos]; }
  void SkipSpace() noexcept {
    while (!AtEnd() && IsSpace(Peek())) ++m_pos;
  }
  bool Take(char ch) noexcept {
    if (AtEnd() || Peek() != ch) return false;
    ++m_pos;
    return true;
  }
  bool Fail(const CStringW& reason) {
    m_reason = reason;
    return false;
  }

  bool ParseKey(CStringW& key) {
    // A quoted key may hold any text but an empty one, and becomes the same key as its bare form:
    // "abc" in quotes and abc are duplicates.
    if (!AtEnd() && Peek() == '"') {
      std::wstring text;
      if (!ParseQuoted(text)) return false;
      if (text.empty()) return Fail(L"the key is empty");
      key = CStringW(std::move(text));
      return true;
    }
    const std::size_t start = m_pos;
    while (!AtEnd() && IsBareKeyChar(Peek())) ++m_pos;
    if (m_pos == start) {
      return Fail(L"expected a key (letters, digits, '_', '.', '-', or a text in double quotes)");
    }
    key = CStringW(Cb::Utf8ToWide(m_text.substr(start, m_pos - start)));
    return true;
  }

  bool ParseTypedValue(CbVariant& value) {
    const std::size_t start = m_pos;
    while (!AtEnd() && !IsSpace(Peek()) && Peek() != ':' && Peek() != '#' && Peek() != '"') ++m_pos;
    const std::string_view typeName = m_text.substr(start, m_pos - start);
    SkipSpace();
    if (typeName.empty() || !Take(':')) return Fail(L"expected type:value after '=', for example uint32:8080");
    CbVariant::EVariantType type = CbVariant::eNull;
    for (CbVariant::EVariantType candidate : kStorableTypes) {
      if (typeName == TypeNameOf(candidate)) type = candidate;
    }
    if (type == CbVariant::eNull) return Fail(L"unknown type " + Quoted(typeName));
    SkipSpace();
    if (type == CbVariant::eString) {
      // Text without quotes is refused rather than guessed at, since a '#' or a trailing space in
      // it would be ambiguous.
      if (AtEnd() || Peek() != '"') return Fail(L"a string value must stand in double quotes");
      std::wstring text;
      if (!ParseQuoted(text)) return false;
      value.SetString(CStringW(std::move(text)));
      return true;
    }
    const std::size_t valueStart = m_pos;
    while (!AtEnd() && !IsSpace(Peek()) && Peek() != '#') ++m_pos;
    return ParseScalar(type, m_text.substr(valueStart, m_pos - valueStart), value);
  }

  template <class N>
  bool ParseNumber(std::string_view token, N& number, CbVariant::EVariantType type) {
    // from_chars() ignores the locale and accepts neither leading spaces nor a '+', and for
    // unsigned types no '-' either. The same file therefore reads alike on every machine.
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), number);
    // For uint32, "4294967295" fits, while "4294967296" is reported here as out of range and not
    // as malformed.
    if (error == std::errc::result_out_of_range)
      return Fail(Quoted(token) + L" is out of range for " + CbVariant::TypeName(type));
    // The end must be checked too: for "12ab" from_chars() succeeds with 12 and stops at the 'a'.
    if (error != std::errc() || end != token.data() + token.size()) {
      return Fail(Quoted(token) + L" is not a valid " + CbVariant::TypeName(type) + L" value");
    }
    return true;
  }

  template <class N>
  bool ParseInto(std::string_view token, CbVariant::EVariantType type, CbVariant& value) {
    // N sets the accepted range and also picks the CbVariant constructor, so it must match `type`,
    // which serves the error texts.
    N number{};
    if (!ParseNumber(token, number, type)) return false;
    value = CbVariant(number);
    return true;
  }

  bool ParseScalar(CbVariant::EVariantType type, std::string_view token, CbVariant& value) {
    if (token.empty()) return Fail(CStringW(L"missing value after '") + CbVariant::TypeName(type) + L":'");
    switch (type) {
      case CbVariant::eBool:
        if (token != "true" && token != "false") return Fail(Quoted(token) + L" is not a bool value (true or false)");
        value.SetBool(token == "true");
        return true;
      case CbVariant::eInt32: return ParseInto<std::int32_t>(token, type, value);
      case CbVariant::eInt64: return ParseInto<std::int64_t>(token, type, value);
      case CbVariant::eUInt32: return ParseInto<std::uint32_t>(token, type, value);
      case CbVariant::eUInt64: return ParseInto<std::uint64_t>(token, type, value);
      case CbVariant::eDouble: return ParseInto<double>(token, type, value);
      default: return Fail(L"unsupported type");
    }
  }

  // Reads "..." with escapes at the cursor, which stands on the opening quote.
  bool ParseQuoted(std::wstring& out) {
    ++m_pos;
    // Bytes are gathered and converted together, because one character may take several of them.
    // Splitting at a quote or backslash is sound, as neither byte occurs inside a longer UTF-8
    // sequence.
    std::string pending;  // UTF-8 since the last escape
    for (;;) {
      if (AtEnd()) return Fail(L"missing closing double quote");
      const char ch = m_text[m_pos++];
      if (ch == '"') break;
      if (ch == '\\') {
        // Text before the escape must be added before the escape's own character, or the order
        // would be lost.
        out += Cb::Utf8ToWide(pending);
        pending.clear();
        if (!ParseEscape(out)) return false;
      } else if (ch != '\t' && IsControl(static_cast<unsigned char>(ch))) {
        return Fail(L"control character in a quoted text (write it as an escape such as \\u0001)");
      } else {
        pending.push_back(ch);
      }
    }
    out += Cb::Utf8ToWide(pending);
    return true;
  }

  bool ParseEscape(std::wstring& out) {
    // The line ended right after a backslash, so the closing quote is missing too.
    if (AtEnd()) return Fail(L"missing closing double quote");
    const char ch = m_text[m_pos++];
    switch (ch) {
      case '"': out += L'"'; return true;
      case '\\': out += L'\\'; return true;
      case 'n': out += L'\n'; return true;
      case 'r': out += L'\r'; return true;
      case 't': out += L'\t'; return true;
      case 'u': return ParseCodeEscape(4, out);
      case 'U': return ParseCodeEscape(8, out);
      default:
        // Such a byte is not shown in the message: a control character is unreadable, and a byte
        // from 0x80 up is just part of a character.
        if (IsControl(static_cast<unsigned char>(ch)) || static_cast<unsigned char>(ch) >= 0x80) {
          return Fail(L"unknown escape after '\\'");
        }
        return Fail(CStringW(L"unknown escape '\\") + CStringW(std::wstring(1, static_cast<wchar_t>(ch))) + L"'");
    }
  }

  // \uXXXX or \UXXXXXXXX. A surrogate stands for itself as one code unit, so
  // that lone surrogates round trip on both widths of wchar_t.
  bool ParseCodeEscape(std::size_t digits, std::wstring& out) {
    // Near the end of the line the piece is shorter than `digits`, which the size check below
    // catches. Eight hex digits always fit into 32 bits.
    const std::string_view hex = m_text.substr(m_pos, digits);
    std::uint32_t code = 0;
    const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), code, 16);
    if (hex.size() != digits || error != std::errc() || end != hex.data() + hex.size()) {
      return Fail(CStringW(digits == 4 ? L"\\u" : L"\\U") + L" needs " + std::to_wstring(digits).c_str() +
                  L" hex digits");
    }
    m_pos += digits;
    // Must come before AppendWide(), since a surrogate is no Unicode character by itself.
    // AppendQuoted() writes lone surrogates in this form, so they can be read back.
    if (IsSurrogate(code)) {
      out.push_back(static_cast<wchar_t>(code));
      return true;
    }
    if (!Cb::AppendWide(out, code)) return Fail(L"escape " + Quoted(hex) + L" is not a Unicode character");
    return true;
  }

  std::string_view m_text;
  std::size_t m_pos = 0;
  CStringW m_reason;
};

void AppendHexEscape(std::string& out, char32_t code) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const int digits = code > 0xFFFF ? 8 : 4;
  out += digits == 8 ? "\\U" : "\\u";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kDigits[(code >> shift) & 0xF]);
}

// Appends "text" with escapes. The text must pass CanCarry.
void AppendQuoted(std::string& out, std::wstring_view text) {
  out.push_back('"');
  const wchar_t* cursor = text.data();
  const wchar_t* end = cursor + text.size();
  while (cursor != end) {
    char32_t code;
    // DecodeWide() moves the cursor past what it read, also when it returns false; the loop
    // depends on that to end.
    if (!Cb::DecodeWide(cursor, end, code)) {
      AppendHexEscape(out, code);  // a lone surrogate
      continue;
    }
    switch (code) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The test for code < 0x80 must come first, because the cast keeps just the low byte:
        // U+010A would become 0x0A and be taken for a line feed.
        if (code < 0x80 && IsControl(static_cast<unsigned char>(code))) {
          AppendHexEscape(out, code);
        } else {
          std::wstring one;
          Cb::AppendWide(one, code);
          out += Cb::WideToUtf8(one);
        }
    }
  }
  out.push_back('"');
}

void AppendKey(std::string& out, const CStringW& key) {
  bool bare = !key.IsEmpty();
  // The range test guards the cast to char; without it a wide character whose low byte is a letter
  // could pass as bare.
  for (wchar_t ch : key.View()) bare = bare && ch < 0x80 && IsBareKeyChar(static_cast<char>(ch));
  if (bare) {
    out += Cb::WideToUtf8(key.View());
  } else {
    AppendQuoted(out, key.View());
  }
}

std::string EncodeEntry(const CStringW& key, const CbVariant& value) {
  std::string line;
  AppendKey(line, key);
  line += " = ";
  line += TypeNameOf(value.GetType());
  line += ':';
  switch (value.GetType()) {
    case CbVariant::eString: AppendQuoted(line, value.GetString().View()); break;
    case CbVariant::eDouble: {
      char buffer[64];
      // Gives the shortest text that reads back as exactly the same double, such as "0.1". That
      // takes at most 24 characters, so the buffer is large enough.
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.GetDouble());
      line.append(buffer, result.ptr);
      break;
    }
    default:  // bool and integers: their text form is exact
      line += Cb::WideToUtf8(value.GetString().View());
      break;
  }
  return line;
}

SLine EntryLine(const CStringW& key, const CbVariant& value, SLine::ELineEnd lineEnd) {
  SLine line;
  line.m_text = EncodeEntry(key, value);
  line.m_lineEnd = lineEnd;
  // Records what the text says, so that the next Render() can tell whether the value has changed.
  // A line without this record would be kept as a comment.
  line.m_entry = std::make_shared<const SEntry>(SEntry{key, value});
  return line;
}

// Equal type and equal representation: a NaN is the same as itself, 0.0 differs from -0.0.
bool SameValue(const CbVariant& a, const CbVariant& b) {
  if (a.GetType() == CbVariant::eDouble && b.GetType() == CbVariant::eDouble) {
    // Plain == would find a NaN unequal to itself and rewrite its line on every save, and would
    // miss a change from 0.0 to -0.0.
    return std::bit_cast<std::uint64_t>(a.GetDouble()) == std::bit_cast<std::uint64_t>(b.GetDouble());
  }
  return a == b;
}

const char* LineEndText(SLine::ELineEnd lineEnd) noexcept {
  switch (lineEnd) {
    case SLine::ELineEnd::eLf: return "\n";
    case SLine::ELineEnd::eCrLf: return "\r\n";
    // Arises for a last line that ends in a lone carriage return; it is kept so that an unchanged
    // file is written back byte for byte.
    case SLine::ELineEnd::eCr: return "\r";
    case SLine::ELineEnd::eNone: break;
  }
  return "";
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

bool Parse(std::string_view bytes, SLayout& layout, ValueMap& values, SParseError& error) {
  // Results are built in locals and handed over at the end, so a faulty line leaves the caller's
  // layout and values unchanged.
  SLayout parsedLayout;
  ValueMap parsedValues;
  if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) {  // some editors write one
    bytes.remove_prefix(kByteOrderMark.size());
    parsedLayout.m_byteOrderMark = true;
  }
  // Remembers where each key was first set, so that a duplicate can be reported with both line
  // numbers.
  std::map<CStringW, unsigned int> firstLine;
  bool lineEndKnown = false;
  unsigned int number = 0;
  while (!bytes.empty()) {
    ++number;
    const std::size_t newline = bytes.find('\n');
    // Without a newline `find` gives npos and the rest of the bytes is the last line. After a
    // final newline nothing remains, so no extra empty line is recorded.
    std::string_view text = bytes.substr(0, newline);
    bytes.remove_prefix(newline == std::string_view::npos ? bytes.size() : newline + 1);
    SLine line;
    const bool cr = !text.empty() && text.back() == '\r';
    // The carriage return belongs to the line end and must go before parsing, or it would count as
    // text after the value.
    if (cr) text.remove_suffix(1);
    if (newline != std::string_view::npos) {
      line.m_lineEnd = cr ? SLine::ELineEnd::eCrLf : SLine::ELineEnd::eLf;
      // The first complete line decides the line end for lines added later, even when the file
      // mixes both kinds.
      if (!lineEndKnown) parsedLayout.m_lineEnd = line.m_lineEnd;
      lineEndKnown = true;
    } else {
      line.m_lineEnd = cr ? SLine::ELineEnd::eCr : SLine::ELineEnd::eNone;
    }
    // The text is kept as read, with spacing and trailing comment, so that an unchanged entry can
    // be written back as it was.
    line.m_text = std::string(text);

    bool isEntry = false;
    SEntry entry;
    CLineParser parser(text);
    if (!parser.Parse(isEntry, entry.m_key, entry.m_value)) {
      error.m_line = number;
      error.m_reason = parser.GetReason();
      return false;
    }
    if (isEntry) {
      const auto [previous, inserted] = firstLine.emplace(entry.m_key, number);
      if (!inserted) {
        error.m_line = number;
        error.m_reason = L"duplicate key " + Quoted(Cb::WideToUtf8(entry.m_key.View())) + L" (first set on line " +
                         std::to_wstring(previous->second).c_str() + L")";
        return false;
      }
      // Copies the entry, so it must come before the line below moves the entry away.
      parsedValues.emplace(entry.m_key, entry.m_value);
      line.m_entry = std::make_shared<const SEntry>(std::move(entry));
    }
    parsedLayout.m_lines.push_back(std::move(line));
  }
  layout = std::move(parsedLayout);
  values = std::move(parsedValues);
  return true;
}

bool CanCarry(std::wstring_view text) noexcept {
  const wchar_t* cursor = text.data();
  const wchar_t* end = cursor + text.size();
  while (cursor != end) {
    char32_t code;
    // DecodeWide() also fails for a lone surrogate, which can be written as an escape. Any other
    // failure is a value with no written form, so the text is refused.
    if (!Cb::DecodeWide(cursor, end, code) && !IsSurrogate(code)) return false;
  }
  return true;
}

bool CanStore(const CStringW& key, const CbVariant& value) noexcept {
  if (key.IsEmpty() || !CanCarry(key.View())) return false;
  switch (value.GetType()) {
    case CbVariant::eNull: return false;
    // The function is noexcept, so an exception while the text is fetched is turned into a
    // refusal.
    case CbVariant::eString: try { return CanCarry(value.GetString().View());
      } catch (...) {
        return false;
      }
    default: return true;
  }
}

std::string Render(const SLayout& layout, const ValueMap& values, SLayout& rendered) {
  // `rendered` is cleared before `layout` is read, so the two must be different objects.
  rendered.m_lines.clear();
  rendered.m_lineEnd = layout.m_lineEnd;
  rendered.m_byteOrderMark = layout.m_byteOrderMark;
  std::set<CStringW> written;
  for (const SLine& line : layout.m_lines) {
    if (!line.m_entry) {
      rendered.m_lines.push_back(line);
      continue;
    }
    const auto found = values.find(line.m_entry->m_key);
    // The key was removed from the store, so its whole line is dropped, along with a comment that
    // followed the value.
    if (found == values.end()) continue;
    // An equal value keeps the line as the person wrote it. For "a  =  int32:1" with 1 still
    // stored the double spaces stay, while a stored 2 gives "a = int32:2" with the old line end.
    rendered.m_lines.push_back(SameValue(found->second, line.m_entry->m_value)
                                   ? line
                                   : EntryLine(found->first, found->second, line.m_lineEnd));
    written.insert(found->first);
  }
  for (const auto& [key, value] : values) {
    // Keys with no line yet follow at the end. The map is sorted, so they come out in ascending
    // order.
    if (!written.count(key)) rendered.m_lines.push_back(EntryLine(key, value, layout.m_lineEnd));
  }
  std::string bytes(rendered.m_byteOrderMark ? kByteOrderMark : std::string_view());
  for (std::size_t i = 0; i < rendered.m_lines.size(); ++i) {
    SLine& line = rendered.m_lines[i];
    // A last line without a full line end gets one when lines follow it now.
    const bool ended = line.m_lineEnd == SLine::ELineEnd::eLf || line.m_lineEnd == SLine::ELineEnd::eCrLf;
    // If "b = int32:2" ended a CRLF file without a line end and a key c is added, b now gets CRLF;
    // otherwise both entries would run together on one line. A line that is still last keeps its
    // missing end.
    if (!ended && i + 1 < rendered.m_lines.size()) line.m_lineEnd = layout.m_lineEnd;
    bytes += line.m_text;
    bytes += LineEndText(line.m_lineEnd);
  }
  return bytes;
}

}  // namespace ZuParameterFile
