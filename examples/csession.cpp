/*
 * Drives a scripted run against the host's agents and prints each step through Report. Run either
 * shows the one agent picked in the options, or adds the agents of kAgentKinds, shows them in a
 * fixed order and goes on to error replies, bad replies and the discovery data. Every agent
 * request goes through Ask, which checks the class of the DTO that comes back, passes it to a show
 * function, and turns exceptions into report lines so that the next step still runs. A step that
 * wants a special reply names its file to m_script before it asks.
 */
#include "csession.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "base/cbexception.h"
#include "base/cbsingleton.h"
#include "base/cbtext.h"
#include "ctemporarysettings.h"
#include "dto/cdtodatetime.h"
#include "dto/cdtopatientdata.h"
#include "dto/cdtopatientdatalist.h"
#include "dto/cdtopatienthead.h"
#include "dto/cdtopatientmanager.h"
#include "dto/cdtostatus.h"
#include "dto/cdtotalvorserver.h"
#include "hosttext.h"
#include "iobase/zucparametermanagercore.h"
#include "report.h"

using HostText::Number;
using HostText::Quoted;

namespace {

// Used three times in ShowDiscoveryData: for the store before and after the call, and to find the
// line in the copied file, so that the three report lines can be compared.
const wchar_t kServerAddressKey[] = L"TalvorServerIpAddress";

// Asks the agent, with `query` or none, and shows its DTO as a TDto through
// `show`. An error reply arrives as an exception when the result is collected;
// it is shown through the common formatter.
template <class TDto, class F>
void Ask(IServiceAgentProxy& agent, Dto::IDto* query, F show) {
  try {
    // The result is a plain pointer that is not deleted here. What `show` wants to keep it must
    // copy, as ShowPatientList does with the first id.
    Dto::IDto* result = agent.Request(query);
    if (!result) {
      Report::Field(L"result", L"none: the query was not sent");
      return;
    }
    // The cast gives null when the reply is neither a TDto nor derived from it. The type name is
    // then reported and `show` is not called, so a show function can rely on its DTO's class.
    const auto* dto = dynamic_cast<const TDto*>(result);
    if (!dto) {
      Report::Field(L"result", CStringW(L"a DTO of another class: ") + result->GetTypeName());
      return;
    }
    // Called inside the try block, so an exception thrown while the fields are shown is reported
    // like a failed request.
    show(*dto);
  } catch (const CbException& exception) {
    // The library's error exceptions derive from CbException, whose type
    // information the base library exports: no link with the library needed.
    Report::Exception(exception);
  } catch (const std::exception& exception) {
    Report::Field(L"failure", HostText::Widen(exception.what()));
  }
}

// Takes three ints whatever the format needs: printf ignores surplus arguments, which is why the
// minutes of the offset are passed with two zeros. The format may only hold conversions that take
// an int, and snprintf cuts the text at 63 characters.
CStringW Printed(const char* format, int a, int b, int c) {
  char text[64];
  std::snprintf(text, sizeof(text), format, a, b, c);
  return HostText::Widen(text);
}

void ShowDateTimeRecord(const Dto::CDtoDateTime& time) {
  const int offset = time.GetUtcOffsetMinutes();
  CStringW text = Printed("%04d-%02d-%02d", time.GetYear(), time.GetMonth(), time.GetDay());
  text += Printed(" %02d:%02d:%02d", time.GetHour(), time.GetMinute(), time.GetSecond());
  // The sign comes from the whole offset and the digits from its absolute value. An offset of -210
  // minutes gives '-', 210 / 60 = 3 and 210 % 60 = 30, so "UTC-03:30". Dividing the signed value
  // would lose the sign below one hour: -30 / 60 is 0, yet the text must be "UTC-00:30".
  text += Printed(".%03d UTC%c%02d", time.GetMillisecond(), offset < 0 ? '-' : '+', std::abs(offset) / 60);
  text += Printed(":%02d", std::abs(offset) % 60, 0, 0);
  Report::Field(L"date and time", text);
}

void ShowStatusRecord(const Dto::CDtoStatus& status) {
  Report::Field(L"status code", Number(status.GetStatusCode()));
  Report::Field(L"status text", Quoted(status.GetStatusText()));
  Report::Field(L"online", status.IsOnline() ? CStringW(L"yes") : CStringW(L"no"));
  Report::Field(L"state flags", Number(status.GetStateFlags()));
  Report::Field(L"taken at", status.GetTimestamp());
}

void ShowServerRecord(const Dto::CDtoTalvorServer& server) {
  Report::Field(L"name", Quoted(server.GetName()));
  Report::Field(L"version", Quoted(server.GetVersion()));
  Report::Field(L"address", Quoted(server.GetAddress()));
  Report::Field(L"port", Number(server.GetPort()));
}

void ShowManagerRecord(const Dto::CDtoPatientManager& manager) {
  Report::Field(L"manager id", Number(manager.GetManagerId()));
  Report::Field(L"name", Quoted(manager.GetName()));
  Report::Field(L"patients", Number(manager.GetPatientCount()));
  Report::Field(L"version", Quoted(manager.GetVersion()));
}

void ShowPatientRecord(const Dto::CDtoPatientData& patient) {
  Report::Field(L"patient id", patient.GetPatientId());
  Report::Field(L"name", patient.GetFamilyName() + L", " + patient.GetGivenName());
  Report::Field(L"born", patient.GetBirthDate());
  Report::Field(L"sex", patient.GetSex());
  Report::Field(L"address", Quoted(patient.GetAddress()));
  Report::Field(L"comment", Quoted(patient.GetComment()));
  Report::Field(L"revision", Number(patient.GetRevision()));
}

// "key = type:value" as the store holds it.
CStringW StoredValue(const ZuCParameterManagerCore& store, const wchar_t* key) {
  CbVariant value;
  if (!store.GetParameterValue(key, value)) return CStringW(key) + L" is not stored";
  // A null type name is shown as a question mark, so a value whose type has no name still gives a
  // line.
  const wchar_t* type = CbVariant::TypeName(value.GetType());
  return CStringW(key) + L" = " + (type ? type : L"?") + L":" + value.GetString();
}

// The line of the settings file that sets `key`, as the file holds it.
CStringW FileLine(const std::filesystem::path& file, const wchar_t* key) {
  // Binary mode keeps the line ends as they are stored, hence the '\r' removed by hand below. A
  // file that cannot be opened yields no lines and ends in the "no line sets" text.
  std::ifstream in(file, std::ios::binary);
  const std::string wanted = HostText::Narrow(key);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first line that begins with the key's text is returned whole. On a line shorter than the
    // key, compare uses what there is and reports a difference, so empty lines need no test of
    // their own.
    if (line.compare(0, wanted.size(), wanted) == 0) return HostText::Widen(line);
  }
  return CStringW(L"no line sets ") + key;
}

}  // namespace

// The library, agents, script and options are kept by reference and must outlive the session; the
// path is copied.
CSession::CSession(const CAgentLibrary& library, CHostAgents& agents, CReplyScript& script, const SHostOptions& options,
                   const std::filesystem::path& settingsFile)
    : m_library(library), m_agents(agents), m_script(script), m_options(options), m_settingsFile(settingsFile) {}

int CSession::Run() {
  try {
    // With one agent chosen, the error replies, bad replies and discovery data are left out. The
    // result is 0 even if the request fails, because Ask has already reported that.
    if (m_options.m_agent) {
      const SAgentKind& kind = *m_options.m_agent;
      const CbReferencePtr<IServiceAgentProxy> agent = m_agents.Add(kind.m_hostName, kind.m_kind);
      Report::Field(L"agent", HostText::Widen(kind.m_hostName) + L" (" + HostText::Widen(kind.m_className) + L")");
      ShowAgent(kind.m_kind, *agent, HostText::Widen(m_options.m_patientId));
      return 0;
    }

    // Indexed by the enum value and not by the position in kAgentKinds, so the values of the kinds
    // must stay below the number of table entries. A kind missing from the table would leave a
    // null pointer that the lambda below dereferences.
    CbReferencePtr<IServiceAgentProxy> agents[std::size(kAgentKinds)];
    CStringW names;
    for (const SAgentKind& kind : kAgentKinds) {
      agents[static_cast<int>(kind.m_kind)] = m_agents.Add(kind.m_hostName, kind.m_kind);
      names += (names.IsEmpty() ? L"" : L", ") + HostText::Widen(kind.m_hostName);
    }
    Report::Field(L"agents", names);
    const auto agent = [&agents](EAgentKind kind) -> IServiceAgentProxy& { return *agents[static_cast<int>(kind)]; };

    // The list before the patient data: the data asked for is the list's first patient.
    CStringW patientId = HostText::Widen(m_options.m_patientId);
    for (const EAgentKind kind :
         {EAgentKind::eDateTime, EAgentKind::eStatus, EAgentKind::eServer, EAgentKind::ePatientManager,
          EAgentKind::ePatientDataList, EAgentKind::ePatientData}) {
      const CStringW first = ShowAgent(kind, agent(kind), patientId);
      // Only a list with a patient id changes the id. If the options name A and the list starts
      // with B, the patient data step asks for B; if the list is empty or its request fails, it
      // asks for A.
      if (!first.IsEmpty()) patientId = first;
    }
    ShowErrorReplies(agent(EAgentKind::ePatientData), agent(EAgentKind::eServer), agent(EAgentKind::ePatientManager));
    ShowBadReplies(agent(EAgentKind::eServer));
    // The discovery data alone decides the exit code here: failed requests were reported inside
    // Ask and do not reach this point.
    return ShowDiscoveryData() ? 0 : 1;
  } catch (const CbException& exception) {
    // Reached by failures outside Ask, such as an agent that cannot be added. The remaining steps
    // are skipped and the result is 1.
    Report::Section(L"The session stopped");
    Report::Exception(exception);
  } catch (const std::exception& exception) {
    Report::Section(L"The session stopped");
    Report::Field(L"failure", HostText::Widen(exception.what()));
  }
  return 1;
}

CStringW CSession::ShowAgent(EAgentKind kind, IServiceAgentProxy& agent, const CStringW& patientId) {
  switch (kind) {
    case EAgentKind::eDateTime:
      Report::Section(L"Date and time");
      // The four kinds without a query pass a null pointer. The class given to Ask has to be the
      // one the service replies with for this kind, or the reply is reported as a DTO of another
      // class.
      Ask<Dto::CDtoDateTime>(agent, nullptr, ShowDateTimeRecord);
      break;
    case EAgentKind::eStatus:
      Report::Section(L"Status");
      Ask<Dto::CDtoStatus>(agent, nullptr, ShowStatusRecord);
      break;
    case EAgentKind::eServer:
      Report::Section(L"Server");
      Ask<Dto::CDtoTalvorServer>(agent, nullptr, ShowServerRecord);
      break;
    case EAgentKind::ePatientManager:
      Report::Section(L"Patient manager");
      Ask<Dto::CDtoPatientManager>(agent, nullptr, ShowManagerRecord);
      break;
    case EAgentKind::ePatientData: ShowPatientData(agent, patientId); break;
    case EAgentKind::ePatientDataList: return ShowPatientList(agent);
  }
  return CStringW();
}

CStringW CSession::ShowPatientList(IServiceAgentProxy& agent) {
  Report::Section(L"Patient list");
  Dto::CDtoPatientHead head;
  // The escape makes the letter independent of the encoding in which the compiler reads this
  // source file.
  head.SetFamilyName(L"M\u00FCller");
  head.SetMaxRecords(50);
  Report::Field(L"query", L"family name " + Quoted(head.GetFamilyName()) + L", at most " +
                              Number(head.GetMaxRecords()) + L" records");
  // Captured by reference, which is sound because Ask calls the lambda before it returns. It stays
  // empty when the request fails or the list has no records.
  CStringW first;
  Ask<Dto::CDtoPatientDataList>(agent, &head, [&first](const Dto::CDtoPatientDataList& list) {
    Report::Field(L"records", Number(static_cast<std::uint64_t>(list.GetPatientDataList().size())));
    for (const Dto::CDtoPatientData& record : list.GetPatientDataList()) {
      if (first.IsEmpty()) first = record.GetPatientId();
      Report::Field(record.GetPatientId(), record.GetFamilyName() + L", " + record.GetGivenName() + L", born " +
                                               record.GetBirthDate() + L", " + record.GetSex());
    }
  });
  return first;
}

void CSession::ShowPatientData(IServiceAgentProxy& agent, const CStringW& patientId) {
  Report::Section(L"Patient data of " + patientId);
  // The same class serves as query and as reply; in the query only the id is set.
  Dto::CDtoPatientData query;
  query.SetPatientId(patientId);
  Ask<Dto::CDtoPatientData>(agent, &query, ShowPatientRecord);
}

void CSession::ShowErrorReplies(IServiceAgentProxy& patientData, IServiceAgentProxy& server,
                                IServiceAgentProxy& manager) {
  Report::Section(L"Error replies");
  Report::Line(L"-- patient data of P-999999, whom the service does not know (error id 102)");
  Dto::CDtoPatientData query;
  query.SetPatientId(L"P-999999");
  // No script file is named for this one: the error comes from the service's ordinary lookup of an
  // id it does not know.
  Ask<Dto::CDtoPatientData>(patientData, &query, ShowPatientRecord);

  Report::Line(L"-- server, answered with error-server-unavailable.xml (error id 3)");
  // Has to come before the request, because the service takes the file from the script while the
  // request is being made. The file is filed under the host name, so it meets this agent's request
  // and not another's.
  m_script.ServeNextFrom(AgentKind(EAgentKind::eServer).m_hostName, L"error-server-unavailable.xml");
  Ask<Dto::CDtoTalvorServer>(server, nullptr, ShowServerRecord);

  Report::Line(L"-- patient manager, answered with error-id-out-of-range.xml (error id 250)");
  m_script.ServeNextFrom(AgentKind(EAgentKind::ePatientManager).m_hostName, L"error-id-out-of-range.xml");
  Ask<Dto::CDtoPatientManager>(manager, nullptr, ShowManagerRecord);
}

void CSession::ShowBadReplies(IServiceAgentProxy& server) {
  Report::Section(L"Bad replies");
  const char* const name = AgentKind(EAgentKind::eServer).m_hostName;
  Report::Line(L"-- server, answered with bad-malformed.xml (cut off after two fields)");
  m_script.ServeNextFrom(name, L"bad-malformed.xml");
  Ask<Dto::CDtoTalvorServer>(server, nullptr, ShowServerRecord);

  Report::Line(L"-- server, answered with bad-wrong-class.xml (a Dto.CDtoStatus)");
  m_script.ServeNextFrom(name, L"bad-wrong-class.xml");
  Ask<Dto::CDtoTalvorServer>(server, nullptr, ShowServerRecord);

  Report::Line(L"-- server, answered as usual");
  // Repeats the plain request on the same proxy to show whether the agent still works after two
  // bad replies.
  Ask<Dto::CDtoTalvorServer>(server, nullptr, ShowServerRecord);

  Report::Line(L"-- a reply to a name the container does not know");
  // Calls the library's entry point directly, past the service and the watchdog, since no request
  // belongs to this reply. The result is only reported.
  const bool delivered = m_library.InvokeMessage()(L"host.nobody", L"Dto.CDtoStatus", L"<Dto.CDtoStatus/>");
  Report::Field(L"InvokeMessage", delivered ? CStringW(L"true") : CStringW(L"false"));
}

bool CSession::ShowDiscoveryData() {
  Report::Section(L"Discovery data");
  Report::Field(L"settings file", HostText::PathToWide(m_settingsFile));
  try {
    // Has to live until the last report line below, which still reads the copy at its path.
    const CTemporarySettings copy(m_settingsFile);
    // A reference to the shared store, not a copy, so the second StoredValue call sees what
    // GetDiscoveryData changed in it.
    const ZuCParameterManagerCore& store = CbSingleton<ZuCParameterManagerCore>::GetInstance();
    Report::Field(L"loaded from", L"a temporary copy, " + HostText::PathToWide(copy.GetPath()));
    Report::Field(L"store before", StoredValue(store, kServerAddressKey));

    SDiscoveryData record;
    // Clears the record, padding included, so the library is not handed indeterminate bytes.
    std::memset(&record, 0, sizeof(record));
    const bool read = m_library.GetDiscoveryData()(&record);
    Report::Field(L"GetDiscoveryData", read ? CStringW(L"true") : CStringW(L"false: a parameter is missing or wrong"));
    if (read) {
      Report::Field(L"server mode", record.m_serverModeIsAuto ? CStringW(L"automatic") : CStringW(L"manual"));
      Report::Field(L"server", HostText::FromRecord(record.m_serverAddress) + L" port " + Number(record.m_serverPort));
      Report::Field(L"server time-out", Number(record.m_serverTimeout));
      Report::Field(L"discovery server", HostText::FromRecord(record.m_discoveryServerAddress) + L" port " +
                                             Number(record.m_discoveryServerPort));
    }
    // Reported even when the call returned false, as the call may have touched the store before it
    // gave up.
    Report::Field(L"store after", StoredValue(store, kServerAddressKey));
    Report::Field(L"file after", FileLine(copy.GetPath(), kServerAddressKey));
    return true;
  } catch (const CbException& exception) {
    Report::Exception(exception);
  } catch (const std::filesystem::filesystem_error& exception) {
    // This handler must precede the one for std::exception, its base class, or it would never be
    // reached. Only the error code's message is shown, without the paths that what() may add.
    Report::Field(L"failure", L"the settings file could not be copied: " + HostText::Widen(exception.code().message()));
  } catch (const std::exception& exception) {
    Report::Field(L"failure", HostText::Widen(exception.what()));
  }
  return false;
}
