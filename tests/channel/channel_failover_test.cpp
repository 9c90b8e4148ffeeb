// Endpoints, retries and discovery: an endpoint down and back, failover under
// load, retries bounded by count and deadline, and the server found through
// the discovery record in both modes.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "channeltestsupport.h"
#include "serviceagent/discoverydata.h"
#include "testsupport.h"

using namespace channeltest;
using Channel::CChannel;
using Channel::EAgentKind;
using Channel::ECause;

namespace {

// Starts each test with the shared fake agents reset, since they would otherwise carry state from
// one test into the next.
class ChannelFailoverTest : public ::testing::Test {
 protected:
  void SetUp() override { CFakeAgents::Instance().Reset(); }
  CFakeAgents& Agents() { return CFakeAgents::Instance(); }
};

// A port nothing listens on (one a server just gave back).
int FreePort() {
  // The server picks a port for itself and gives it up when it is destroyed on return; just the
  // number is kept.
  CScriptedHttpServer probe([](CServerConnection&) {});
  return probe.Port();
}

// Answers each request with its echo and counts them.
CScriptedHttpServer::Handler CountingEcho(std::atomic<int>& served) {
  // The counter is captured by reference and must outlive the server, which is why the tests
  // declare it first.
  return testsupport::AnswerEach([&served](const SHttpRequest& request) {
    ++served;
    return EchoReply(request);
  });
}

// The endpoint that is down comes first in the list, so the first request has to fail there before
// it reaches the second one.
TEST_F(ChannelFailoverTest, AnEndpointThatIsDownIsSetAsideAndTakenBackOnceItAnswers) {
  const int downPort = FreePort();
  std::atomic<int> servedB{0};
  CScriptedHttpServer b(CountingEcho(servedB));
  CLogLines log;
  CChannel channel(CFakeAgents::Exports(), OptionsFor({"http://127.0.0.1:" + std::to_string(downPort), b.Url()}, &log));
  channel.Bind(L"host.status", EAgentKind::eStatus);

  EXPECT_EQ(Agents().CallOnce(L"host.status", L"one").m_xml, EchoedXml(L"one"));
  Channel::SChannelCounters counters = channel.GetCounters(EAgentKind::eStatus);
  // One attempt at the dead port and one at b: two attempts, of which the second is a retry, for a
  // single request.
  EXPECT_EQ(counters.m_attempts, 2u);
  EXPECT_EQ(counters.m_retries, 1u);
  EXPECT_TRUE(log.Contains("set aside")) << log.All();

  // Back on its port: once its time aside has passed, it is tried and taken back.
  std::atomic<int> servedA{0};
  // Listens on the very port that refused before, so the endpoint comes back without any change to
  // the channel's list.
  CScriptedHttpServer a(CountingEcho(servedA), downPort);
  // Up to 500 rounds of 10 ms give the time aside about 5 seconds to pass. Each body differs, so
  // an earlier reply cannot pass for the current one, and b must answer in the meantime.
  for (int i = 0; i < 500 && servedA.load() == 0; ++i) {
    const std::wstring body = L"again " + std::to_wstring(i);
    EXPECT_EQ(Agents().CallOnce(L"host.status", body).m_xml, EchoedXml(body));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The loop ends with the first request that reaches a, so the count is exactly 1.
  EXPECT_EQ(servedA.load(), 1);
  EXPECT_TRUE(log.Contains("taken back")) << log.All();
  EXPECT_EQ(channel.GetCounters(EAgentKind::eStatus).m_errorReplies, 0u);
}

TEST_F(ChannelFailoverTest, AnEndpointThatRefusesTheConnectionIsAnErrorReplyOfThatCauseWhenNoneIsLeft) {
  CLogLines log;
  Channel::SChannelOptions options = OptionsFor({"http://127.0.0.1:" + std::to_string(FreePort())}, &log);
  // With a single attempt allowed, the refusal itself becomes the reported cause.
  options.m_maxAttempts = 1;
  CChannel channel(CFakeAgents::Exports(), options);
  channel.Bind(L"host.status", EAgentKind::eStatus);
  EXPECT_EQ(Agents().CallOnce(L"host.status", L"one").ErrorId(), Channel::kChannelErrorId);
  // CountedCause compares two sets of counters; an empty set serves as the earlier one because the
  // channel is new. The names are compared as strings, so the contents count and a failure prints
  // readable text.
  EXPECT_EQ(std::string(NameOf(CountedCause(Channel::SChannelCounters{}, channel.GetCounters(EAgentKind::eStatus)))),
            Channel::CauseName(ECause::eConnectRefused))
      << log.All();
}

TEST_F(ChannelFailoverTest, WhenOneOfTwoServicesStopsMidLoadEveryRequestIsAnsweredByTheOther) {
  std::atomic<int> servedA{0};
  std::atomic<int> servedB{0};
  // Held by pointer so that it can be destroyed in the middle of the load, while b lives to the
  // end.
  auto a = std::make_unique<CScriptedHttpServer>(CountingEcho(servedA));
  CScriptedHttpServer b(CountingEcho(servedB));
  CChannel channel(CFakeAgents::Exports(), OptionsFor({a->Url(), b.Url()}));
  constexpr int kThreads = 4;
  constexpr int kRequests = 150;
  // Each thread has an agent name of its own, so the requests run side by side and no two threads
  // use one agent.
  for (int t = 0; t < kThreads; ++t) channel.Bind((L"host.lane" + std::to_wstring(t)).c_str(), EAgentKind::eStatus);

  std::atomic<int> done{0};
  std::atomic<int> wrong{0};
  testsupport::FinishesWithin(testsupport::kHangLimit, "the load over two services", [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        const std::wstring name = L"host.lane" + std::to_wstring(t);
        for (int i = 0; i < kRequests; ++i) {
          // The body carries the lane and the request number, as in host.lane2/17, so a reply
          // delivered to the wrong request shows up.
          const std::wstring body = name + L"/" + std::to_wstring(i);
          if (Agents().CallOnce(name, body).m_xml != EchoedXml(body)) ++wrong;
          ++done;
        }
      });
    }
    // Waits, for 10 seconds at most, until a quarter of the 600 requests are done, so that the
    // stop falls well inside the load.
    for (int i = 0; i < 2000 && done.load() < kThreads * kRequests / 4; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    a.reset();  // stopped with requests on it
    for (std::thread& thread : threads) thread.join();
  });
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(servedA.load(), 0);
  EXPECT_GT(servedB.load(), 0);
  const Channel::SChannelCounters counters = channel.GetCounters();
  EXPECT_EQ(counters.m_replies, static_cast<std::uint64_t>(kThreads * kRequests));
  // A request has one first attempt and any number of retries, so the attempts must add up exactly
  // even while a service disappears.
  EXPECT_EQ(counters.m_attempts, counters.m_requests + counters.m_retries);
}

// Each row sets the service's status and delay and the channel's limit on attempts, then checks
// the cause reported and how many requests arrived.
TEST_F(ChannelFailoverTest, RetriesOnlyFailuresBeforeAReplyBoundedByCountAndNeverPastTheDeadline) {
  struct SRow {
    const char* m_name;
    int m_status;
    std::chrono::milliseconds m_delay;
    unsigned int m_maxAttempts;
    int m_maxServed;  // requests the service may see
    ECause m_cause;
  };
  // In the last row the first answer arrives at about 300 ms and the second would at about 600 ms,
  // past the deadline of 500. So two requests are served although ten attempts are allowed, and
  // the cause is the time-out, not the status.
  const SRow rows[] = {
      {"503 is tried again, up to the bound", 503, std::chrono::milliseconds(0), 3, 3, ECause::eHttpStatus},
      {"500 came with a reply: not again", 500, std::chrono::milliseconds(0), 3, 1, ECause::eHttpStatus},
      // Each answer takes 300 ms of a 500 ms deadline: a second attempt is cut
      // off by the deadline, a third never starts.
      {"no attempt past the deadline", 503, std::chrono::milliseconds(300), 10, 2, ECause::eTimeOut},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.m_name);
    // Each row builds a new channel and binds the same agent name, so the fake agents are cleared
    // in between.
    CFakeAgents::Instance().Reset();
    std::atomic<int> served{0};
    CScriptedHttpServer server(testsupport::AnswerEach([&](const SHttpRequest&) {
      // Counted on arrival, before the delay, so a request whose answer comes too late is
      // included.
      ++served;
      std::this_thread::sleep_for(row.m_delay);
      return HttpReply("<busy/>", {}, row.m_status, "No");
    }));
    Channel::SChannelOptions options = OptionsFor({server.Url()});
    options.m_maxAttempts = row.m_maxAttempts;
    options.m_deadline = std::chrono::milliseconds(500);
    CChannel channel(CFakeAgents::Exports(), options);
    channel.Bind(L"host.server", EAgentKind::eServer);
    const CFakeAgents::SDelivery reply = Agents().CallOnce(L"host.server", L"");
    const Channel::SChannelCounters counters = channel.GetCounters(EAgentKind::eServer);
    EXPECT_TRUE(reply.IsError());
    EXPECT_EQ(std::string(NameOf(CountedCause(Channel::SChannelCounters{}, counters))),
              Channel::CauseName(row.m_cause));
    // An upper bound, since the number of delayed attempts depends on timing; rows without delay
    // must meet it exactly, as checked below.
    EXPECT_LE(served.load(), row.m_maxServed);
    // The service saw each attempt the channel counted, so none failed before it was sent.
    EXPECT_EQ(counters.m_attempts, static_cast<std::uint64_t>(served.load()));
    EXPECT_EQ(counters.m_retries, counters.m_attempts - 1);
    if (row.m_delay.count() == 0) {
      EXPECT_EQ(served.load(), row.m_maxServed);
    }
  }
}

// Takes the field by reference with its size, so an array of another length does not compile. At
// most 19 characters are copied, which leaves the last place for the terminator; longer text is
// cut. Each char is widened on its own, which is right for ASCII.
void SetAddress(char16_t (&field)[20], const char* text) {
  std::size_t i = 0;
  for (; text[i] && i < 19; ++i) field[i] = static_cast<char16_t>(text[i]);
  field[i] = 0;
}

TEST_F(ChannelFailoverTest, ManualModeUsesTheRecordsServerAndNotTheEndpointList) {
  std::atomic<int> served{0};
  CScriptedHttpServer server(CountingEcho(served));
  // Zeroed at the start, so the flag for automatic mode is off and the record's own server counts.
  SDiscoveryData record{};
  SetAddress(record.m_serverAddress, "127.0.0.1");
  record.m_serverPort = static_cast<std::uint32_t>(server.Port());
  record.m_serverTimeout = 700;
  // The list names a host under a reserved domain that does not resolve, so a channel that used it
  // could not get the expected reply.
  Channel::SChannelOptions options = OptionsFor({"https://ignored.invalid"});
  options.m_deadline = std::chrono::milliseconds(0);
  options.m_discoveryScheme = "http";
  CChannel channel(CFakeAgents::Exports(), record, options);
  // Equality shows that the record's server replaces the list and is not merely added to it.
  EXPECT_EQ(channel.DescribeEndpoints(), server.Url());
  channel.Bind(L"host.datetime", EAgentKind::eDateTime);
  EXPECT_EQ(Agents().CallOnce(L"host.datetime", L"").m_xml, EchoedXml(L""));
  EXPECT_EQ(served.load(), 1);
}

// The discovery server names the server `target` holds the port of.
struct SDiscoveryService {
  // Atomic because the test changes the port while the server's handler may be reading it.
  std::atomic<int> m_target{0};
  std::atomic<int> m_asked{0};
  std::mutex m_mutex;
  SHttpRequest m_last;
  // Declared after the fields its handler uses, so they exist before it starts and remain until it
  // has stopped. The handler keeps `this`, so the object must stay where it is; its mutex and
  // atomics rule out copying.
  CScriptedHttpServer m_server{testsupport::AnswerEach([this](const SHttpRequest& request) {
    ++m_asked;
    {
      const std::lock_guard<std::mutex> guard(m_mutex);
      // The whole request is copied under the mutex, so the test can later look at its path,
      // header and body together.
      m_last = request;
    }
    const std::string body =
        "<Dto.CDtoTalvorServer><Name>main</Name><Version>1</Version><Address>127.0.0.1</Address>"
        "<Port>" +
        std::to_string(m_target.load()) + "</Port></Dto.CDtoTalvorServer>";
    return HttpReply(body, {"X-Request-Id: " + request.Header("x-request-id")});
  })};
};

// Global because the export is a plain function pointer, which cannot carry a captured record.
SDiscoveryData g_record;
bool CB_STDCALL FakeGetDiscoveryData(SDiscoveryData* record) {
  *record = g_record;
  return true;
}

// A channel in automatic mode whose discovery server is `discovery`.
std::unique_ptr<CChannel> AutomaticChannel(const SDiscoveryService& discovery, CLogLines& log) {
  // Cleared first, so nothing set by an earlier test remains in the shared record.
  g_record = SDiscoveryData{};
  g_record.m_serverModeIsAuto = 1;
  // The address and port of the direct server are filled with values that lead nowhere, so
  // mistaking them for the real server would fail the test.
  SetAddress(g_record.m_serverAddress, "192.0.2.1");  // not used in automatic mode
  g_record.m_serverPort = 1;
  SetAddress(g_record.m_discoveryServerAddress, "127.0.0.1");
  g_record.m_discoveryServerPort = static_cast<std::uint32_t>(discovery.m_server.Port());
  g_record.m_serverTimeout = 3000;
  Channel::SAgentExports exports = CFakeAgents::Exports();
  exports.m_getDiscoveryData = &FakeGetDiscoveryData;
  // The endpoint list is empty, so the discovery server is the sole source of a server to talk to.
  Channel::SChannelOptions options = OptionsFor({}, &log);
  options.m_discoveryScheme = "http";
  return CChannel::FromDiscoveryData(exports, options);
}

TEST_F(ChannelFailoverTest, AutomaticModeAsksTheDiscoveryServerAndAsksAgainWhenTheServerStops) {
  SDiscoveryService discovery;
  std::atomic<int> servedOld{0};
  auto oldServer = std::make_unique<CScriptedHttpServer>(CountingEcho(servedOld));
  // Set before the first request, because that request makes the channel ask for the server.
  discovery.m_target = oldServer->Port();
  CLogLines log;
  const std::unique_ptr<CChannel> channel = AutomaticChannel(discovery, log);
  channel->Bind(L"host.patientmanager", EAgentKind::ePatientManager);

  EXPECT_EQ(Agents().CallOnce(L"host.patientmanager", L"first").m_xml, EchoedXml(L"first"));
  EXPECT_EQ(discovery.m_asked.load(), 1);
  EXPECT_EQ(servedOld.load(), 1);
  {
    // The handler writes m_last on another thread, so it is read under the same mutex.
    const std::lock_guard<std::mutex> guard(discovery.m_mutex);
    EXPECT_EQ(discovery.m_last.m_path, "/agent/server");
    EXPECT_EQ(discovery.m_last.Header("x-agent-verb"), "GET");
    EXPECT_EQ(discovery.m_last.m_body, "");
  }
  EXPECT_EQ(Agents().CallOnce(L"host.patientmanager", L"second").m_xml, EchoedXml(L"second"));
  EXPECT_EQ(discovery.m_asked.load(), 1) << "the answer is kept while the server answers";

  // The old server stops; the discovery server names a new one.
  oldServer.reset();
  // The old server was stopped before this one starts, so from here on the port the channel
  // remembers no longer leads to the old server.
  std::atomic<int> servedNew{0};
  CScriptedHttpServer newServer(CountingEcho(servedNew));
  discovery.m_target = newServer.Port();
  // The channel still holds the old server when this call begins. It has to fail there, ask again
  // and reach the new one, all within the same request, so the caller sees an ordinary reply.
  EXPECT_EQ(Agents().CallOnce(L"host.patientmanager", L"third").m_xml, EchoedXml(L"third")) << log.All();
  EXPECT_EQ(discovery.m_asked.load(), 2);
  EXPECT_EQ(servedNew.load(), 1);
  // Searched for rather than compared, as the description may hold more than the server's URL.
  EXPECT_NE(channel->DescribeEndpoints().find(newServer.Url()), std::string::npos);

  // A discovery server that names nothing usable: an error reply of that cause.
  discovery.m_target = 0;
  // The server goes away after the target has become 0, so when the channel asks again it gets a
  // port it cannot use.
  newServer.Stop();
  // Earlier requests have already been counted, so a snapshot is needed to single out the cause of
  // the fourth.
  const Channel::SChannelCounters before = channel->GetCounters(EAgentKind::ePatientManager);
  EXPECT_TRUE(Agents().CallOnce(L"host.patientmanager", L"fourth").IsError());
  EXPECT_EQ(std::string(NameOf(CountedCause(before, channel->GetCounters(EAgentKind::ePatientManager)))),
            Channel::CauseName(ECause::eDiscovery));
}

// Each thread keeps a handle of its own. One that went to the old server
// goes to the new one, at the path of its own agent, once another thread's
// request learnt of it: without a failed attempt and without asking again.
TEST_F(ChannelFailoverTest, AutomaticModeSendsEveryThreadsRequestsToTheNewServerOnceOneThreadFoundIt) {
  SDiscoveryService discovery;
  std::atomic<int> servedOld{0};
  auto oldServer = std::make_unique<CScriptedHttpServer>(CountingEcho(servedOld));
  discovery.m_target = oldServer->Port();
  CLogLines log;
  const std::unique_ptr<CChannel> channel = AutomaticChannel(discovery, log);
  channel->Bind(L"host.patientmanager", EAgentKind::ePatientManager);
  channel->Bind(L"host.status", EAgentKind::eStatus);

  std::mutex mutex;
  std::vector<std::string> newPaths;  // guarded by mutex
  // Runs from the start but stays unknown to the channel until the discovery target is changed
  // below.
  CScriptedHttpServer newServer(testsupport::AnswerEach([&](const SHttpRequest& request) {
    {
      const std::lock_guard<std::mutex> guard(mutex);
      newPaths.push_back(request.m_path);
    }
    return EchoReply(request);
  }));

  // The other thread asks once on the old server, waits, then asks again.
  std::promise<void> moved;
  // Two signals order the threads: askedOnce tells the main thread that the other has used the old
  // server, and movedSeen holds the other back until the main thread has found the new one.
  std::shared_future<void> movedSeen = moved.get_future().share();
  // Filled in by the other thread and checked after it has been joined, so they need no lock.
  CFakeAgents::SDelivery otherFirst;
  CFakeAgents::SDelivery otherSecond;
  testsupport::FinishesWithin(testsupport::kHangLimit, "two threads' requests", [&] {
    std::promise<void> askedOnce;
    std::thread other([&] {
      otherFirst = Agents().CallOnce(L"host.status", L"other one");
      askedOnce.set_value();
      movedSeen.wait();
      otherSecond = Agents().CallOnce(L"host.status", L"other two");
    });
    // Without this wait, the other thread's first request might go out after the move and never
    // use the old server.
    askedOnce.get_future().wait();
    EXPECT_EQ(Agents().CallOnce(L"host.patientmanager", L"one").m_xml, EchoedXml(L"one"));
    EXPECT_EQ(servedOld.load(), 2);

    // Stopped before the target changes, which is harmless here because no request is under way:
    // the other thread waits and this one asks next.
    oldServer.reset();
    discovery.m_target = newServer.Port();
    // This request finds the old server gone and makes the channel ask a second time; the other
    // thread has to profit from that answer.
    EXPECT_EQ(Agents().CallOnce(L"host.patientmanager", L"two").m_xml, EchoedXml(L"two")) << log.All();
    EXPECT_EQ(discovery.m_asked.load(), 2);
    // Taken while the other thread still waits, so the difference covers its second request and
    // nothing else.
    const Channel::SChannelCounters before = channel->GetCounters(EAgentKind::eStatus);
    moved.set_value();
    other.join();
    const Channel::SChannelCounters after = channel->GetCounters(EAgentKind::eStatus);
    // A single attempt means that the thread went straight to the new server; a try at the old one
    // first would make it 2.
    EXPECT_EQ(after.m_attempts - before.m_attempts, 1u) << log.All();
  });
  EXPECT_EQ(otherFirst.m_xml, EchoedXml(L"other one"));
  EXPECT_EQ(otherSecond.m_xml, EchoedXml(L"other two")) << log.All();
  EXPECT_EQ(discovery.m_asked.load(), 2) << "the new server is asked for once";
  const std::lock_guard<std::mutex> guard(mutex);
  // The order is fixed by the two signals: the main thread's second request arrives first, then
  // the other thread's, at the path of its own agent.
  EXPECT_EQ(newPaths, (std::vector<std::string>{"/agent/patientmanager", "/agent/status"}));
}

// Threads that keep asking while the server moves: every request gets its
// own reply, from the old server or the new one.
TEST_F(ChannelFailoverTest, AutomaticModeAnswersEveryThreadWhileTheServerMovesUnderLoad) {
  constexpr int kThreads = 4;
  constexpr int kRequests = 40;
  SDiscoveryService discovery;
  std::atomic<int> servedOld{0};
  auto oldServer = std::make_unique<CScriptedHttpServer>(CountingEcho(servedOld));
  std::atomic<int> servedNew{0};
  CScriptedHttpServer newServer(CountingEcho(servedNew));
  discovery.m_target = oldServer->Port();
  CLogLines log;
  const std::unique_ptr<CChannel> channel = AutomaticChannel(discovery, log);
  // Four different kinds of agent, so the move has to reach requests for several paths and not
  // just one.
  const EAgentKind kinds[kThreads] = {EAgentKind::eStatus, EAgentKind::ePatientManager, EAgentKind::ePatientData,
                                      EAgentKind::eDateTime};
  for (int t = 0; t < kThreads; ++t) channel->Bind((L"host." + std::to_wstring(t)).c_str(), kinds[t]);

  std::atomic<int> done{0};
  std::atomic<int> wrong{0};
  testsupport::FinishesWithin(testsupport::kHangLimit, "requests while the server moves", [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kRequests; ++i) {
          // Thread and request number make each body unique, so a reply can be matched to the
          // request it belongs to.
          const std::wstring body = L"thread " + std::to_wstring(t) + L" request " + std::to_wstring(i);
          if (Agents().CallOnce(L"host." + std::to_wstring(t), body).m_xml != EchoedXml(body)) ++wrong;
          ++done;
        }
      });
    }
    while (done.load() < kThreads * kRequests / 4) std::this_thread::yield();
    // The new port is announced before the old server stops. In the reverse order, a request that
    // failed in between could be sent back to the old port. This happens after 40 of the 160
    // requests, so most of them run during or after the move.
    discovery.m_target = newServer.Port();
    oldServer.reset();
    for (std::thread& thread : threads) thread.join();
  });
  EXPECT_EQ(wrong.load(), 0) << log.All();
  // How the load divides between the servers depends on timing, so it is enough that the new one
  // took part.
  EXPECT_GT(servedNew.load(), 0);
  // One question for the old server and at least one for the new; several threads may notice the
  // stop together, so more are allowed.
  EXPECT_GE(discovery.m_asked.load(), 2);
}

}  // namespace
