#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/cbvariant.h"
#include "base/cstringt.h"

// The settings file form (see zucparametermanagercore.h and docs/settings-file.md):
// parsing a whole file, and rendering values back over the layout of the file
// they came from, so that comments, blank lines and the order survive a save.
namespace ZuParameterFile {

using ValueMap = std::map<CStringW, CbVariant>;

// What an entry line states.
struct SEntry {
  CStringW m_key;
  CbVariant m_value;
};

// One line of a settings file.
struct SLine {
  // eNone and eCr (a CR alone) only end the last line of a file.
  enum class ELineEnd : unsigned char { eNone, eLf, eCrLf, eCr };

  std::string m_text;  // without its line end
  ELineEnd m_lineEnd = ELineEnd::eLf;
  std::shared_ptr<const SEntry> m_entry;  // null for a comment or blank line
};

struct SLayout {
  std::vector<SLine> m_lines;
  SLine::ELineEnd m_lineEnd = SLine::ELineEnd::eLf;  // for new lines: the first one of the file read last
  bool m_byteOrderMark = false;                      // the file read last started with one
};

struct SParseError {
  unsigned int m_line = 0;  // 1-based
  CStringW m_reason;
};

// Parses a whole file. On failure returns false and leaves `layout` and `values` alone.
bool Parse(std::string_view bytes, SLayout& layout, ValueMap& values, SParseError& error);

// True when the file form can carry the text: every Unicode character and lone
// surrogate code units, nothing beyond U+10FFFF.
bool CanCarry(std::wstring_view text) noexcept;

// True when the key and value can be stored in a file: a non-empty key, a
// non-null value, and texts that CanCarry.
bool CanStore(const CStringW& key, const CbVariant& value) noexcept;

// Renders `values` over `layout`: comments and blank lines stay, entries whose
// value is unchanged keep their text, changed entries are rewritten in place,
// removed ones are dropped and new keys are appended in key order. Every kept
// line keeps its own line end and a byte order mark stays, so rendering the
// values of a parsed file over its layout gives back the parsed bytes. Fills
// `rendered` with the new layout and returns the file's bytes.
std::string Render(const SLayout& layout, const ValueMap& values, SLayout& rendered);

}  // namespace ZuParameterFile
