/*
 * Implements the server record: equality over its name, version, address and port, and the single
 * field list that both the writer and the reader follow.
 */
#include "dto/cdtotalvorserver.h"

#include "persistence/ifieldreader.h"
#include "persistence/ifieldwriter.h"

namespace Dto {

CDtoTalvorServer::CDtoTalvorServer() = default;
CDtoTalvorServer::CDtoTalvorServer(const CDtoTalvorServer& other) = default;
CDtoTalvorServer& CDtoTalvorServer::operator=(const CDtoTalvorServer& other) = default;
CDtoTalvorServer::~CDtoTalvorServer() = default;

// The address is compared as text, so a host name and the IP address it resolves to count as
// different servers.
bool CDtoTalvorServer::operator==(const CDtoTalvorServer& other) const {
  return m_name == other.m_name && m_version == other.m_version && m_address == other.m_address &&
         m_port == other.m_port;
}

bool CDtoTalvorServer::operator!=(const CDtoTalvorServer& other) const { return !(*this == other); }

const wchar_t* CDtoTalvorServer::GetTypeName() const { return L"Dto.CDtoTalvorServer"; }

// A member left out here would be neither written nor read, though operator== might still compare
// it.
template <class Self, class Visitor>
void CDtoTalvorServer::VisitFields(Self& self, Visitor& visitor) {
  visitor.Field(L"Name", self.m_name);
  visitor.Field(L"Version", self.m_version);
  visitor.Field(L"Address", self.m_address);
  visitor.Field(L"Port", self.m_port);
}

void CDtoTalvorServer::WriteFields(Persistence::IFieldWriter& writer) const { VisitFields(*this, writer); }

void CDtoTalvorServer::ReadFields(Persistence::IFieldReader& reader) {
  Persistence::CFieldBinder binder(reader);
  VisitFields(*this, binder);
}

}  // namespace Dto
