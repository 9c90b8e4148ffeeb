#include "base/cbvariant.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/cbexception.h"

namespace {

bool ParseUInt64(const std::wstring& text, std::uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  std::uint64_t result = 0;
  for (wchar_t ch : text) {
    if (ch < L'0' || ch > L'9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(ch - L'0');
    if (result > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    result = result * 10 + digit;
  }
  value = result;
  return true;
}

bool ParseInt64(const std::wstring& text, std::int64_t& value) {
  const bool negative = !text.empty() && text[0] == L'-';
  std::uint64_t magnitude;
  if (!ParseUInt64(negative ? text.substr(1) : text, magnitude)) return false;
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  if (magnitude > limit) return false;
  value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

bool ParseDouble(const std::wstring& text, double& value) {
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  errno = 0;
  const double result = std::wcstod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(result)) return false;
  value = result;
  return true;
}

}  // namespace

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
  CStringW copy(value);
  SetNull();
  m_type = eString;
  m_string = std::move(copy);
}

// The value in `type`, or a null variant when it does not convert.
CbVariant CbVariant::Converted(EVariantType type) const {
  CbVariant result;
  if (type == m_type) return *this;

  // Read the value as a signed or unsigned integer, a double or a text.
  bool isInteger = false;
  bool isNegative = false;
  std::uint64_t magnitude = 0;  // the value when not negative
  std::int64_t signedValue = 0;
  double real = 0.0;
  switch (m_type) {
    case eNull:
      return result;
    case eBool:
      isInteger = true;
      magnitude = m_bool ? 1 : 0;
      signedValue = static_cast<std::int64_t>(magnitude);
      real = static_cast<double>(magnitude);
      break;
    case eInt32:
    case eInt64:
      isInteger = true;
      signedValue = m_int;
      isNegative = m_int < 0;
      magnitude = isNegative ? 0 : static_cast<std::uint64_t>(m_int);
      real = static_cast<double>(m_int);
      break;
    case eUInt32:
    case eUInt64:
      isInteger = true;
      magnitude = m_uint;
      signedValue = static_cast<std::int64_t>(m_uint);
      real = static_cast<double>(m_uint);
      break;
    case eDouble:
      real = m_double;
      break;
    case eString:
      break;
  }

  if (m_type == eString) {
    const std::wstring& text = m_string.Str();
    switch (type) {
      case eBool:
        if (text == L"true" || text == L"1") result.SetBool(true);
        if (text == L"false" || text == L"0") result.SetBool(false);
        return result;
      case eInt32:
      case eInt64: {
        std::int64_t value;
        if (ParseInt64(text, value)) result = CbVariant(value).Converted(type);
        return result;
      }
      case eUInt32:
      case eUInt64: {
        std::uint64_t value;
        if (ParseUInt64(text, value)) result = CbVariant(value).Converted(type);
        return result;
      }
      case eDouble: {
        double value;
        if (ParseDouble(text, value)) result.SetDouble(value);
        return result;
      }
      default:
        return result;
    }
  }

  if (m_type == eDouble) {
    const bool integral = std::isfinite(real) && std::floor(real) == real;
    switch (type) {
      case eBool:
        result.SetBool(real != 0.0);
        return result;
      case eString: {
        result.SetString(CStringW(std::to_wstring(real).c_str()));
        return result;
      }
      default:
        if (!integral || std::fabs(real) >= 9.2e18) return result;
        if (real < 0) {
          isNegative = true;
          signedValue = static_cast<std::int64_t>(real);
        } else {
          magnitude = static_cast<std::uint64_t>(real);
          signedValue = static_cast<std::int64_t>(magnitude);
        }
        isInteger = true;
        break;
    }
  }

  if (isInteger) {
    switch (type) {
      case eBool:
        result.SetBool(isNegative || magnitude != 0);
        break;
      case eInt32:
        if (isNegative ? signedValue >= std::numeric_limits<std::int32_t>::min()
                       : magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
          result.SetInt32(static_cast<std::int32_t>(signedValue));
        break;
      case eInt64:
        if (isNegative || magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          result.SetInt64(signedValue);
        break;
      case eUInt32:
        if (!isNegative && magnitude <= std::numeric_limits<std::uint32_t>::max())
          result.SetUInt32(static_cast<std::uint32_t>(magnitude));
        break;
      case eUInt64:
        if (!isNegative) result.SetUInt64(magnitude);
        break;
      case eDouble:
        result.SetDouble(real);
        break;
      case eString:
        if (m_type == eBool) {
          result.SetString(m_bool ? L"true" : L"false");
        } else {
          result.SetString(CStringW(isNegative ? std::to_wstring(signedValue).c_str() : std::to_wstring(magnitude).c_str()));
        }
        break;
      case eNull:
        break;
    }
  }
  return result;
}

bool CbVariant::ConvertTo(EVariantType type) {
  if (type == m_type) return true;
  if (type == eNull) {
    SetNull();
    return true;
  }
  CbVariant converted = Converted(type);
  if (converted.m_type != type) return false;
  *this = std::move(converted);
  return true;
}

CbVariant::operator bool() const {
  const CbVariant value = Converted(eBool);
  if (value.m_type != eBool) throw CbException(__FILE__, __LINE__, "CbVariant::operator bool");
  return value.m_bool;
}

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

double CbVariant::GetDouble() const {
  const CbVariant value = Converted(eDouble);
  if (value.m_type != eDouble) throw CbException(__FILE__, __LINE__, "CbVariant::GetDouble");
  return value.m_double;
}

CStringW CbVariant::GetString() const {
  const CbVariant value = Converted(eString);
  if (value.m_type != eString) throw CbException(__FILE__, __LINE__, "CbVariant::GetString");
  return value.m_string;
}

bool CbVariant::operator==(const CbVariant& other) const noexcept {
  if (m_type != other.m_type) return false;
  switch (m_type) {
    case eNull:
      return true;
    case eBool:
      return m_bool == other.m_bool;
    case eInt32:
    case eInt64:
      return m_int == other.m_int;
    case eUInt32:
    case eUInt64:
      return m_uint == other.m_uint;
    case eDouble:
      return m_double == other.m_double;
    case eString:
      return m_string == other.m_string;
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
  return nullptr;
}
