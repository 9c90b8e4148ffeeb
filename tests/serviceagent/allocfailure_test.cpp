// Allocation failures along the library's paths. For n = 1, 2, ... the n-th
// allocation after a path starts fails, until the path completes without
// reaching it. After each run: no crash, no exception out of an export that
// lets none out (Bind lets the container's pass, as it documents), a success
// means the whole effect happened, the counted objects are back at their
// counts, and the path works when run again. Leaks show under the asan preset.
//
// The failure comes from this executable's operator new
// (tests/support/injectedallocationfailure.h), which replaces the one the
// libraries loaded into it use as well. That holds on Linux only: on Windows
// each DLL binds the runtime's operator new, and these tests skip.
//
// The library is loaded by path, not linked, so that its load and unload can
// fail too.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#if defined(_WIN32)

TEST(AllocFailureTest, NeedsAnOperatorNewThatTheLibrariesShare) {
  GTEST_SKIP() << "DLLs bind the runtime's operator new; no failure can be injected from the executable";
}

#else

#  include <atomic>
#  include <cstdlib>
#  include <cstring>
#  include <functional>
#  include <iostream>
#  include <memory>
#  include <new>
#  include <string>
#  include <string_view>
#  include <vector>

#  include "base/cbdynamiclibrary.h"
#  include "dto/cdtopatientmanager.h"
#  include "exceptionrecords.h"
#  include "injectedallocationfailure.h"
#  include "iobase/zucparametermanagercore.h"
#  include "ioc/ccontainer.h"
#  include "ioc/ilibraryconfiguration.h"
#  include "serviceagent/serviceagent.h"
#  include "workflow/icommandprocessor.h"

namespace {

using CInjectedFailure = testsupport::CInjectedAllocationFailure;

constexpr long kMostFailurePoints = 2000;

const wchar_t kManagerXml[] =
    L"<Dto.CDtoPatientManager><ManagerId>7</ManagerId><Name>Ward &#x2013; 3</Name>"
    L"<PatientCount>1250</PatientCount><Version>4.2.1</Version></Dto.CDtoPatientManager>";
const wchar_t kOtherManagerXml[] =
    L"<Dto.CDtoPatientManager><ManagerId>1</ManagerId><Name>Other ward name, long enough</Name>"
    L"</Dto.CDtoPatientManager>";

std::atomic<int> g_callbacks{0};
bool CB_STDCALL CountCallback(const TCHAR*, const TCHAR*) { return ++g_callbacks > 0; }

CStringW LibraryPath(const wchar_t* stem) {
  return CbDynamicLibrary::ExecutableDirectory() + CbDynamicLibrary::FileNameFor(CStringW(stem) + SA_LIBRARY_POSTFIX);
}

const char* const kAgents[] = {"CServiceAgentDateTime",     "CServiceAgentPatientDataList",
                               "CServiceAgentPatientData",  "CServiceAgentPatientManager",
                               "CServiceAgentTalvorServer", "CServiceAgentStatus"};

// How many of the six factory keys the container holds.
int RegisteredFactories() {
  int count = 0;
  for (const char* agent : kAgents) {
    const std::string key = std::string("create_") + agent + "_Wrapper";
    if (IOC::GetLocalLibrary()->FindCreateFunction(key.c_str())) ++count;
  }
  return count;
}

// The library's exports, and two agents defined in the container.
class CLoadedLibrary {
 public:
  CLoadedLibrary() {
    if (!m_library.Open(LibraryPath(L"serviceagent"))) return;
    m_bind = m_library.GetFunction<BindFunction>("Bind");
    m_invokeMessage = m_library.GetFunction<InvokeMessageFunction>("InvokeMessage");
    m_getDiscoveryData = m_library.GetFunction<GetDiscoveryDataFunction>("GetDiscoveryData");
    m_container.DefineObject("alloc.status", "CServiceAgentStatus", m_processor);
    m_container.DefineObject("alloc.manager", "CServiceAgentPatientManager", m_processor);
  }
  ~CLoadedLibrary() {
    m_container.Clear();
    m_library.Close();
  }

  bool IsComplete() const { return m_bind && m_invokeMessage && m_getDiscoveryData; }

  IServiceAgentProxy* Agent(const char* name) const {
    return static_cast<IServiceAgentProxy*>(m_container.GetObjectByName(name, 0).get());
  }
  unsigned int CountOf(const char* name) const {
    const auto object = m_container.GetObjectByName(name, 0);
    return object ? object->getReferenceCounter().GetCount() - 1 : 0;
  }
  unsigned int ProcessorCount() const { return m_processor->getReferenceCounter().GetCount(); }

  CbDynamicLibrary m_library;
  IOC::CContainer m_container;
  Workflow::ICommandProcessorPointer m_processor = Workflow::CCommandProcessor::Create("alloc");
  BindFunction m_bind = nullptr;
  InvokeMessageFunction m_invokeMessage = nullptr;
  GetDiscoveryDataFunction m_getDiscoveryData = nullptr;
  // The wrapper paths' state, made before each run.
  CreateWrapperFunction m_create = nullptr;
  CbReferencePtr<IReferenceCounted> m_kept;
  IOC::HeldObjects m_held;
  std::vector<void*> m_arguments;
  IOC::ContainerHandle m_handle;
  CbReferencePtr<IReferenceCounted> m_made;
  long m_handleCount = 0;
  bool m_createThrew = false;
};

CLoadedLibrary* g_loaded = nullptr;

// Delivers the reply from inside the request, as a host does; when the
// delivery fails it delivers once more, as the host's watchdog would.
bool CB_STDCALL DeliverReply(const TCHAR*, const TCHAR*) {
  if (!g_loaded->m_invokeMessage(L"alloc.manager", L"Dto.CDtoPatientManager", kManagerXml)) {
    g_loaded->m_invokeMessage(L"alloc.manager", L"Dto.CDtoPatientManager", kManagerXml);
  }
  return true;
}

std::int32_t ManagerIdOf(Dto::IDto* dto) {
  return dto ? static_cast<Dto::CDtoPatientManager*>(dto)->GetManagerId() : -1;
}

// Gives the manager agent a reply other than kManagerXml, so that a later
// delivery shows whether it was stored.
void ResetManager(CLoadedLibrary& loaded) {
  ASSERT_TRUE(loaded.m_invokeMessage(L"alloc.manager", L"Dto.CDtoPatientManager", kOtherManagerXml));
}

void SetDiscoveryStore() {
  auto& store = CbSingleton<ZuCParameterManagerCore>::GetInstance();
  ASSERT_TRUE(store.Clear());
  ASSERT_TRUE(store.SetParameterValue(L"TalvorServerModeIsAuto", CbVariant(true)));
  ASSERT_TRUE(store.SetParameterValue(L"TalvorServerIpAddress", CbVariant(std::uint32_t{0})));  // written back
  ASSERT_TRUE(store.SetParameterValue(L"DiscoveryServerIpAddress", CbVariant(std::uint32_t{0x0A000001})));
  ASSERT_TRUE(store.SetParameterValue(L"TalvorServerIpPort", CbVariant(std::uint32_t{4711})));
  ASSERT_TRUE(store.SetParameterValue(L"DiscoveryServerIpPort", CbVariant(std::uint32_t{4712})));
  ASSERT_TRUE(store.SetParameterValue(L"TalvorServerTimeout", CbVariant(std::uint32_t{30000})));
}

bool SameText(const char16_t* field, const char16_t* expected) { return std::u16string_view(field) == expected; }

// A counted object that is nothing else.
class CHeldObject : public IReferenceCounted {
 public:
  const CbReferenceCounter<unsigned int>& getReferenceCounter() const override { return m_counter; }

 private:
  CbReferenceCounter<unsigned int> m_counter;
};

// One path: Prepare runs unarmed; Run is the armed part and tells whether the
// path reported success (exceptions it lets through are caught by the loop);
// Check runs unarmed after each run and gets Run's result.
struct SPath {
  const char* m_name;
  std::function<void(CLoadedLibrary&)> m_prepare;
  std::function<bool(CLoadedLibrary&)> m_run;
  std::function<void(CLoadedLibrary&, bool succeeded)> m_check;
  bool m_mayThrowBadAlloc;
};

// GoogleTest shows a path by its name, not its bytes (padding included).
void PrintTo(const SPath& path, std::ostream* out) { *out << path.m_name; }

struct SCounts {
  unsigned int m_processor;
  unsigned int m_manager;
};

std::vector<SPath> Paths() {
  std::vector<SPath> paths;
  paths.push_back({"Bind, creating the agent", [](CLoadedLibrary& l) { l.m_container.ReleaseObject("alloc.status"); },
                   [](CLoadedLibrary& l) { return l.m_bind(L"alloc.status", &CountCallback); },
                   [](CLoadedLibrary& l, bool succeeded) {
                     EXPECT_EQ(l.ProcessorCount(), 4u + (l.m_container.GetObjectCount() == 2 ? 1u : 0u));
                     if (!succeeded) return;
                     const int before = g_callbacks.load();
                     l.Agent("alloc.status")->Send(L"GET", L"");
                     EXPECT_EQ(g_callbacks.load(), before + 1) << "Bind said true but set no callback";
                   },
                   true});
  paths.push_back({"Bind, the agent exists", [](CLoadedLibrary& l) { ASSERT_NE(l.Agent("alloc.status"), nullptr); },
                   [](CLoadedLibrary& l) { return l.m_bind(L"alloc.status", &CountCallback); },
                   [](CLoadedLibrary& l, bool) { EXPECT_EQ(l.CountOf("alloc.status"), 1u); }, true});
  paths.push_back(
      {"InvokeMessage", [](CLoadedLibrary& l) { ResetManager(l); },
       [](CLoadedLibrary& l) { return l.m_invokeMessage(L"alloc.manager", L"Dto.CDtoPatientManager", kManagerXml); },
       [](CLoadedLibrary& l, bool succeeded) {
         EXPECT_EQ(l.CountOf("alloc.manager"), 1u);
         // Reading the reply lets no exception out and reports nothing: when
         // it runs out of memory the agent stores an empty record (id 0).
         if (succeeded) {
           EXPECT_THAT(ManagerIdOf(l.Agent("alloc.manager")->GetResult()), ::testing::AnyOf(7, 0));
         }
       },
       false});
  paths.push_back({"Request with a reply",
                   [](CLoadedLibrary& l) {
                     ResetManager(l);
                     ASSERT_TRUE(l.m_bind(L"alloc.manager", &DeliverReply));
                   },
                   [](CLoadedLibrary& l) { return ManagerIdOf(l.Agent("alloc.manager")->Request(nullptr)) == 7; },
                   [](CLoadedLibrary& l, bool) { EXPECT_EQ(l.CountOf("alloc.manager"), 1u); }, true});
  paths.push_back({"GetDiscoveryData", [](CLoadedLibrary&) { SetDiscoveryStore(); },
                   [](CLoadedLibrary& l) {
                     SDiscoveryData record;
                     std::memset(&record, 0, sizeof(record));
                     return l.m_getDiscoveryData(&record) && SameText(record.m_serverAddress, u"192.168.1.100") &&
                            SameText(record.m_discoveryServerAddress, u"10.0.0.1") && record.m_serverPort == 4711;
                   },
                   [](CLoadedLibrary&, bool) {}, false});
  for (const char* agent : kAgents) {
    paths.push_back(
        {agent,
         [agent](CLoadedLibrary& l) {
           l.m_create =
               l.m_library.GetFunction<CreateWrapperFunction>(("Create_" + std::string(agent) + "_Wrapper").c_str());
           ASSERT_NE(l.m_create, nullptr);
           l.m_kept = CbReferencePtr<IReferenceCounted>(new CHeldObject);
           l.m_held = IOC::HeldObjects{l.m_kept};
           l.m_arguments = {&l.m_processor};
           l.m_handle = l.m_container.GetHandle();
           l.m_handleCount = l.m_handle.use_count();
           l.m_createThrew = false;
         },
         [agent](CLoadedLibrary& l) {
           std::unique_ptr<IOC::IBeanWrapper> wrapper;
           try {
             wrapper.reset(l.m_create());
           } catch (...) {
             l.m_createThrew = true;
           }
           if (!wrapper) return false;
           l.m_made = wrapper->ExecCreateMethod(agent, 1, l.m_arguments, l.m_handle, "alloc.made", l.m_held);
           return static_cast<bool>(l.m_made);
         },
         [](CLoadedLibrary& l, bool succeeded) {
           EXPECT_FALSE(l.m_createThrew) << "an exception left Create_X_Wrapper";
           EXPECT_EQ(static_cast<bool>(l.m_made), succeeded);
           EXPECT_EQ(l.m_held.empty(), succeeded) << "moved into the decorator, else left with the caller";
           EXPECT_EQ(l.m_kept->getReferenceCounter().GetCount(), 2u);
           EXPECT_EQ(l.m_handle.use_count(), l.m_handleCount + (succeeded ? 1 : 0)) << "the decorator's copy";
           EXPECT_EQ(l.ProcessorCount(), succeeded ? 6u : 5u);
           l.m_made.Reset();
           l.m_held.clear();
           EXPECT_EQ(l.m_kept->getReferenceCounter().GetCount(), 1u);
           EXPECT_EQ(l.ProcessorCount(), 5u);
         },
         true});
  }
  return paths;
}

class AllocFailureTest : public ::testing::TestWithParam<SPath> {};

TEST_P(AllocFailureTest, EachAllocationFailsInTurn) {
  const SPath& path = GetParam();
  CLoadedLibrary loaded;
  ASSERT_TRUE(loaded.IsComplete()) << CStringA(loaded.m_library.GetError()).GetString();
  g_loaded = &loaded;
  ASSERT_NE(loaded.Agent("alloc.manager"), nullptr);
  ASSERT_NE(loaded.Agent("alloc.status"), nullptr);
  ASSERT_EQ(loaded.ProcessorCount(), 5u) << "ours, two definitions, two agents";

  long points = 0;
  for (long n = 1; n <= kMostFailurePoints; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    path.m_prepare(loaded);
    bool succeeded = false;
    bool badAlloc = false;
    bool otherException = false;
    bool fired = false;
    {
      CInjectedFailure failure(n);
      try {
        succeeded = path.m_run(loaded);
      } catch (const std::bad_alloc&) {
        badAlloc = true;
      } catch (...) {
        otherException = true;
      }
      fired = failure.Fired();
    }
    EXPECT_FALSE(otherException);
    if (!path.m_mayThrowBadAlloc) {
      EXPECT_FALSE(badAlloc) << "an exception left an export that lets none out";
    }
    path.m_check(loaded, succeeded);
    if (!fired) {
      EXPECT_TRUE(succeeded) << "the path without a failure";
      break;
    }
    points = n;
    // Usable again.
    path.m_prepare(loaded);
    EXPECT_TRUE(path.m_run(loaded)) << "the path after a failure";
    path.m_check(loaded, true);
    if (HasFailure()) break;
  }
  ASSERT_LT(points, kMostFailurePoints);
  std::cout << "[ failure points ] " << path.m_name << ": " << points << "\n";
  RecordProperty("failure_points", static_cast<int>(points));
  g_loaded = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Paths, AllocFailureTest, ::testing::ValuesIn(Paths()),
                         [](const ::testing::TestParamInfo<SPath>& info) {
                           std::string name;
                           for (const char* c = info.param.m_name; *c; ++c) {
                             if ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z')) name += *c;
                           }
                           return name;
                         });

// The platform libraries stay loaded, so that only the service agent library's own load
// and unload run under the injected failure.
class AllocFailureLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const wchar_t* stem : {L"platform_base", L"platform_ioc", L"platform_workflow", L"platform_dto",
                                L"platform_persistence", L"platform_iobase", L"platform_resbase"}) {
      m_platform.push_back(std::make_unique<CbDynamicLibrary>());
      ASSERT_TRUE(m_platform.back()->Open(LibraryPath(stem))) << CStringA(stem).GetString();
    }
    ASSERT_EQ(RegisteredFactories(), 0) << "the library is not loaded yet";
  }

  std::vector<std::unique_ptr<CbDynamicLibrary>> m_platform;
};

// A failed load leaves no factory and no formatter and unloads; the next load
// registers all six factories and both formatters.
TEST_F(AllocFailureLoadTest, EachAllocationOfTheLoadFailsInTurn) {
  const CStringW path = LibraryPath(L"serviceagent");
  long points = 0;
  for (long n = 1; n <= kMostFailurePoints; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    CbDynamicLibrary library;
    bool opened = false;
    bool fired = false;
    {
      CInjectedFailure failure(n);
      try {
        opened = library.Open(path);
      } catch (const std::bad_alloc&) {
        // Open's own copy of the path: nothing was loaded.
      }
      fired = failure.Fired();
    }
    ASSERT_TRUE(opened || fired) << CStringA(library.GetError()).GetString();
    const int registered = RegisteredFactories();
    CExceptionRecords records;
    ASSERT_TRUE(!opened || records.Find(library));
    const int formatters = records.Formatters();
    ASSERT_TRUE(library.Close());
    EXPECT_EQ(RegisteredFactories(), 0) << "after unload";
    if (!fired) {
      EXPECT_EQ(registered, 6);
      EXPECT_EQ(formatters, 2);
      break;
    }
    EXPECT_EQ(registered, 0) << "a failed load registers nothing";
    EXPECT_EQ(formatters, 0) << "a failed load registers no formatter";
    points = n;
    ASSERT_TRUE(library.Open(path));
    EXPECT_EQ(RegisteredFactories(), 6) << "the load after a failure";
    ASSERT_TRUE(records.Find(library));
    EXPECT_EQ(records.Formatters(), 2) << "the load after a failure";
    ASSERT_TRUE(library.Close());
    if (HasFailure()) break;
  }
  EXPECT_GT(points, 0);
  std::cout << "[ failure points ] load: " << points << "\n";
  RecordProperty("failure_points", static_cast<int>(points));
}

// The unload withdraws every factory whatever fails during it.
TEST_F(AllocFailureLoadTest, EachAllocationOfTheUnloadFailsInTurn) {
  long points = 0;
  for (long n = 1; n <= kMostFailurePoints; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    CbDynamicLibrary library;
    ASSERT_TRUE(library.Open(LibraryPath(L"serviceagent")));
    ASSERT_EQ(RegisteredFactories(), 6);
    bool closed = false;
    bool fired = false;
    {
      CInjectedFailure failure(n);
      closed = library.Close();
      fired = failure.Fired();
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(RegisteredFactories(), 0) << "a factory outlived the unload";
    if (!fired || HasFailure()) break;
    points = n;
  }
  std::cout << "[ failure points ] unload: " << points << "\n";
  RecordProperty("failure_points", static_cast<int>(points));
}

}  // namespace

#endif
