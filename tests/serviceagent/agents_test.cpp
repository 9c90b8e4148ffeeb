/*
 * Runs the same test bodies over the service agents as typed suites, taking each agent's expected
 * values from its traits row. The fixture creates an agent through its wrapper and binds it to the
 * fake host's callback. The tests then drive it with Request, Send and Receive and compare the
 * records it returns and the calls the host recorded. The suites split the agents by behaviour:
 * those that answer at once, those that wait for a reply, and those that send any query whole.
 * CFakeHost is one shared instance, so the fixture resets it around every test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "agenttraits.h"
#include "dto/cdtoerror.h"
#include "dto/cdtopatienthead.h"
#include "fakehost.h"
#include "serviceagent/cmessageserialize.h"
#include "serviceagent/cserviceagentdatetime.h"
#include "serviceagent/cserviceagentpatientdata.h"
#include "serviceagent/cserviceagentpatientmanager.h"
#include "serviceagent/cserviceagentstatus.h"
#include "serviceagent/cserviceagenttalvorserver.h"
#include "serviceagent/internal/cproxydecorator.h"
#include "serviceagent/zucexceptionquorbin.h"
#include "serviceagent/zucexceptiontalvorserver.h"
#include "testobjects.h"
#include "testsupport.h"

namespace {

// The cast is needed because Serialize takes a non-const pointer. Expected bodies come from this
// same serializer, so the tests check which record was sent, not the XML format itself.
std::wstring Xml(const Dto::IDto& dto) { return CMessageSerialize::Serialize(const_cast<Dto::IDto*>(&dto)).Str(); }

// The id alone selects the expected exception; the text is fixed because no test compares it.
std::wstring ErrorXml(int id) {
  Dto::CDtoError error;
  error.SetId(id);
  error.SetText(L"failed");
  return Xml(error);
}

template <class Traits>
class AgentTest : public ::testing::Test {
 protected:
  using DtoType = typename Traits::DtoType;
  // The host is reset before the agent exists, so calls recorded by an earlier test cannot count
  // here. Without the callback set last, Send would throw.
  void SetUp() override {
    CFakeHost::Instance().Reset();
    m_agent = CreateAgent<Traits>();
    ASSERT_TRUE(m_agent);
    m_agent->SetCallbackFunction(&CFakeHost::Callback);
  }
  // Runs while m_agent is still alive, because fixture members are destroyed after TearDown. A
  // handler left in the shared host would keep a raw agent pointer or references to a finished
  // test's locals.
  void TearDown() override { CFakeHost::Instance().Reset(); }

  // Makes the host deliver `typeName`/`xml` from inside the callback.
  void ReplyFromInsideTheCallback(std::wstring typeName, std::wstring xml) {
    // The handler gets a plain pointer and so holds no reference to the agent. The two texts are
    // captured by value because the handler runs after this method has returned.
    IServiceAgentProxy* agent = m_agent.get();
    CFakeHost::Instance().Reset(
        [agent, typeName, xml](const std::wstring&) { agent->Receive(typeName.c_str(), xml.c_str()); });
  }

  // The pointer must not be null. A record of another class makes the reference cast throw
  // std::bad_cast, which fails the test instead of comparing the wrong type.
  static const DtoType& AsDto(Dto::IDto* dto) { return dynamic_cast<const DtoType&>(*dto); }

  CbReferencePtr<IServiceAgentProxy> m_agent;
};

template <class Traits>
class AllAgentTest : public AgentTest<Traits> {};
TYPED_TEST_SUITE(AllAgentTest, AllAgentTraits, SAgentNames);

// The reply arrives on the requesting thread before the callback has returned, so a waiting agent
// must notice a reply that came before its wait. A null query goes out as GET with an empty body.
TYPED_TEST(AllAgentTest, ReplyFromInsideTheCallbackIsWhatRequestReturns) {
  const auto sample = TypeParam::Sample();
  this->ReplyFromInsideTheCallback(sample.GetTypeName(), Xml(sample));
  Dto::IDto* result = this->m_agent->Request(nullptr);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(this->AsDto(result), sample);
  EXPECT_EQ(result, this->m_agent->GetResult());
  EXPECT_EQ(CFakeHost::Instance().Requests(), (std::vector<std::pair<std::wstring, std::wstring>>{{L"GET", L""}}));
}

TYPED_TEST(AllAgentTest, SendHandsItsTextsToTheCallbackOrThrowsWithoutOne) {
  EXPECT_TRUE(this->m_agent->Send(L"VERB", L"body"));
  EXPECT_EQ(CFakeHost::Instance().Requests(), (std::vector<std::pair<std::wstring, std::wstring>>{{L"VERB", L"body"}}));
  // A second agent that never gets SetCallbackFunction, unlike the fixture's own.
  const auto unbound = CreateAgent<TypeParam>();
  EXPECT_THROW(unbound->Send(L"GET", L""), CbException);
}

TYPED_TEST(AllAgentTest, AReplyThatCannotBeReadLeavesADefaultRecord) {
  const auto sample = TypeParam::Sample();
  // A good record is stored first, so the default record seen below can only come from the bad
  // reply having cleared it.
  this->m_agent->Receive(sample.GetTypeName(), Xml(sample).c_str());
  // Three kinds of failure: no text, well-formed XML with a foreign root element, and XML that is
  // not well formed.
  for (const wchar_t* bad : {L"", L"<Dto.CDtoNothing/>", L"<unclosed"}) {
    this->m_agent->Receive(sample.GetTypeName(), bad);
    Dto::IDto* result = this->m_agent->GetResult();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(this->AsDto(result), typename TypeParam::DtoType()) << bad;
  }
}

// The two agents that never wait.
template <class Traits>
class ImmediateAgentTest : public AgentTest<Traits> {};
using ImmediateAgentTraits = ::testing::Types<CServiceAgentDateTimeTraits, CServiceAgentStatusTraits>;
TYPED_TEST_SUITE(ImmediateAgentTest, ImmediateAgentTraits, SAgentNames);

// Request hands out a pointer to the record the agent keeps, so a reply that comes later changes
// what the caller already holds.
TYPED_TEST(ImmediateAgentTest, RequestReturnsAtOnceAndALaterReplyShowsThroughThePointer) {
  Dto::IDto* fresh = this->m_agent->GetResult();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(this->AsDto(fresh), typename TypeParam::DtoType());

  // The query carries a value, yet the recorded body is empty: these agents do not send their
  // query.
  Dto::CDtoPatientHead query;
  query.SetPatientId(L"ignored");
  Dto::IDto* result = this->m_agent->Request(&query);
  EXPECT_EQ(result, fresh);
  EXPECT_EQ(CFakeHost::Instance().Requests(), (std::vector<std::pair<std::wstring, std::wstring>>{{L"GET", L""}}));

  const auto sample = TypeParam::Sample();
  // The join completes the delivery before the record is read, so the comparison does not race
  // with Receive.
  std::thread([&] { this->m_agent->Receive(sample.GetTypeName(), Xml(sample).c_str()); }).join();
  EXPECT_EQ(this->AsDto(result), sample);
}

// Id 150 makes the waiting agents throw; here neither GetResult nor Request does, and later data
// is still stored. The type name "x" shows that the data is read whatever name comes with it, and
// the second delivery that a repeat changes nothing.
TYPED_TEST(ImmediateAgentTest, AnErrorReplyRaisesNothing) {
  this->m_agent->Receive(L"Dto.CDtoError", ErrorXml(150).c_str());
  EXPECT_NO_THROW(this->m_agent->GetResult());
  EXPECT_NO_THROW(this->m_agent->Request(nullptr));
  const auto sample = TypeParam::Sample();
  this->m_agent->Receive(L"x", Xml(sample).c_str());
  this->m_agent->Receive(L"x", Xml(sample).c_str());
  EXPECT_EQ(this->AsDto(this->m_agent->GetResult()), sample);
}

// The four agents that wait for their reply.
template <class Traits>
class WaitingAgentTest : public AgentTest<Traits> {};
TYPED_TEST_SUITE(WaitingAgentTest, WaitingAgentTraits, SAgentNames);

TYPED_TEST(WaitingAgentTest, ARequesterWakesWhenAnotherThreadDelivers) {
  const auto sample = TypeParam::Sample();
  const std::wstring xml = Xml(sample);
  IServiceAgentProxy* agent = this->m_agent.get();
  std::thread deliverer;
  // The callback only starts the delivering thread and returns, so Request has to wait for the
  // reply.
  CFakeHost::Instance().Reset([&](const std::wstring&) {
    deliverer = std::thread([agent, &sample, &xml] {
      // The pause gives Request time to reach its wait before the reply comes.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      agent->Receive(sample.GetTypeName(), xml.c_str());
    });
  });
  Dto::IDto* result = nullptr;
  // A missed wake-up would block Request for good; the limit turns that into a failure.
  testsupport::FinishesWithin(testsupport::kHangLimit, "the request", [&] { result = agent->Request(nullptr); });
  // The thread uses sample and xml by reference, so it has to end before they go out of scope.
  deliverer.join();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(this->AsDto(result), sample);
}

struct SErrorCase {
  int id;
  const char* expectedClass;  // "server", "quorbin" or "plain"
  // Not compared for "plain" rows, which carry 0.
  int expectedCode;
};

TYPED_TEST(WaitingAgentTest, ErrorRepliesRaiseTheFactorysExceptionWithTheAgentsPlace) {
  // Id 3 keeps its number while 7 and -3 become 99; 101 keeps its number while 150 becomes 199.
  // Ids 100 and 250, on either side of that second group, give the plain exception.
  const SErrorCase cases[] = {{3, "server", 3},      {7, "server", 99}, {-3, "server", 99}, {101, "quorbin", 101},
                              {150, "quorbin", 199}, {100, "plain", 0}, {250, "plain", 0}};
  for (const auto& c : cases) {
    this->ReplyFromInsideTheCallback(L"Dto.CDtoError", ErrorXml(c.id));
    try {
      this->m_agent->Request(nullptr);
      ADD_FAILURE() << "id " << c.id << " raised nothing";
    } catch (const ZuCExceptionTalvorServer& e) {
      // The handler that was entered shows the class thrown, so comparing the row's text with this
      // handler's name catches a wrong class.
      EXPECT_STREQ(c.expectedClass, "server") << c.id;
      EXPECT_EQ(e.GetCode(), c.expectedCode);
      EXPECT_TRUE(EndsWith(e.GetFilename(), TypeParam::kAgentFile)) << e.GetFilename();
      // Pins the line in the agent's source that raises the exception; moving that line means
      // updating the traits row.
      EXPECT_EQ(e.GetCodeLine(), TypeParam::kResultLine);
    } catch (const ZuCExceptionQuorbin& e) {
      EXPECT_STREQ(c.expectedClass, "quorbin") << c.id;
      EXPECT_EQ(e.GetCode(), c.expectedCode);
      EXPECT_TRUE(EndsWith(e.GetFilename(), TypeParam::kAgentFile)) << e.GetFilename();
      EXPECT_EQ(e.GetCodeLine(), TypeParam::kResultLine);
    } catch (const CbException& e) {
      EXPECT_STREQ(c.expectedClass, "plain") << c.id;
      // The plain exception carries the factory's own file and line, not the agent's.
      EXPECT_TRUE(EndsWith(e.GetFilename(), "zucexceptionfactory.cpp")) << e.GetFilename();
      EXPECT_EQ(e.GetCodeLine(), 53u);
    }
  }
}

TYPED_TEST(WaitingAgentTest, AnErrorResetsTheRecordAndTheNextDataReplyClearsIt) {
  const auto sample = TypeParam::Sample();
  this->ReplyFromInsideTheCallback(sample.GetTypeName(), Xml(sample));
  // This pointer is kept through the whole test to show that the agent reuses one record: sample,
  // then default after the error, then sample again at the same address.
  Dto::IDto* earlier = this->m_agent->Request(nullptr);
  ASSERT_EQ(this->AsDto(earlier), sample);

  this->ReplyFromInsideTheCallback(L"Dto.CDtoError", ErrorXml(3));
  EXPECT_THROW(this->m_agent->Request(nullptr), ZuCExceptionTalvorServer);
  EXPECT_THROW(this->m_agent->GetResult(), ZuCExceptionTalvorServer) << "the same answer while the event stays set";
  EXPECT_EQ(this->AsDto(earlier), typename TypeParam::DtoType());

  this->ReplyFromInsideTheCallback(sample.GetTypeName(), Xml(sample));
  EXPECT_EQ(this->m_agent->Request(nullptr), earlier);
  EXPECT_EQ(this->AsDto(earlier), sample);
  EXPECT_EQ(this->m_agent->GetResult(), earlier);
}

TYPED_TEST(WaitingAgentTest, ErrorIdZeroAndOtherLetterCaseAreNoErrors) {
  // The type name says error, but id 0 raises nothing and leaves a default record.
  this->ReplyFromInsideTheCallback(L"Dto.CDtoError", ErrorXml(0));
  Dto::IDto* result = this->m_agent->Request(nullptr);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(this->AsDto(result), typename TypeParam::DtoType());

  const auto sample = TypeParam::Sample();
  // The error name is matched with its exact letter case, so this lower-case form is treated as
  // data and the sample is stored.
  this->ReplyFromInsideTheCallback(L"dto.cdtoerror", Xml(sample));
  EXPECT_EQ(this->AsDto(this->m_agent->Request(nullptr)), sample);
}

TYPED_TEST(WaitingAgentTest, AQueryThatCannotBeWrittenIsNotSent) {
  Dto::CDtoPatientData query;
  query.SetComment(std::wstring(1, L'\x01'));  // a character XML cannot carry
  // No reply is prepared, so the null result also shows that the agent gives up before it waits.
  EXPECT_EQ(this->m_agent->Request(&query), nullptr);
  EXPECT_TRUE(CFakeHost::Instance().Requests().empty());
}

// The agents that send any query whole.
template <class Traits>
class WholeQueryAgentTest : public AgentTest<Traits> {};
using WholeQueryAgentTraits = ::testing::Types<CServiceAgentPatientManagerTraits, CServiceAgentPatientDataTraits,
                                               CServiceAgentTalvorServerTraits>;
TYPED_TEST_SUITE(WholeQueryAgentTest, WholeQueryAgentTraits, SAgentNames);

TYPED_TEST(WholeQueryAgentTest, AnyQueryGoesOutWhole) {
  // These agents wait, so a reply is prepared; any type name other than the error's is read as
  // data.
  this->ReplyFromInsideTheCallback(L"any", Xml(TypeParam::Sample()));
  // A status record is none of these agents' own type, which shows that the query's class does not
  // matter to them.
  Dto::CDtoStatus query;
  query.SetStatusText(L"what");
  ASSERT_NE(this->m_agent->Request(&query), nullptr);
  EXPECT_EQ(CFakeHost::Instance().Requests(),
            (std::vector<std::pair<std::wstring, std::wstring>>{{L"GET", Xml(query)}}));
}

class PatientDataListTest : public AgentTest<CServiceAgentPatientDataListTraits> {};

// A single patient record is wrapped into a list of one, a head or a list goes out as it is, and a
// null query gives an empty body. One handler answers all four requests, and the host keeps them
// in order.
TEST_F(PatientDataListTest, TheBodyIsShapedFromTheQuerysClass) {
  ReplyFromInsideTheCallback(L"Dto.CDtoPatientDataList", Xml(CServiceAgentPatientDataListTraits::Sample()));
  Dto::CDtoPatientData record;
  record.SetPatientId(L"P-9");
  Dto::CDtoPatientDataList one;
  one.SetPatientDataList({record});
  Dto::CDtoPatientHead head;
  head.SetFamilyName(L"M\u00FCller");
  Dto::CDtoPatientDataList list = CServiceAgentPatientDataListTraits::Sample();

  ASSERT_NE(m_agent->Request(&record), nullptr);
  ASSERT_NE(m_agent->Request(&head), nullptr);
  ASSERT_NE(m_agent->Request(&list), nullptr);
  ASSERT_NE(m_agent->Request(nullptr), nullptr);
  EXPECT_EQ(CFakeHost::Instance().Requests(),
            (std::vector<std::pair<std::wstring, std::wstring>>{
                {L"GET", Xml(one)}, {L"GET", Xml(head)}, {L"GET", Xml(list)}, {L"GET", L""}}));
}

// The status query that the whole-query agents accept gives null here, and nothing reaches the
// host.
TEST_F(PatientDataListTest, AnotherQueryClassIsRefusedWithoutSending) {
  Dto::CDtoStatus query;
  EXPECT_EQ(m_agent->Request(&query), nullptr);
  EXPECT_TRUE(CFakeHost::Instance().Requests().empty());
}

// The agents' constructors, built here from their headers (the patient data
// list's from its source, which the tests compile in).
template <class Traits>
class AgentConstructionTest : public ::testing::Test {};
TYPED_TEST_SUITE(AgentConstructionTest, AllAgentTraits, SAgentNames);

TYPED_TEST(AgentConstructionTest, AnEmptyCommandProcessorThrowsWithTheAgentsPlace) {
  const Workflow::ICommandProcessorPointer empty;
  try {
    // Built directly, without wrapper or decorator, so the constructor's own exception is what
    // arrives here.
    typename TypeParam::AgentType agent(empty);
    ADD_FAILURE() << TypeParam::kConstructorFunction << " did not throw";
  } catch (const CbException& e) {
    EXPECT_TRUE(EndsWith(e.GetFilename(), TypeParam::kAgentFile)) << e.GetFilename();
    EXPECT_EQ(e.GetCodeLine(), TypeParam::kConstructorLine);
    EXPECT_STREQ(e.GetFunctionName(), TypeParam::kConstructorFunction);
  }
}

TYPED_TEST(AllAgentTest, DroppingTheLastReferenceSurvivesAThrowingContainerAndReleasesEverything) {
  const auto context = std::make_shared<CThrowingContext>();
  std::atomic<int> destroyed{0};
  IOC::HeldObjects held{CbReferencePtr<IReferenceCounted>(new testsupport::CCountedProbe(&destroyed)),
                        CbReferencePtr<IReferenceCounted>(new testsupport::CCountedProbe(&destroyed))};
  CbReferencePtr<IServiceAgentProxy> agent = CreateAgent<TypeParam>(context, "named", &held);
  ASSERT_TRUE(agent);
  // One reference is the local variable, the other the decorator's copy.
  EXPECT_EQ(context.use_count(), 2);
  agent.Reset();
  EXPECT_EQ(context->GetDestroyedCount(), 1u);
  // Both probes are gone although the local list is still in scope, so the decorator had taken
  // over their references.
  EXPECT_EQ(destroyed.load(), 2);
  EXPECT_EQ(context.use_count(), 1) << "the decorator let its container handle go";
}

// The decorator owns the agent through a unique_ptr, so references are counted on the decorator
// only: one holder gives 1 there and 0 on the agent.
TEST(AgentConstruction, TheAgentsOwnCounterStaysZeroInsideItsDecorator) {
  const auto processor = Workflow::CCommandProcessor::Create("p");
  ServiceAgent::CProxyDecorator<CServiceAgentDateTime> decorator(std::make_unique<CServiceAgentDateTime>(processor),
                                                                 nullptr, "", IOC::HeldObjects());
  CbReferencePtr<IServiceAgentProxy> held(&decorator);
  EXPECT_EQ(decorator.getReferenceCounter().GetCount(), 1u);
  EXPECT_EQ(decorator.GetAgent().getReferenceCounter().GetCount(), 0u);
  held.Detach();  // on the stack: no final release
}

}  // namespace
