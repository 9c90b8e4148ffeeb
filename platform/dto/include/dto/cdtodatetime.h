#pragma once

#include <cstdint>

#include "base/cstringt.h"
#include "dto/dto_export.h"
#include "dto/idto.h"

namespace Dto {

// A date and time as a service reports it: the local calendar date and time of day,
// and the offset of that local time from UTC. The values are not checked; a
// default object holds zeros.
// Type name "Dto.CDtoDateTime".
class DTO_API CDtoDateTime : public IDto {
 public:
  CDtoDateTime();
  // Copies every field; the copy shares no text with the original.
  CDtoDateTime(const CDtoDateTime& other);
  CDtoDateTime& operator=(const CDtoDateTime& other);
  // Takes the other record's contents over, without copying its texts.
  CDtoDateTime(CDtoDateTime&& other) noexcept = default;
  CDtoDateTime& operator=(CDtoDateTime&& other) noexcept = default;
  ~CDtoDateTime() override;

  // True when every field is equal.
  bool operator==(const CDtoDateTime& other) const;
  bool operator!=(const CDtoDateTime& other) const;

  // Year, e.g. 2024.
  std::int32_t GetYear() const { return m_year; }
  void SetYear(std::int32_t year) { m_year = year; }

  // Month of the year, 1 to 12.
  std::int32_t GetMonth() const { return m_month; }
  void SetMonth(std::int32_t month) { m_month = month; }

  // Day of the month, 1 to 31.
  std::int32_t GetDay() const { return m_day; }
  void SetDay(std::int32_t day) { m_day = day; }

  // Hour of the day, 0 to 23.
  std::int32_t GetHour() const { return m_hour; }
  void SetHour(std::int32_t hour) { m_hour = hour; }

  // Minute of the hour, 0 to 59.
  std::int32_t GetMinute() const { return m_minute; }
  void SetMinute(std::int32_t minute) { m_minute = minute; }

  // Second of the minute, 0 to 60 (a leap second).
  std::int32_t GetSecond() const { return m_second; }
  void SetSecond(std::int32_t second) { m_second = second; }

  // Millisecond of the second, 0 to 999.
  std::int32_t GetMillisecond() const { return m_millisecond; }
  void SetMillisecond(std::int32_t millisecond) { m_millisecond = millisecond; }

  // Local time minus UTC, in minutes (+60 for UTC+01:00).
  std::int32_t GetUtcOffsetMinutes() const { return m_utcOffsetMinutes; }
  void SetUtcOffsetMinutes(std::int32_t utcOffsetMinutes) { m_utcOffsetMinutes = utcOffsetMinutes; }

  const wchar_t* GetTypeName() const override;
  void WriteFields(Persistence::IFieldWriter& writer) const override;
  void ReadFields(Persistence::IFieldReader& reader) override;

 private:
  // Presents the fields in their XML order to a writer or a reader.
  template <class Self, class Visitor>
  static void VisitFields(Self& self, Visitor& visitor);

  std::int32_t m_year = 0;
  std::int32_t m_month = 0;
  std::int32_t m_day = 0;
  std::int32_t m_hour = 0;
  std::int32_t m_minute = 0;
  std::int32_t m_second = 0;
  std::int32_t m_millisecond = 0;
  std::int32_t m_utcOffsetMinutes = 0;
};

}  // namespace Dto
