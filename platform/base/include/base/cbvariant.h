#pragma once

#include <cstdint>

#include "base/base_export.h"
#include "base/cstringt.h"

// A value of one of a few types, or null.
class BASE_API CbVariant {
 public:
  // Type codes. 1 is bool and 4 is unsigned 32-bit; the others are ours.
  enum EVariantType {
    eNull = 0,
    eBool = 1,
    eInt32 = 2,
    eInt64 = 3,
    eUInt32 = 4,
    eUInt64 = 5,
    eDouble = 6,
    eString = 7,
  };

  CbVariant() noexcept = default;
  // A variant holding `value`, of the type that matches it.
  explicit CbVariant(bool value) noexcept { SetBool(value); }
  explicit CbVariant(std::uint32_t value) noexcept { SetUInt32(value); }
  explicit CbVariant(std::int32_t value) noexcept { SetInt32(value); }
  explicit CbVariant(std::int64_t value) noexcept { SetInt64(value); }
  explicit CbVariant(std::uint64_t value) noexcept { SetUInt64(value); }
  explicit CbVariant(double value) noexcept { SetDouble(value); }
  explicit CbVariant(const CStringW& value) { SetString(value); }
  // Copies type and value.
  CbVariant(const CbVariant&) = default;
  CbVariant& operator=(const CbVariant&) = default;
  ~CbVariant() = default;

  // The type of the value held.
  EVariantType GetType() const noexcept { return m_type; }
  // True when no value is held (eNull).
  bool IsNull() const noexcept { return m_type == eNull; }

  // Holds no value.
  void SetNull() noexcept;
  // Holds `value` as a bool.
  void SetBool(bool value) noexcept;
  // Holds `value` as a 32-bit signed integer.
  void SetInt32(std::int32_t value) noexcept;
  // Holds `value` as a 64-bit signed integer.
  void SetInt64(std::int64_t value) noexcept;
  // Holds `value` as a 32-bit unsigned integer.
  void SetUInt32(std::uint32_t value) noexcept;
  // Holds `value` as a 64-bit unsigned integer.
  void SetUInt64(std::uint64_t value) noexcept;
  // Holds `value` as a double.
  void SetDouble(double value) noexcept;
  // Holds `value` as text.
  void SetString(const CStringW& value);

  // Converts the value in place. Numbers convert to each other when the value
  // fits the target exactly, to bool as "not zero", and to text in decimal
  // (a double with six digits after the point); text converts when it reads as
  // the target: "true"/"false", decimal digits with an optional leading '-', and
  // for a double also a '.' fraction and an exponent. Text never depends on the
  // locale and takes no spaces, '+' or hex. Returns false, leaving the value
  // unchanged, when it does not convert.
  bool ConvertTo(EVariantType type);

  // The value in the given type, converted as ConvertTo does.
  // Throw CbException when it does not convert.
  explicit operator bool() const;
  // As an unsigned int; throws CbException when the value does not convert.
  explicit operator unsigned int() const;
  // As a 64-bit integer; throws CbException when the value does not convert.
  std::int64_t GetInt64() const;
  // As a double; throws CbException when the value does not convert.
  double GetDouble() const;
  // As text; throws CbException when the value does not convert.
  CStringW GetString() const;

  // Equal type and equal value.
  bool operator==(const CbVariant& other) const noexcept;
  bool operator!=(const CbVariant& other) const noexcept { return !(*this == other); }

  // The name of a type code ("bool", "uint32", ...); null for an unknown code.
  static const wchar_t* TypeName(EVariantType type) noexcept;

 private:
  CbVariant Converted(EVariantType type) const;

  EVariantType m_type = eNull;
  union {
    std::uint64_t m_uint = 0;
    std::int64_t m_int;
    bool m_bool;
    double m_double;
  };
  CStringW m_string;
};
