#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/cstringt.h"

// Text conversions of the sample host. Wide text goes to and from UTF-8 through
// the base library; paths go through their UTF-8 form, so that neither the width
// of wchar_t nor the platform's narrow code page matters.
namespace HostText {

CStringW PathToWide(const std::filesystem::path& path);
std::filesystem::path WideToPath(const CStringW& text);

CStringW Widen(const std::string& utf8);
std::string Narrow(const CStringW& wide);

// Decimal forms.
CStringW Number(std::int64_t value);
CStringW Number(std::uint64_t value);
inline CStringW Number(int value) { return Number(static_cast<std::int64_t>(value)); }
inline CStringW Number(unsigned int value) { return Number(static_cast<std::uint64_t>(value)); }

// Reads a whole text of decimal digits. False for an empty text, another
// character or a value over the range.
bool ReadNumber(std::string_view text, std::uint64_t& value);

// `text` in double quotes, with line feeds shown as " / ".
CStringW Quoted(const CStringW& text);

// A NUL-terminated text of 16-bit characters, as the discovery record holds its addresses.
CStringW FromRecord(const char16_t (&field)[20]);

// The part of a path after its last '/' or '\'.
CStringW BaseName(const CStringW& path);

}  // namespace HostText
