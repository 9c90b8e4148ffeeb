#pragma once

#include <string_view>

// The six agent classes of the service agent library, as this host uses them.
enum class EAgentKind { eDateTime, eStatus, eServer, ePatientManager, ePatientData, ePatientDataList };

struct SAgentKind {
  EAgentKind m_kind;
  const char* m_option;        // the name the --agent option takes
  const char* m_className;     // the class the container creates the agent of
  const char* m_hostName;      // the name this host defines the agent under
  const wchar_t* m_replyFile;  // the simulated service's usual reply
  bool m_waits;                // blocks in GetResult until a reply is delivered
};

// One row per kind, in the order of EAgentKind.
inline constexpr SAgentKind kAgentKinds[] = {
    {EAgentKind::eDateTime, "datetime", "CServiceAgentDateTime", "host.datetime", L"datetime.xml", false},
    {EAgentKind::eStatus, "status", "CServiceAgentStatus", "host.status", L"status.xml", false},
    {EAgentKind::eServer, "server", "CServiceAgentTalvorServer", "host.server", L"server.xml", true},
    {EAgentKind::ePatientManager, "patientmanager", "CServiceAgentPatientManager", "host.patientmanager",
     L"patientmanager.xml", true},
    {EAgentKind::ePatientData, "patientdata", "CServiceAgentPatientData", "host.patientdata", L"patientdata.xml", true},
    {EAgentKind::ePatientDataList, "patientdatalist", "CServiceAgentPatientDataList", "host.patientdatalist",
     L"patientdatalist.xml", true},
};

inline const SAgentKind& AgentKind(EAgentKind kind) { return kAgentKinds[static_cast<int>(kind)]; }

// The row whose option name is `option`, or null.
inline const SAgentKind* FindAgentKind(std::string_view option) {
  for (const SAgentKind& row : kAgentKinds) {
    if (option == row.m_option) return &row;
  }
  return nullptr;
}
