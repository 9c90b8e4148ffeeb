#pragma once

#include <cstdint>

#include "base/cstringt.h"
#include "dto/dto_export.h"
#include "dto/idto.h"

namespace Dto {

// The state of the service as it reports it.
// Type name "Dto.CDtoStatus".
class DTO_API CDtoStatus : public IDto {
 public:
  CDtoStatus();
  // Copies every field; the copy shares no text with the original.
  CDtoStatus(const CDtoStatus& other);
  CDtoStatus& operator=(const CDtoStatus& other);
  // Takes the other record's contents over, without copying its texts.
  CDtoStatus(CDtoStatus&& other) noexcept = default;
  CDtoStatus& operator=(CDtoStatus&& other) noexcept = default;
  ~CDtoStatus() override;

  // True when every field is equal.
  bool operator==(const CDtoStatus& other) const;
  bool operator!=(const CDtoStatus& other) const;

  // The service's status code; 0 when it works normally.
  std::int32_t GetStatusCode() const { return m_statusCode; }
  void SetStatusCode(std::int32_t statusCode) { m_statusCode = statusCode; }

  // A readable description of the status.
  CStringW GetStatusText() const { return m_statusText; }
  void SetStatusText(const CStringW& statusText) { m_statusText = statusText; }

  // True when the service is online and accepts requests.
  bool IsOnline() const { return m_online; }
  void SetOnline(bool online) { m_online = online; }

  // The service's state bits; their meaning is the service's.
  std::uint32_t GetStateFlags() const { return m_stateFlags; }
  void SetStateFlags(std::uint32_t stateFlags) { m_stateFlags = stateFlags; }

  // When the status was taken, as the service writes it (ISO 8601).
  CStringW GetTimestamp() const { return m_timestamp; }
  void SetTimestamp(const CStringW& timestamp) { m_timestamp = timestamp; }

  const wchar_t* GetTypeName() const override;
  void WriteFields(Persistence::IFieldWriter& writer) const override;
  void ReadFields(Persistence::IFieldReader& reader) override;

 private:
  // Presents the fields in their XML order to a writer or a reader.
  template <class Self, class Visitor>
  static void VisitFields(Self& self, Visitor& visitor);

  std::int32_t m_statusCode = 0;
  CStringW m_statusText;
  bool m_online = false;
  std::uint32_t m_stateFlags = 0;
  CStringW m_timestamp;
};

}  // namespace Dto
