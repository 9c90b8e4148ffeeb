/*
 * Exercises service agents from several threads at once and checks that replies arrive whole and
 * at the right requester. In the lane tests a requester stores its round number and calls Request;
 * the callback bound to the lane sets an event, and a delivering thread wakes, builds a reply from
 * that number and passes it to InvokeMessage, which lets Request return it. Another test mixes
 * requests, rebinding and deliveries under different names, and a typed test lets two replies race
 * on one agent. The lanes have static storage because a callback gets only two strings and no
 * context.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "agenttraits.h"
#include "base/cbevent.h"
#include "dto/cdtopatientmanager.h"
#include "ioc/ccontainer.h"
#include "serviceagent/cmessageserialize.h"
#include "serviceagent/serviceagent.h"
#include "testsupport.h"
#include "workflow/icommandprocessor.h"

// The reply hand-off under load: requesters blocked in GetResult on one
// thread, replies delivered through InvokeMessage on another.
namespace {

constexpr int kLanes = 4;

// One requester and one delivering thread per lane, each lane its own agent.
struct SLane {
  std::wstring m_name;
  // Set by the lane's callback for each request and once more by Run to end the deliverer, which
  // tells the two apart by m_stop.
  CbEvent m_requested{false};
  // Written by the requester and read by the delivering thread, hence atomic.
  std::atomic<int> m_next{0};
  std::atomic<bool> m_stop{false};
};
SLane g_lanes[kLanes];

// The lane number is a template argument, so each lane gets a function address of its own; the
// callback's parameters could not tell the lanes apart.
template <int N>
bool CB_STDCALL LaneCallback(const TCHAR*, const TCHAR*) {
  g_lanes[N].m_requested.Set();
  return true;
}
// Must hold kLanes entries: raising kLanes without adding one here leaves a null callback for the
// new lane.
const IServiceAgentProxy::CallbackFunction kLaneCallbacks[kLanes] = {&LaneCallback<0>, &LaneCallback<1>,
                                                                     &LaneCallback<2>, &LaneCallback<3>};

// The id is stored twice, as a number and inside the name, so a reply mixed from two rounds shows
// up. Id 7 gives "manager 7".
std::wstring ManagerXml(int id) {
  Dto::CDtoPatientManager manager;
  manager.SetManagerId(id);
  manager.SetName(L"manager " + std::to_wstring(id));
  return CMessageSerialize::Serialize(&manager).Str();
}

class HandOffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto processor = Workflow::CCommandProcessor::Create("stress");
    for (int lane = 0; lane < kLanes; ++lane) {
      // The lanes outlive each test, and Run leaves m_stop true. Without this reset the next
      // test's deliverers would return at their first wake-up and no reply would come.
      g_lanes[lane].m_name = L"manager-" + std::to_wstring(lane);
      g_lanes[lane].m_stop = false;
      g_lanes[lane].m_requested.Reset();
      ASSERT_TRUE(m_container.DefineObject(CStringA(CStringW(g_lanes[lane].m_name.c_str())),
                                           "CServiceAgentPatientManager", processor));
      ASSERT_TRUE(Bind(g_lanes[lane].m_name.c_str(), kLaneCallbacks[lane]));
    }
  }
  void TearDown() override { m_container.Clear(); }

  // Requests `rounds` times on `lanes` agents at once; every reply carries its round.
  void Run(int lanes, int rounds) {
    std::vector<std::thread> deliverers;
    for (int lane = 0; lane < lanes; ++lane) {
      deliverers.emplace_back([lane] {
        SLane& me = g_lanes[lane];
        while (true) {
          CbEvent::WaitForSingleEvent(me.m_requested, CbEvent::kInfinite);
          // Checked after the wait, since the same event announces both a request and the end.
          if (me.m_stop) return;
          const std::wstring xml = ManagerXml(me.m_next.load());
          ASSERT_TRUE(InvokeMessage(me.m_name.c_str(), L"Dto.CDtoPatientManager", xml.c_str()));
        }
      });
    }
    std::atomic<int> mismatches{0};
    // A lost reply leaves a requester blocked in Request, so the joins run under a time limit
    // instead of hanging the test program.
    testsupport::FinishesWithin(testsupport::kHangLimit, "the requesters: one missed its reply", [&] {
      std::vector<std::thread> requesters;
      for (int lane = 0; lane < lanes; ++lane) {
        requesters.emplace_back([&, lane] {
          // A separate container object finds the agents that SetUp defined through m_container,
          // so the lookup relies on container objects sharing their definitions.
          const IOC::CContainer container;
          const auto agent = CbDynamicCast<IServiceAgentProxy>(
              container.GetObjectByName(CStringA(CStringW(g_lanes[lane].m_name.c_str())), 0));
          for (int round = 1; round <= rounds; ++round) {
            // Must come before Request: the callback wakes the deliverer, which reads m_next at
            // once and would otherwise answer with the previous round.
            g_lanes[lane].m_next = round;
            const auto* manager = dynamic_cast<const Dto::CDtoPatientManager*>(agent->Request(nullptr));
            if (!manager || manager->GetManagerId() != round ||
                manager->GetName() != CStringW((L"manager " + std::to_wstring(round)).c_str())) {
              ++mismatches;
            }
          }
        });
      }
      for (auto& thread : requesters) thread.join();
    });
    // Reached once the requesters are joined, so no request is left waiting for a deliverer. The
    // flag goes up before the event: in the other order a deliverer could wake, still see false,
    // send another reply and then wait forever.
    for (int lane = 0; lane < lanes; ++lane) {
      g_lanes[lane].m_stop = true;
      g_lanes[lane].m_requested.Set();
    }
    for (auto& thread : deliverers) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
  }

  IOC::CContainer m_container;
};

// With a single lane the same two threads alternate 3000 times, so a wake-up lost in any round
// stops the sequence.
TEST_F(HandOffTest, ManyRequestsInARowAcrossTwoThreads) { Run(1, 3000); }

// Four lanes of 1000 rounds each, eight threads in all; a reply that reached the wrong lane could
// carry another round's number and count as a mismatch.
TEST_F(HandOffTest, SeveralAgentsServedBySeveralThreadsAtOnce) { Run(kLanes, 1000); }

// Delivers the reply before the request callback has returned, so InvokeMessage has to work while
// Request is still under way.
bool CB_STDCALL DeliverStatusInside(const TCHAR*, const TCHAR*) {
  return InvokeMessage(L"status", L"Dto.CDtoStatus", L"");
}
bool CB_STDCALL Ignore(const TCHAR*, const TCHAR*) { return true; }
bool CB_STDCALL IgnoreToo(const TCHAR*, const TCHAR*) { return false; }

TEST(LocatorConcurrency, BindAndInvokeMessageFromManyThreadsForDifferentNames) {
  IOC::CContainer container;
  const auto processor = Workflow::CCommandProcessor::Create("stress");
  ASSERT_TRUE(container.DefineObject("status", "CServiceAgentStatus", processor));
  ASSERT_TRUE(container.DefineObject("datetime", "CServiceAgentDateTime", processor));
  ASSERT_TRUE(container.DefineObject("server", "CServiceAgentTalvorServer", processor));
  ASSERT_TRUE(Bind(L"status", &DeliverStatusInside));
  ASSERT_TRUE(Bind(L"datetime", &Ignore));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // The date/time agent sends while another thread keeps binding its callback.
  threads.emplace_back([&] {
    const auto agent = CbDynamicCast<IServiceAgentProxy>(container.GetObjectByName("datetime", 0));
    // Neither callback bound to "datetime" delivers anything, so this thread can finish only
    // because Request returns without a reply here.
    for (int i = 0; i < 5000; ++i) agent->Request(nullptr);
  });
  threads.emplace_back([&] {
    // Alternates between two functions, IgnoreToo for even i and Ignore for odd, so each Bind
    // really changes the stored callback.
    for (int i = 0; i < 5000; ++i) failures += Bind(L"datetime", i % 2 ? &Ignore : &IgnoreToo) ? 0 : 1;
  });
  threads.emplace_back([&] {
    const auto agent = CbDynamicCast<IServiceAgentProxy>(container.GetObjectByName("status", 0));
    for (int i = 0; i < 5000; ++i) agent->Request(nullptr);
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 5000; ++i) failures += InvokeMessage(L"server", L"Dto.CDtoTalvorServer", L"") ? 0 : 1;
  });
  threads.emplace_back([&] {
    // Counts the other way round from the loops above: no agent is called "nobody", so a delivery
    // that succeeds is the failure.
    for (int i = 0; i < 5000; ++i) failures += InvokeMessage(L"nobody", L"x", L"") ? 1 : 0;
  });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  for (const char* name : {"status", "datetime", "server"}) {
    // Read after the joins, when the threads have dropped their agents. One count belongs to the
    // pointer returned for this expression and one to the container; a higher number would mean
    // that a request or delivery kept a reference.
    EXPECT_EQ(container.GetObjectByName(name, 0)->getReferenceCounter().GetCount(), 2u) << name;
  }
  container.Clear();
}

// Two threads deliver to one agent at once, as a late reply racing the host
// watchdog's time-out reply does: every store is whole and the last one wins.
template <class Traits>
class ConcurrentDeliveryTest : public ::testing::Test {};
TYPED_TEST_SUITE(ConcurrentDeliveryTest, AllAgentTraits, SAgentNames);

TYPED_TEST(ConcurrentDeliveryTest, RepliesRacingOnOneAgentLeaveOneOfThemWhole) {
  using DtoType = typename TypeParam::DtoType;
  IOC::CContainer container;
  ASSERT_TRUE(container.DefineObject("raced", TypeParam::kClassName, Workflow::CCommandProcessor::Create("race")));
  // A filled sample and a default object; a result with some fields from each equals neither and
  // fails the final comparison.
  const DtoType replies[] = {TypeParam::Sample(), DtoType()};
  const std::wstring texts[] = {CMessageSerialize::Serialize(const_cast<DtoType*>(&replies[0])).Str(),
                                CMessageSerialize::Serialize(const_cast<DtoType*>(&replies[1])).Str()};
  std::atomic<int> failures{0};
  const auto deliver = [&](const std::wstring& text) {
    for (int i = 0; i < 500; ++i) failures += InvokeMessage(L"raced", replies[0].GetTypeName(), text.c_str()) ? 0 : 1;
  };
  // std::thread copies its arguments, so std::cref passes the text by reference; texts outlives
  // both joins.
  std::thread first(deliver, std::cref(texts[0]));
  std::thread second(deliver, std::cref(texts[1]));
  first.join();
  second.join();
  EXPECT_EQ(failures.load(), 0);
  const auto agent = CbDynamicCast<IServiceAgentProxy>(container.GetObjectByName("raced", 0));
  ASSERT_TRUE(agent);
  // The reference form of dynamic_cast throws on a result of another type, which fails the test
  // without a separate check.
  const auto& result = dynamic_cast<const DtoType&>(*agent->GetResult());
  EXPECT_TRUE(result == replies[0] || result == replies[1]);
  container.Clear();
}

}  // namespace
