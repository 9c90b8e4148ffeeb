/*
 * Describes each agent as a struct of constants and static functions, so that one typed test body
 * can serve all of them through TypeParam. The type lists near the end choose which rows a suite
 * runs over, and CreateAgent turns a row into a live agent through its wrapper. The rows must
 * offer the same member names, because a test body is compiled once for each row. The line
 * constants follow the agents' sources: an edit that moves such a line needs the matching change
 * here.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dto/cdtodatetime.h"
#include "dto/cdtopatientdata.h"
#include "dto/cdtopatientdatalist.h"
#include "dto/cdtopatientmanager.h"
#include "dto/cdtostatus.h"
#include "dto/cdtotalvorserver.h"
#include "ioc/ibeanwrapper.h"
#include "serviceagent/cserviceagentdatetime.h"
#include "serviceagent/cserviceagentpatientdata.h"
#include "serviceagent/cserviceagentpatientdatalist.h"
#include "serviceagent/cserviceagentpatientmanager.h"
#include "serviceagent/cserviceagentstatus.h"
#include "serviceagent/cserviceagenttalvorserver.h"
#include "serviceagent/serviceagent.h"
#include "workflow/icommandprocessor.h"

// One row of values per agent, for the tests that run one body over the agents.
struct CServiceAgentDateTimeTraits {
  using AgentType = CServiceAgentDateTime;
  using DtoType = Dto::CDtoDateTime;
  // A record that differs from the default one.
  static DtoType Sample() {
    // The tests serialize one sample and compare it with the record read back, so the values must
    // survive the trip through XML.
    DtoType d;
    d.SetYear(2026);
    d.SetMonth(12);
    d.SetDay(22);
    d.SetHour(16);
    return d;
  }
  // Used both as the class name passed to ExecCreateMethod and as the type's name in the test
  // output, so it must be exactly the name the wrapper accepts.
  static constexpr const char* kClassName = "CServiceAgentDateTime";
  // Compared as a whole string with the exception's function name: qualified, without a parameter
  // list.
  static constexpr const char* kConstructorFunction = "CServiceAgentDateTime::CServiceAgentDateTime";
  static constexpr const char* kWrapperFile = "cserviceagentdatetime_wrapper.cpp";
  // Matched against the end of the reported path, so it holds no directory and does not depend on
  // where the sources are built.
  static constexpr const char* kAgentFile = "cserviceagentdatetime.h";
  static constexpr unsigned int kWrapperLine = 271;
  // The line in kAgentFile reported when the constructor gets an empty command processor.
  static constexpr unsigned int kConstructorLine = 46;
  // Zero because an error reply raises nothing in this agent; the tests that compare this value
  // run only over the waiting agents.
  static constexpr unsigned int kResultLine = 0;
  // Has to agree with WaitingAgentTraits below, which is a separate list kept by hand.
  static constexpr bool kWaits = false;
  // The caller owns the returned wrapper; CreateAgent puts it into a unique_ptr at once.
  static IOC::IBeanWrapper* Create() { return Create_CServiceAgentDateTime_Wrapper(); }
  static std::uint64_t GetMethods(std::uint64_t count, IOC::SMethodInfo* rows) {
    return GetMethods_CServiceAgentDateTime_Wrapper(count, rows);
  }
};

struct CServiceAgentStatusTraits {
  using AgentType = CServiceAgentStatus;
  using DtoType = Dto::CDtoStatus;
  // A record that differs from the default one.
  static DtoType Sample() {
    DtoType d;
    d.SetStatusCode(7);
    // The last letter lies outside ASCII, so a narrowing step on the way through XML would show as
    // a difference.
    d.SetStatusText(L"ready \u00E4");
    return d;
  }
  static constexpr const char* kClassName = "CServiceAgentStatus";
  static constexpr const char* kConstructorFunction = "CServiceAgentStatus::CServiceAgentStatus";
  static constexpr const char* kWrapperFile = "cserviceagentstatus_wrapper.cpp";
  static constexpr const char* kAgentFile = "cserviceagentstatus.h";
  static constexpr unsigned int kWrapperLine = 269;
  static constexpr unsigned int kConstructorLine = 43;
  // Zero for the same reason as in the date and time row: no exception is raised from a reply.
  static constexpr unsigned int kResultLine = 0;
  static constexpr bool kWaits = false;
  static IOC::IBeanWrapper* Create() { return Create_CServiceAgentStatus_Wrapper(); }
  static std::uint64_t GetMethods(std::uint64_t count, IOC::SMethodInfo* rows) {
    return GetMethods_CServiceAgentStatus_Wrapper(count, rows);
  }
};

struct CServiceAgentPatientManagerTraits {
  using AgentType = CServiceAgentPatientManager;
  using DtoType = Dto::CDtoPatientManager;
  // A record that differs from the default one.
  static DtoType Sample() {
    DtoType d;
    d.SetManagerId(3);
    // The angle brackets and the ampersand have to be escaped in XML; written raw, they would
    // spoil the reply and the comparison would fail.
    d.SetName(L"Ward <7> & co");
    return d;
  }
  static constexpr const char* kClassName = "CServiceAgentPatientManager";
  static constexpr const char* kConstructorFunction = "CServiceAgentPatientManager::CServiceAgentPatientManager";
  static constexpr const char* kWrapperFile = "cserviceagentpatientmanager_wrapper.cpp";
  static constexpr const char* kAgentFile = "cserviceagentpatientmanager.h";
  static constexpr unsigned int kWrapperLine = 269;
  static constexpr unsigned int kConstructorLine = 44;
  // The line in kAgentFile that an exception reports when Request meets an error reply.
  static constexpr unsigned int kResultLine = 107;
  static constexpr bool kWaits = true;
  static IOC::IBeanWrapper* Create() { return Create_CServiceAgentPatientManager_Wrapper(); }
  static std::uint64_t GetMethods(std::uint64_t count, IOC::SMethodInfo* rows) {
    return GetMethods_CServiceAgentPatientManager_Wrapper(count, rows);
  }
};

struct CServiceAgentPatientDataTraits {
  using AgentType = CServiceAgentPatientData;
  using DtoType = Dto::CDtoPatientData;
  // A record that differs from the default one.
  static DtoType Sample() {
    DtoType d;
    d.SetPatientId(L"P-1");
    // A letter outside ASCII again, here in a name field.
    d.SetFamilyName(L"M\u00FCller");
    return d;
  }
  static constexpr const char* kClassName = "CServiceAgentPatientData";
  static constexpr const char* kConstructorFunction = "CServiceAgentPatientData::CServiceAgentPatientData";
  static constexpr const char* kWrapperFile = "cserviceagentpatientdata_wrapper.cpp";
  static constexpr const char* kAgentFile = "cserviceagentpatientdata.h";
  static constexpr unsigned int kWrapperLine = 269;
  static constexpr unsigned int kConstructorLine = 44;
  static constexpr unsigned int kResultLine = 105;
  static constexpr bool kWaits = true;
  static IOC::IBeanWrapper* Create() { return Create_CServiceAgentPatientData_Wrapper(); }
  static std::uint64_t GetMethods(std::uint64_t count, IOC::SMethodInfo* rows) {
    return GetMethods_CServiceAgentPatientData_Wrapper(count, rows);
  }
};

struct CServiceAgentPatientDataListTraits {
  using AgentType = CServiceAgentPatientDataList;
  using DtoType = Dto::CDtoPatientDataList;
  // A record that differs from the default one.
  static DtoType Sample() {
    DtoType d;
    Dto::CDtoPatientData record;
    record.SetPatientId(L"P-2");
    // Two equal entries show that the list keeps its length and does not merge duplicates. A list
    // of one would look like the body the agent builds from a single record.
    d.SetPatientDataList({record, record});
    return d;
  }
  static constexpr const char* kClassName = "CServiceAgentPatientDataList";
  static constexpr const char* kConstructorFunction = "CServiceAgentPatientDataList::CServiceAgentPatientDataList";
  static constexpr const char* kWrapperFile = "cserviceagentpatientdatalist_wrapper.cpp";
  // The only row that names a .cpp file: this agent's constructor and result code are in its
  // source, so the two line numbers below count in that file and not in the header.
  static constexpr const char* kAgentFile = "cserviceagentpatientdatalist.cpp";
  static constexpr unsigned int kWrapperLine = 271;
  static constexpr unsigned int kConstructorLine = 19;
  static constexpr unsigned int kResultLine = 113;
  static constexpr bool kWaits = true;
  static IOC::IBeanWrapper* Create() { return Create_CServiceAgentPatientDataList_Wrapper(); }
  static std::uint64_t GetMethods(std::uint64_t count, IOC::SMethodInfo* rows) {
    return GetMethods_CServiceAgentPatientDataList_Wrapper(count, rows);
  }
};

struct CServiceAgentTalvorServerTraits {
  using AgentType = CServiceAgentTalvorServer;
  using DtoType = Dto::CDtoTalvorServer;
  // A record that differs from the default one.
  static DtoType Sample() {
    DtoType d;
    d.SetName(L"server");
    // Together with the name, this covers a text field and a number field.
    d.SetPort(8080);
    return d;
  }
  static constexpr const char* kClassName = "CServiceAgentTalvorServer";
  static constexpr const char* kConstructorFunction = "CServiceAgentTalvorServer::CServiceAgentTalvorServer";
  static constexpr const char* kWrapperFile = "cserviceagenttalvorserver_wrapper.cpp";
  static constexpr const char* kAgentFile = "cserviceagenttalvorserver.h";
  static constexpr unsigned int kWrapperLine = 269;
  static constexpr unsigned int kConstructorLine = 44;
  // Equal to the patient manager's value, but it counts in this agent's own header, so the two
  // change independently.
  static constexpr unsigned int kResultLine = 107;
  static constexpr bool kWaits = true;
  static IOC::IBeanWrapper* Create() { return Create_CServiceAgentTalvorServer_Wrapper(); }
  static std::uint64_t GetMethods(std::uint64_t count, IOC::SMethodInfo* rows) {
    return GetMethods_CServiceAgentTalvorServer_Wrapper(count, rows);
  }
};

using AllAgentTraits = ::testing::Types<CServiceAgentDateTimeTraits, CServiceAgentStatusTraits,
                                        CServiceAgentPatientManagerTraits, CServiceAgentPatientDataTraits,
                                        CServiceAgentPatientDataListTraits, CServiceAgentTalvorServerTraits>;
using WaitingAgentTraits = ::testing::Types<CServiceAgentPatientManagerTraits, CServiceAgentPatientDataTraits,
                                            CServiceAgentPatientDataListTraits, CServiceAgentTalvorServerTraits>;

// GoogleTest calls GetName with each type's index in the list. The index is ignored because the
// class names already differ, and the test output then shows the agent instead of a number.
struct SAgentNames {
  template <class T>
  static std::string GetName(int) {
    return T::kClassName;
  }
};

// The length test has to come first: with a longer tail the unsigned subtraction would wrap and
// compare would throw std::out_of_range. For "src/a.h" and "a.h" the comparison starts at 7 - 3 =
// 4 and matches. An empty tail matches any text.
inline bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Creates an agent through its wrapper, as the container does, and returns its decorator.
template <class Traits>
CbReferencePtr<IServiceAgentProxy> CreateAgent(const IOC::ContainerHandle& handle = nullptr, const char* name = "",
                                               IOC::HeldObjects* held = nullptr) {
  // The wrapper lives only until this function returns, so the agent has to work without it
  // afterwards.
  std::unique_ptr<IOC::IBeanWrapper> wrapper(Traits::Create());
  Workflow::ICommandProcessorPointer processor = Workflow::CCommandProcessor::Create("test");
  // The vector holds the address of the local pointer itself, without its type, so processor must
  // stay in scope until ExecCreateMethod returns. The 1 passed below is the number of entries.
  std::vector<void*> arguments{&processor};
  // Used when the caller gives no list. Both branches of the conditional below are lvalues of the
  // same type, so a caller's list is passed itself, not as a copy, and the caller sees it change.
  IOC::HeldObjects none;
  CbReferencePtr<IReferenceCounted> object =
      wrapper->ExecCreateMethod(Traits::kClassName, 1, arguments, handle, name, held ? *held : none);
  // The wrapper returns the general counted interface; the tests need the proxy interface, and the
  // fixture asserts that the result is not empty before using it.
  return CbDynamicCast<IServiceAgentProxy>(object);
}
