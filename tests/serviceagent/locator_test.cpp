/*
 * Drives Bind and InvokeMessage against objects held in a container under names, checking which
 * names they accept, what they return on failure and that they leave reference counts as they
 * found them. SetUp gives each test the same five objects, two of them built by factories the
 * fixture registers itself. The callbacks get no context argument, so they report through
 * file-level variables that the tests read afterwards.
 */
#include <gtest/gtest.h>

#include "agenttraits.h"
#include "ioc/ccontainer.h"
#include "ioc/ilibraryconfiguration.h"
#include "serviceagent/cmessageserialize.h"
#include "testobjects.h"

namespace {

int g_firstCalls = 0;
int g_secondCalls = 0;
// The increment also makes the return value: the first call yields 1 > 0, so the callback counts
// and reports true at once.
bool CB_STDCALL FirstCallback(const TCHAR*, const TCHAR*) { return ++g_firstCalls > 0; }
bool CB_STDCALL SecondCallback(const TCHAR*, const TCHAR*) { return ++g_secondCalls > 0; }

class LocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The container objects below name these two classes without the "create_" and "_Wrapper"
    // around them, so the factories are registered before DefineObject runs.
    IOC::GetLocalLibrary()->RegisterCreateFunction("create_CNotAnAgent_Wrapper", &CreateNotAnAgentWrapper);
    IOC::GetLocalLibrary()->RegisterCreateFunction("create_CThrowingAgent_Wrapper", &CreateThrowingAgentWrapper);
    const auto processor = Workflow::CCommandProcessor::Create("locator");
    ASSERT_TRUE(m_container.DefineObject("status", "CServiceAgentStatus", processor));
    ASSERT_TRUE(m_container.DefineObject("server", "CServiceAgentTalvorServer", processor));
    ASSERT_TRUE(m_container.DefineObject("plain", "CNotAnAgent"));
    ASSERT_TRUE(m_container.DefineObject("throwing", "CThrowingAgent"));
    // "dt" followed by U+FFFD: what a lossy conversion of "dt" + a lone surrogate would give.
    ASSERT_TRUE(m_container.DefineObject("dt\xEF\xBF\xBD", "CServiceAgentDateTime", processor));
    g_firstCalls = g_secondCalls = 0;
  }
  void TearDown() override {
    // Bind takes no container yet finds these objects, so they are not private to m_container and
    // must be cleared between tests. Clear runs while the factories are still registered.
    m_container.Clear();
    IOC::GetLocalLibrary()->UnregisterCreateFunction("create_CNotAnAgent_Wrapper");
    IOC::GetLocalLibrary()->UnregisterCreateFunction("create_CThrowingAgent_Wrapper");
  }

  // The count of the object under `name`, not counting the lookup's own reference.
  unsigned int CountOf(const char* name) {
    // The pointer returned by the lookup lives until the end of this expression and holds one
    // reference; a count of 2 read here is therefore reported as 1.
    return m_container.GetObjectByName(name, 0)->getReferenceCounter().GetCount() - 1;
  }

  IOC::CContainer m_container;
};

TEST_F(LocatorTest, BindFindsTheAgentAndTheLastCallbackWins) {
  ASSERT_TRUE(Bind(L"status", &FirstCallback));
  // Taken after the first Bind, so the comparison covers only what replacing a callback does to
  // the count.
  const unsigned int before = CountOf("status");
  ASSERT_TRUE(Bind(L"status", &SecondCallback));
  EXPECT_EQ(CountOf("status"), before);
  const auto agent = CbDynamicCast<IServiceAgentProxy>(m_container.GetObjectByName("status", 0));
  agent->Request(nullptr);
  EXPECT_EQ(g_firstCalls, 0);
  EXPECT_EQ(g_secondCalls, 1);
}

TEST_F(LocatorTest, FailuresReturnFalseAndKeepEveryCount) {
  const unsigned int plain = CountOf("plain");
  const unsigned int throwing = CountOf("throwing");
  const unsigned int status = CountOf("status");
  const TCHAR* none = nullptr;
  std::wstring unconvertible = L"dt";
  unconvertible.push_back(static_cast<wchar_t>(0xD800));

  EXPECT_FALSE(Bind(L"unknown", &FirstCallback));
  EXPECT_FALSE(Bind(L"plain", &FirstCallback));
  EXPECT_FALSE(Bind(none, &FirstCallback));
  EXPECT_FALSE(Bind(unconvertible.c_str(), &FirstCallback)) << "matches no other object's name";
  EXPECT_FALSE(InvokeMessage(L"unknown", L"Dto.CDtoStatus", L""));
  EXPECT_FALSE(InvokeMessage(L"plain", L"Dto.CDtoStatus", L""));
  EXPECT_FALSE(InvokeMessage(L"throwing", L"Dto.CDtoStatus", L""));
  EXPECT_FALSE(InvokeMessage(none, none, none));
  EXPECT_FALSE(InvokeMessage(unconvertible.c_str(), L"Dto.CDtoDateTime", L""));

  // A lookup reference kept on one of the failing paths would show here as one more than before.
  EXPECT_EQ(CountOf("plain"), plain);
  EXPECT_EQ(CountOf("throwing"), throwing);
  EXPECT_EQ(CountOf("status"), status);
}

TEST_F(LocatorTest, InvokeMessageDeliversAndReadsNullTextsAsEmpty) {
  const unsigned int before = CountOf("status");
  EXPECT_TRUE(InvokeMessage(L"status", nullptr, nullptr));
  // True means that the message reached the agent, not that its text could be parsed.
  EXPECT_TRUE(InvokeMessage(L"status", L"Dto.CDtoStatus", L"not xml at all"));
  EXPECT_EQ(CountOf("status"), before);
}

// Keeps the pointer and not a copy, so the verb's text must still exist when the test compares it
// after Request has returned.
const wchar_t* g_lastVerb = nullptr;
bool CB_STDCALL RememberVerb(const TCHAR* verb, const TCHAR*) {
  g_lastVerb = verb;
  return true;
}

TEST_F(LocatorTest, TheDateTimeAgentByNameEndToEnd) {
  ASSERT_TRUE(m_container.DefineObject("clock", "CServiceAgentDateTime", Workflow::CCommandProcessor::Create("p")));
  ASSERT_TRUE(Bind(L"clock", &RememberVerb));
  const auto agent = CbDynamicCast<IServiceAgentProxy>(m_container.GetObjectByName("clock", 0));
  ASSERT_TRUE(agent);
  // RememberVerb sends no reply, so Request returns without one. The pointer is read again after
  // InvokeMessage, which relies on the agent keeping its result in the same object.
  Dto::IDto* result = agent->Request(nullptr);
  EXPECT_STREQ(g_lastVerb, L"GET");

  Dto::CDtoDateTime now;
  now.SetYear(2026);
  now.SetMonth(12);
  now.SetDay(22);
  ASSERT_TRUE(InvokeMessage(L"clock", now.GetTypeName(), CMessageSerialize::Serialize(&now)));
  EXPECT_EQ(dynamic_cast<const Dto::CDtoDateTime&>(*result), now);
}

}  // namespace
