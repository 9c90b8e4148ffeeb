#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/cbdynamiclibrary.h"
#include "exceptionrecords.h"
#include "ioc/ilibraryconfiguration.h"

// Loads the built library by path, against a container configuration that
// records what the library announces while it is loaded and unloaded.
namespace {

class CRecordingConfiguration final : public IOC::ILibraryConfiguration {
 public:
  void RegisterCreateFunction(const char* key, IOC::CreateFunction factory) override {
    const std::string call = std::string("register ") + key + Probed();
    std::lock_guard<std::mutex> guard(m_mutex);
    m_calls.push_back(call);
    m_factories[key] = factory;
    FailWhenDue();  // after binding: the worst a container can do
  }
  void UnregisterCreateFunction(const char* key) override {
    const std::string call = std::string("unregister ") + key + Probed();
    std::lock_guard<std::mutex> guard(m_mutex);
    m_calls.push_back(call);
    m_factories.erase(key);
  }
  void RegisterInterfaceType(const char* interfaceName, const char* typeName) override {
    const std::string call = std::string("interface ") + interfaceName + Probed();
    std::lock_guard<std::mutex> guard(m_mutex);
    m_calls.push_back(call);
    m_typeName = typeName;
    FailWhenDue();
  }
  IOC::CreateFunction FindCreateFunction(const char* key) const override {
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto found = m_factories.find(key);
    return found == m_factories.end() ? nullptr : found->second;
  }

  std::vector<std::string> TakeCalls() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return std::exchange(m_calls, {});
  }
  std::map<std::string, IOC::CreateFunction> Factories() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_factories;
  }
  std::string TypeName() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_typeName;
  }
  // Appends ": " and what `probe` returns to each call recorded from now on
  // (none: nothing). Called on the loading thread, outside the lock.
  void SetProbe(std::function<std::string()> probe) { m_probe = std::move(probe); }
  // Makes the n-th registration call from now on throw (0: none).
  void FailAtCall(int n) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_failAt = n;
  }

 private:
  std::string Probed() const { return m_probe ? ": " + m_probe() : std::string(); }
  void FailWhenDue() {
    if (m_failAt > 0 && --m_failAt == 0) throw std::runtime_error("registration refused");
  }

  std::function<std::string()> m_probe;
  int m_failAt = 0;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_calls;
  std::map<std::string, IOC::CreateFunction> m_factories;
  std::string m_typeName;
};

const char* const kAgents[] = {"CServiceAgentDateTime",     "CServiceAgentPatientDataList",
                               "CServiceAgentPatientData",  "CServiceAgentPatientManager",
                               "CServiceAgentTalvorServer", "CServiceAgentStatus"};

// The calls of a whole load and a whole unload, in order, each followed by `probed`.
std::vector<std::string> LoadCalls(const std::string& probed = "") {
  std::vector<std::string> calls;
  for (const char* agent : kAgents) {
    calls.push_back(std::string("register create_") + agent + "_Wrapper" + probed);
    calls.push_back("interface IServiceAgentProxy" + probed);
  }
  return calls;
}
std::vector<std::string> UnloadCalls(const std::string& probed = "") {
  std::vector<std::string> calls;
  for (auto agent = std::rbegin(kAgents); agent != std::rend(kAgents); ++agent) {
    calls.push_back(std::string("unregister create_") + *agent + "_Wrapper" + probed);
  }
  return calls;
}

class LibraryLoadTest : public ::testing::Test {
 protected:
  void SetUp() override { m_previous = IOC::SetLocalLibrary(&m_recording); }
  void TearDown() override { IOC::SetLocalLibrary(m_previous == IOC::GetDefaultLibrary() ? nullptr : m_previous); }

  static CStringW LibraryPath() {
    return CbDynamicLibrary::ExecutableDirectory() +
           CbDynamicLibrary::FileNameFor(CStringW(L"serviceagent") + SA_LIBRARY_POSTFIX);
  }

  CRecordingConfiguration m_recording;
  IOC::ILibraryConfiguration* m_previous = nullptr;
};

TEST_F(LibraryLoadTest, LoadRegistersTheSixFactoriesInOrderAndUnloadWithdrawsThemInReverse) {
  CbDynamicLibrary library;
  ASSERT_TRUE(library.Open(LibraryPath())) << CStringA(library.GetError()).GetString();

  EXPECT_EQ(m_recording.TakeCalls(), LoadCalls());
  EXPECT_FALSE(m_recording.TypeName().empty());

  const auto factories = m_recording.Factories();
  ASSERT_EQ(factories.size(), 6u);
  for (const char* agent : kAgents) {
    const std::string key = std::string("create_") + agent + "_Wrapper";
    const auto exported =
        library.GetFunction<IOC::CreateFunction>(("Create_" + std::string(agent) + "_Wrapper").c_str());
    ASSERT_NE(exported, nullptr) << agent;
    ASSERT_EQ(factories.count(key), 1u) << key;
    EXPECT_EQ(factories.at(key), exported) << key;
    EXPECT_NE(library.GetSymbol(("GetMethods_" + std::string(agent) + "_Wrapper").c_str()), nullptr) << agent;
  }
  for (const char* name : {"Bind", "InvokeMessage", "GetDiscoveryData"}) {
    EXPECT_NE(library.GetSymbol(name), nullptr) << name;
  }

  ASSERT_TRUE(library.Close()) << CStringA(library.GetError()).GetString();
  EXPECT_EQ(m_recording.TakeCalls(), UnloadCalls()) << "the library was not unloaded";
  EXPECT_TRUE(m_recording.Factories().empty());
}

// The container sees the whole load before the exception type records and
// their formatters, and the unload withdraws the formatters before its first
// call. A record's destruction leaves no trace; the formatter built after it
// is destroyed before it.
TEST_F(LibraryLoadTest, TheTypeRecordsAndFormattersComeAfterTheContainerCallsAndGoBeforeThem) {
  CExceptionRecords records;
  bool found = false;
  m_recording.SetProbe([&records, &found] {
    if (!found) {
      // The loader hands back the library it is loading, without building it again.
      CbDynamicLibrary loading;
      found = loading.Open(LibraryPath()) && records.Find(loading);
      if (!found) return std::string("records not found");
    }
    return "records " + std::to_string(records.Built()) + ", formatters " + std::to_string(records.Formatters());
  });
  CbDynamicLibrary library;
  ASSERT_TRUE(library.Open(LibraryPath())) << CStringA(library.GetError()).GetString();
  EXPECT_EQ(m_recording.TakeCalls(), LoadCalls(": records 0, formatters 0"));
  EXPECT_EQ(records.Built(), 2);
  EXPECT_EQ(records.Formatters(), 2);

  m_recording.SetProbe([&records] { return "formatters " + std::to_string(records.Formatters()); });
  ASSERT_TRUE(library.Close()) << CStringA(library.GetError()).GetString();
  EXPECT_EQ(m_recording.TakeCalls(), UnloadCalls(": formatters 0"));
  m_recording.SetProbe(nullptr);
}

TEST_F(LibraryLoadTest, LoadingAHundredTimesLeavesTheContainerAsItWas) {
  for (int round = 0; round < 100; ++round) {
    CbDynamicLibrary library;
    ASSERT_TRUE(library.Open(LibraryPath())) << round;
    ASSERT_EQ(m_recording.Factories().size(), 6u) << round;
    ASSERT_TRUE(library.Close()) << round;
    ASSERT_TRUE(m_recording.Factories().empty()) << round;
    ASSERT_EQ(m_recording.TakeCalls().size(), 18u) << round;
  }
}

// Each of the twelve registration calls of the load throws in turn. The load
// lets no exception out and withdraws every factory it tried, the failing one
// included; on Windows the load then fails. The library loads fully afterwards.
TEST_F(LibraryLoadTest, AFailedRegistrationIsUndoneAndTheNextLoadSucceeds) {
  constexpr int kCalls = 12;
  for (int failing = 1; failing <= kCalls; ++failing) {
    SCOPED_TRACE("failing call " + std::to_string(failing));
    m_recording.FailAtCall(failing);
    {
      CbDynamicLibrary library;
#if defined(_WIN32)
      EXPECT_FALSE(library.Open(LibraryPath())) << "DllMain refuses the load";
#else
      ASSERT_TRUE(library.Open(LibraryPath())) << CStringA(library.GetError()).GetString();
#endif
      std::vector<std::string> expected;
      const int tried = (failing + 1) / 2;
      for (int agent = 0; agent < tried; ++agent) {
        expected.push_back(std::string("register create_") + kAgents[agent] + "_Wrapper");
        if (2 * agent + 2 <= failing) expected.push_back("interface IServiceAgentProxy");
      }
      for (int agent = tried - 1; agent >= 0; --agent) {
        expected.push_back(std::string("unregister create_") + kAgents[agent] + "_Wrapper");
      }
      EXPECT_EQ(m_recording.TakeCalls(), expected);
      EXPECT_TRUE(m_recording.Factories().empty());
      CExceptionRecords records;
      if (library.IsOpen()) {
        ASSERT_TRUE(records.Find(library));
        EXPECT_EQ(records.Formatters(), 0) << "a failed load registers no formatter";
      }
      if (library.IsOpen()) {
        ASSERT_TRUE(library.Close());
        EXPECT_TRUE(m_recording.TakeCalls().empty()) << "nothing left to withdraw at unload";
      }
    }
    CbDynamicLibrary library;
    ASSERT_TRUE(library.Open(LibraryPath())) << CStringA(library.GetError()).GetString();
    EXPECT_EQ(m_recording.Factories().size(), 6u);
    ASSERT_TRUE(library.Close());
    EXPECT_EQ(m_recording.TakeCalls().size(), 18u);
    EXPECT_TRUE(m_recording.Factories().empty());
  }
}

}  // namespace
