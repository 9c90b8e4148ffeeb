// The channel under threads: the bound on requests in flight and queued,
// Stop with requests in flight, and a load run through the real agents.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

#include "channeltestsupport.h"
#include "dto/cdtopatientdata.h"
#include "ioc/ccontainer.h"
#include "serviceagent/serviceagent.h"
#include "testsupport.h"
#include "workflow/icommandprocessor.h"

using namespace channeltest;
using Channel::CChannel;
using Channel::EAgentKind;
using Channel::ECause;

namespace {

// A service that holds every request until released (or stopped).
class CHoldingService {
 public:
  // The handler runs on the server's side and uses the mutex, flag and counter through `this`, so
  // those must exist before the server starts and outlast it.
  CHoldingService()
      : m_server([this](CServerConnection& connection) {
          SHttpRequest request;
          while (connection.ReadRequest(request)) {
            // Counts requests as they are read and never goes down, so it tells how many have
            // arrived, not how many still wait.
            ++m_held;
            {
              std::unique_lock<std::mutex> lock(m_mutex);
              // The wait ends after 30 seconds even without a release, so a test that fails early
              // cannot leave a handler waiting for good.
              m_wake.wait_for(lock, std::chrono::seconds(30), [this] { return m_released; });
            }
            if (!connection.Send(EchoReply(request))) return;
          }
        }) {}
  ~CHoldingService() {
    // Released before the server is stopped, so that no handler is still asleep in its wait when
    // Stop is called.
    Release();
    m_server.Stop();
  }
  void Release() {
    // The flag changes under the mutex: otherwise a handler that had just found it false could
    // miss the notification and sleep on. It stays true, so later requests pass straight through.
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_released = true;
    m_wake.notify_all();
  }
  std::string Url() const { return m_server.Url(); }
  int Held() const { return m_held.load(); }

 private:
  std::atomic<int> m_held{0};
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_released = false;
  // Declared last, so it is built after the state its handler uses and destroyed before it.
  CScriptedHttpServer m_server;
};

// Waits (bounded) until `done` holds.
template <class F>
bool Eventually(F done) {
  // At most 2000 pauses of 5 ms, about 10 seconds, with one more look at the end.
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// The fake agents are one shared instance, so each test resets them. The caller threads add to
// m_results under the mutex; once JoinCallers has returned, the test reads it without locking.
class ChannelConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override { CFakeAgents::Instance().Reset(); }

  // Starts `count` callers, each its own agent "host.cN", one request each.
  void StartCallers(CChannel& channel, int count) {
    for (int i = 0; i < count; ++i) {
      const std::wstring name = L"host.c" + std::to_wstring(i);
      // Bound before its thread starts, so the caller finds its agent ready.
      channel.Bind(name.c_str(), EAgentKind::ePatientData);
      // The name is captured by value because the loop's own string is gone by the time the thread
      // may use it.
      m_callers.emplace_back([this, name] {
        const std::vector<CFakeAgents::SDelivery> got = CFakeAgents::Instance().Call(name, name);
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_results.push_back(got);
      });
    }
  }
  void JoinCallers() {
    for (std::thread& caller : m_callers) caller.join();
    m_callers.clear();
  }

  std::vector<std::thread> m_callers;
  std::mutex m_mutex;
  std::vector<std::vector<CFakeAgents::SDelivery>> m_results;
};

// With room for 2 in flight and 2 queued, four callers fill the channel, and the 2000 requests
// that follow must be turned away while those four still wait and later succeed.
TEST_F(ChannelConcurrencyTest, BeyondInFlightAndQueuedARequestIsAnsweredBusyAtOnce) {
  CHoldingService service;
  Channel::SChannelOptions options = OptionsFor({service.Url()});
  options.m_maxInFlight = 2;
  options.m_maxQueued = 2;
  // Long enough that none of the held requests should time out and free its place during the test.
  options.m_deadline = std::chrono::seconds(60);
  CChannel channel(CFakeAgents::Exports(), options);
  channel.Bind(L"host.extra", EAgentKind::ePatientData);
  testsupport::FinishesWithin(testsupport::kHangLimit, "the busy callers", [&] {
    StartCallers(channel, 4);
    // The channel's load and the service's count are both awaited: until all four places are
    // taken, a further request could be queued instead of refused.
    ASSERT_TRUE(Eventually([&] {
      const Channel::SChannelLoad load = channel.GetLoad();
      return service.Held() == 2 && load.m_inFlight == 2 && load.m_queued == 2;
    }));
    // Memory stays flat however many are turned away.
    const long before = PeakMemoryMib();
    for (int i = 0; i < 2000; ++i) {
      const CFakeAgents::SDelivery reply = CFakeAgents::Instance().CallOnce(L"host.extra", L"x");
      ASSERT_EQ(reply.ErrorId(), Channel::kChannelBusyErrorId);
    }
#if !defined(__SANITIZE_ADDRESS__)
    // (AddressSanitizer holds freed memory back, so the peak grows there anyway.)
    EXPECT_LT(PeakMemoryMib() - before, 8);
#endif
    service.Release();
    JoinCallers();
  });
  ASSERT_EQ(m_results.size(), 4u);
  for (const auto& result : m_results) {
    ASSERT_EQ(result.size(), 1u);
    EXPECT_FALSE(result.front().IsError());
  }
  const Channel::SChannelCounters counters = channel.GetCounters(EAgentKind::ePatientData);
  // A busy answer counts under its cause and not as a reply, so the 4 replies are those of the
  // held callers.
  EXPECT_EQ(counters.ErrorsOf(ECause::eBusy), 2000u);
  EXPECT_EQ(counters.m_replies, 4u);
}

TEST_F(ChannelConcurrencyTest, StopAnswersWhatIsInFlightAndQueuedOnceAndRefusesLaterRequests) {
  CHoldingService service;
  CLogLines log;
  Channel::SChannelOptions options = OptionsFor({service.Url()}, &log);
  options.m_maxInFlight = 3;
  options.m_maxQueued = 2;
  options.m_deadline = std::chrono::seconds(60);
  CChannel channel(CFakeAgents::Exports(), options);
  channel.Bind(L"host.late", EAgentKind::ePatientData);
  testsupport::FinishesWithin(testsupport::kHangLimit, "the callers stopped in flight", [&] {
    StartCallers(channel, 5);
    ASSERT_TRUE(Eventually([&] {
      const Channel::SChannelLoad load = channel.GetLoad();
      return service.Held() == 3 && load.m_inFlight == 3 && load.m_queued == 2;
    }));
    // The service is never released before this, so the callers can get away only because Stop
    // ends their requests. The load must be zero as soon as Stop returns, before they are joined.
    channel.Stop();
    const Channel::SChannelLoad load = channel.GetLoad();
    EXPECT_EQ(load.m_inFlight, 0u);
    EXPECT_EQ(load.m_queued, 0u);
    JoinCallers();
    EXPECT_EQ(CFakeAgents::Instance().CallOnce(L"host.late", L"x").ErrorId(), Channel::kChannelErrorId);
  });
  ASSERT_EQ(m_results.size(), 5u);
  for (const auto& result : m_results) {
    ASSERT_EQ(result.size(), 1u) << "one reply each";
    EXPECT_EQ(result.front().ErrorId(), Channel::kChannelErrorId);
  }
  // Three in flight, two queued and the late one make six: a request refused after Stop is counted
  // under the same cause.
  EXPECT_EQ(channel.GetCounters(EAgentKind::ePatientData).ErrorsOf(ECause::eStopped), 6u);
  EXPECT_TRUE(log.Contains("stopping"));
}

// Eight threads, each through an agent of the real library: every reply must
// be the reply to its own request.
TEST(ChannelLoadTest, EightThreadsThroughTheAgentsEachGetTheirOwnReplies) {
  // The request's id goes back in the reply header, and the body comes back unchanged.
  CScriptedHttpServer service(testsupport::AnswerEach([](const SHttpRequest& request) {
    // The patient data agent's query is a Dto.CDtoPatientData: echoed, it is the reply.
    return HttpReply(request.m_body, {"X-Request-Id: " + request.Header("x-request-id")});
  }));
  constexpr int kThreads = 8;
  constexpr int kRequests = 200;
  IOC::CContainer container;
  const auto processor = Workflow::CCommandProcessor::Create("channel-load");
  CChannel channel(Channel::SAgentExports{&::Bind, &::InvokeMessage, &::GetDiscoveryData}, OptionsFor({service.Url()}));
  for (int t = 0; t < kThreads; ++t) {
    const std::string name = "host.load." + std::to_string(t);
    ASSERT_TRUE(container.DefineObject(name.c_str(), "CServiceAgentPatientData", processor));
    channel.Bind(CStringW(CStringA(name.c_str())), EAgentKind::ePatientData);
  }
  std::atomic<int> wrong{0};
  testsupport::FinishesWithin(testsupport::kHangLimit, "the load of eight threads", [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // t is captured by value, since the loop changes it while the threads run; the rest is
      // shared by reference and outlives the joins.
      threads.emplace_back([&, t] {
        const auto agent =
            CbDynamicCast<IServiceAgentProxy>(container.GetObjectByName(("host.load." + std::to_string(t)).c_str(), 0));
        for (int i = 0; i < kRequests; ++i) {
          Dto::CDtoPatientData query;
          // The id names thread and request, as in P-3-17, so a reply that went to another thread
          // or belongs to an earlier request cannot match.
          const CStringW id((L"P-" + std::to_wstring(t) + L"-" + std::to_wstring(i)).c_str());
          query.SetPatientId(id);
          // A reply of another type, such as an error, makes the cast null and is counted as
          // wrong.
          const auto* reply = dynamic_cast<const Dto::CDtoPatientData*>(agent->Request(&query));
          if (!reply || reply->GetPatientId() != id) ++wrong;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  });
  EXPECT_EQ(wrong.load(), 0);
  const Channel::SChannelCounters counters = channel.GetCounters(EAgentKind::ePatientData);
  // 8 threads with 200 requests each make 1600 replies.
  EXPECT_EQ(counters.m_replies, static_cast<std::uint64_t>(kThreads * kRequests));
  EXPECT_EQ(counters.m_errorReplies, 0u);
  // The percentiles depend on the machine, so only their order is checked.
  EXPECT_LE(counters.m_p50, counters.m_p90);
  EXPECT_LE(counters.m_p90, counters.m_p99);
  channel.Stop();
  container.Clear();
}

}  // namespace
