#pragma once

#include <cstdint>

#include "base/cstringt.h"
#include "dto/dto_export.h"
#include "dto/idto.h"

namespace Dto {

// The server record: the server's name, version and where it listens.
// Type name "Dto.CDtoTalvorServer".
class DTO_API CDtoTalvorServer : public IDto {
 public:
  CDtoTalvorServer();
  // Copies every field; the copy shares no text with the original.
  CDtoTalvorServer(const CDtoTalvorServer& other);
  CDtoTalvorServer& operator=(const CDtoTalvorServer& other);
  // Takes the other record's contents over, without copying its texts.
  CDtoTalvorServer(CDtoTalvorServer&& other) noexcept = default;
  CDtoTalvorServer& operator=(CDtoTalvorServer&& other) noexcept = default;
  ~CDtoTalvorServer() override;

  // True when every field is equal.
  bool operator==(const CDtoTalvorServer& other) const;
  bool operator!=(const CDtoTalvorServer& other) const;

  // The server's name.
  CStringW GetName() const { return m_name; }
  void SetName(const CStringW& name) { m_name = name; }

  // The server's version.
  CStringW GetVersion() const { return m_version; }
  void SetVersion(const CStringW& version) { m_version = version; }

  // The server's host name or IP address.
  CStringW GetAddress() const { return m_address; }
  void SetAddress(const CStringW& address) { m_address = address; }

  // The server's TCP port.
  std::uint32_t GetPort() const { return m_port; }
  void SetPort(std::uint32_t port) { m_port = port; }

  const wchar_t* GetTypeName() const override;
  void WriteFields(Persistence::IFieldWriter& writer) const override;
  void ReadFields(Persistence::IFieldReader& reader) override;

 private:
  // Presents the fields in their XML order to a writer or a reader.
  template <class Self, class Visitor>
  static void VisitFields(Self& self, Visitor& visitor);

  CStringW m_name;
  CStringW m_version;
  CStringW m_address;
  std::uint32_t m_port = 0;
};

}  // namespace Dto
