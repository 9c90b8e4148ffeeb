/*
 * Holds one value of a changeable type and converts it between bool, integers, double and text.
 * Converted picks a helper by the stored type; integers pass through SInteger, so that FromInteger
 * alone does the range checks for integer targets. A null variant is the sign of failure
 * throughout: ConvertTo turns it into false, the getters into a CbException. The setters go
 * through SetNull before they store a type and its value.
 */
#include "base/cbvariant.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "base/cbexception.h"

namespace {

// Decimal digits only, and at least one. 20 is the digit count of the largest value, so longer
// text is refused, even with leading zeros. `value` is written only on success.
bool ParseUInt64(const std::wstring& text, std::uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  std::uint64_t result = 0;
  for (wchar_t ch : text) {
    if (ch < L'0' || ch > L'9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(ch - L'0');
    // Tests before multiplying, so the sum cannot wrap. After 1844674407370955161 a digit 5
    // passes, as (max - 5) / 10 is that same number; with 6 the quotient is one less and the text
    // is refused.
    if (result > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    result = result * 10 + digit;
  }
  value = result;
  return true;
}

// Only one leading '-' is taken off: "-" leaves an empty text and "--5" a non-digit, and
// ParseUInt64 refuses both.
bool ParseInt64(const std::wstring& text, std::int64_t& value) {
  const bool negative = !text.empty() && text[0] == L'-';
  std::uint64_t magnitude;
  if (!ParseUInt64(negative ? text.substr(1) : text, magnitude)) return false;
  // The negative side reaches one further: 2^63 is allowed with a '-', and 2^63 - 1 without.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  if (magnitude > limit) return false;
  // Negated as unsigned, since -2^63 has no positive counterpart in int64.
  value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

// The same strict form as the integers: no space, no sign but a leading '-', no
// hex, '.' as the decimal point in every locale; finite values only.
bool ParseDouble(const std::wstring& text, double& value) {
  std::string narrow;
  narrow.reserve(text.size());
  for (wchar_t ch : text) {
    if (ch <= 0 || ch >= 0x80) return false;
    narrow.push_back(static_cast<char>(ch));
  }
  double result = 0.0;
  const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), result);
  // Requiring `end` at the end of the text refuses "1.5x"; from_chars also accepts "inf" and
  // "nan", which isfinite turns away.
  if (error != std::errc() || end != narrow.data() + narrow.size() || !std::isfinite(result)) return false;
  value = result;
  return true;
}

// Six digits after the point, as "%f" writes them in the C locale, whatever the locale.
CStringW FixedText(double value) {
  // With a sign, the point and six decimals the longest text is 317 characters, so to_chars has
  // room for any double.
  char buffer[400];  // DBL_MAX has 309 digits before the point
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  return CStringW(std::wstring(buffer, result.ptr));
}

// An integer value, from whichever signed or unsigned type it came.
struct SInteger {
  bool m_negative = false;
  std::int64_t m_signed = 0;      // the value when negative
  std::uint64_t m_magnitude = 0;  // the value when not negative

  static SInteger Of(std::int64_t value) noexcept {
    return {value < 0, value, value < 0 ? 0 : static_cast<std::uint64_t>(value)};
  }
  // Above the int64 maximum m_signed does not hold the value, so FromInteger checks m_magnitude
  // before it uses m_signed.
  static SInteger Of(std::uint64_t value) noexcept { return {false, static_cast<std::int64_t>(value), value}; }
  double Real() const noexcept { return m_negative ? static_cast<double>(m_signed) : static_cast<double>(m_magnitude); }
};

// The integer in `type`, or null when it does not fit.
CbVariant FromInteger(const SInteger& value, CbVariant::EVariantType type) {
  // Starts as null, and a failed range check leaves it so: 3000000000 as eInt32 or -5 as eUInt32
  // gives null.
  CbVariant result;
  switch (type) {
    case CbVariant::eBool: result.SetBool(value.m_negative || value.m_magnitude != 0); break;
    case CbVariant::eInt32:
      if (value.m_negative ? value.m_signed >= std::numeric_limits<std::int32_t>::min()
                           : value.m_magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        result.SetInt32(static_cast<std::int32_t>(value.m_signed));
      break;
    case CbVariant::eInt64:
      if (value.m_negative || value.m_magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        result.SetInt64(value.m_signed);
      break;
    case CbVariant::eUInt32:
      if (!value.m_negative && value.m_magnitude <= std::numeric_limits<std::uint32_t>::max())
        result.SetUInt32(static_cast<std::uint32_t>(value.m_magnitude));
      break;
    case CbVariant::eUInt64:
      if (!value.m_negative) result.SetUInt64(value.m_magnitude);
      break;
    case CbVariant::eDouble: result.SetDouble(value.Real()); break;
    case CbVariant::eString:
      result.SetString(CStringW(value.m_negative ? std::to_wstring(value.m_signed).c_str()
                                                 : std::to_wstring(value.m_magnitude).c_str()));
      break;
    case CbVariant::eNull: break;
  }
  return result;
}

// The double in `type`: an integer type only when the value is integral and fits.
CbVariant FromDouble(double real, CbVariant::EVariantType type) {
  CbVariant result;
  switch (type) {
    case CbVariant::eBool: result.SetBool(real != 0.0); return result;
    case CbVariant::eString: result.SetString(FixedText(real)); return result;
    default:
      // The bound lies below 2^63 (about 9.223e18), which keeps both casts below in range. The
      // finite test comes first; 2.5, NaN and the infinities give null.
      if (!std::isfinite(real) || std::floor(real) != real || std::fabs(real) >= 9.2e18) return result;
      return FromInteger(
          real < 0 ? SInteger::Of(static_cast<std::int64_t>(real)) : SInteger::Of(static_cast<std::uint64_t>(real)),
          type);
  }
}

// The text read as `type`, or null when it does not read.
CbVariant FromText(const std::wstring& text, CbVariant::EVariantType type) {
  CbVariant result;
  switch (type) {
    case CbVariant::eBool:
      // These four spellings are the only ones, case included; "True" or "2" gives null.
      if (text == L"true" || text == L"1") result.SetBool(true);
      if (text == L"false" || text == L"0") result.SetBool(false);
      return result;
    case CbVariant::eInt32:
    case CbVariant::eInt64: {
      std::int64_t value;
      // Read at 64 bits, then narrowed by FromInteger: "3000000000" parses here but gives null for
      // eInt32.
      if (ParseInt64(text, value)) result = FromInteger(SInteger::Of(value), type);
      return result;
    }
    case CbVariant::eUInt32:
    case CbVariant::eUInt64: {
      std::uint64_t value;
      if (ParseUInt64(text, value)) result = FromInteger(SInteger::Of(value), type);
      return result;
    }
    case CbVariant::eDouble: {
      double value;
      if (ParseDouble(text, value)) result.SetDouble(value);
      return result;
    }
    default: return result;
  }
}

}  // namespace

// Drops the former text too, so a variant that turns from a string into a number does not keep it.
void CbVariant::SetNull() noexcept {
  m_type = eNull;
  m_uint = 0;
  m_string.Empty();
}

void CbVariant::SetBool(bool value) noexcept {
  SetNull();
  m_type = eBool;
  m_bool = value;
}

void CbVariant::SetInt32(std::int32_t value) noexcept {
  SetNull();
  m_type = eInt32;
  m_int = value;
}

void CbVariant::SetInt64(std::int64_t value) noexcept {
  SetNull();
  m_type = eInt64;
  m_int = value;
}

void CbVariant::SetUInt32(std::uint32_t value) noexcept {
  SetNull();
  m_type = eUInt32;
  m_uint = value;
}

void CbVariant::SetUInt64(std::uint64_t value) noexcept {
  SetNull();
  m_type = eUInt64;
  m_uint = value;
}

void CbVariant::SetDouble(double value) noexcept {
  SetNull();
  m_type = eDouble;
  m_double = value;
}

void CbVariant::SetString(const CStringW& value) {
  // Copied first, because `value` may be this variant's own m_string, which SetNull empties.
  CStringW copy(value);
  SetNull();
  m_type = eString;
  m_string = std::move(copy);
}

// The value in `type`, or a null variant when it does not convert.
CbVariant CbVariant::Converted(EVariantType type) const {
  if (type == m_type) return *this;
  switch (m_type) {
    case eBool:
      // Handled here because FromInteger would write "1" or "0" instead of the words.
      if (type == eString) return CbVariant(CStringW(m_bool ? L"true" : L"false"));
      return FromInteger(SInteger::Of(std::uint64_t{m_bool ? 1u : 0u}), type);
    case eInt32:
    case eInt64: return FromInteger(SInteger::Of(m_int), type);
    case eUInt32:
    case eUInt64: return FromInteger(SInteger::Of(m_uint), type);
    case eDouble: return FromDouble(m_double, type);
    case eString: return FromText(m_string.Str(), type);
    case eNull: break;
  }
  return CbVariant();
}

bool CbVariant::ConvertTo(EVariantType type) {
  if (type == m_type) return true;
  if (type == eNull) {
    SetNull();
    return true;
  }
  // Converted into a separate variant, so that a failure leaves this one as it was. A null variant
  // converts to no other type.
  CbVariant converted = Converted(type);
  if (converted.m_type != type) return false;
  *this = std::move(converted);
  return true;
}

// Any nonzero number is true, 0.5 included. Null and text that FromText does not know throw.
CbVariant::operator bool() const {
  const CbVariant value = Converted(eBool);
  if (value.m_type != eBool) throw CbException(__FILE__, __LINE__, "CbVariant::operator bool");
  return value.m_bool;
}

// Throws rather than wraps: -1 and 4294967296 do not convert, while the text "42" gives 42.
CbVariant::operator unsigned int() const {
  const CbVariant value = Converted(eUInt32);
  if (value.m_type != eUInt32) throw CbException(__FILE__, __LINE__, "CbVariant::operator unsigned int");
  return static_cast<unsigned int>(value.m_uint);
}

std::int64_t CbVariant::GetInt64() const {
  const CbVariant value = Converted(eInt64);
  if (value.m_type != eInt64) throw CbException(__FILE__, __LINE__, "CbVariant::GetInt64");
  return value.m_int;
}

// Integers beyond 2^53 may be rounded, as a double cannot hold each of them.
double CbVariant::GetDouble() const {
  const CbVariant value = Converted(eDouble);
  if (value.m_type != eDouble) throw CbException(__FILE__, __LINE__, "CbVariant::GetDouble");
  return value.m_double;
}

// Null throws instead of giving an empty text; the double 1.5 gives "1.500000".
CStringW CbVariant::GetString() const {
  const CbVariant value = Converted(eString);
  if (value.m_type != eString) throw CbException(__FILE__, __LINE__, "CbVariant::GetString");
  return value.m_string;
}

// Nothing is converted: an eInt32 5 and an eInt64 5 differ. A NaN is unequal even to itself.
bool CbVariant::operator==(const CbVariant& other) const noexcept {
  if (m_type != other.m_type) return false;
  switch (m_type) {
    case eNull: return true;
    case eBool: return m_bool == other.m_bool;
    case eInt32:
    case eInt64: return m_int == other.m_int;
    case eUInt32:
    case eUInt64: return m_uint == other.m_uint;
    case eDouble: return m_double == other.m_double;
    case eString: return m_string == other.m_string;
  }
  return false;
}

const wchar_t* CbVariant::TypeName(EVariantType type) noexcept {
  switch (type) {
    case eNull: return L"null";
    case eBool: return L"bool";
    case eInt32: return L"int32";
    case eInt64: return L"int64";
    case eUInt32: return L"uint32";
    case eUInt64: return L"uint64";
    case eDouble: return L"double";
    case eString: return L"string";
  }
  // Reached only by a value that is none of the enumerators, so a caller with an unchecked type
  // must test for null.
  return nullptr;
}
