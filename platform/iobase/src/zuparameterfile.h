#pragma once

#include <map>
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

// One line of a settings file, without its line end.
struct SLine {
  std::string m_text;
  bool m_isEntry = false;  // false: a comment or blank line
  CStringW m_key;          // entries only
  CbVariant m_value;       // entries only: the value the line states
};

struct SLayout {
  std::vector<SLine> m_lines;
  std::string m_lineEnd = "\n";  // as the file read last used it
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
// removed ones are dropped and new keys are appended in key order. Fills
// `rendered` with the new layout and returns the file's bytes.
std::string Render(const SLayout& layout, const ValueMap& values, SLayout& rendered);

}  // namespace ZuParameterFile
