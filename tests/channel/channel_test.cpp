// The channel against scripted loopback services: what it sends, how it takes
// bad input at construction, and each hostile reply, ending in the right
// reply or in an error reply of the right cause.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "channel/cchannelerror.h"
#include "channeltestsupport.h"
#include "serviceagent/discoverydata.h"

using namespace channeltest;
using Channel::CChannel;
using Channel::EAgentKind;
using Channel::ECause;

namespace {

// CFakeAgents is one instance shared by the whole process, so it is reset before each test;
// otherwise agents and deliveries of one test could show up in the next.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { CFakeAgents::Instance().Reset(); }
  CFakeAgents& Agents() { return CFakeAgents::Instance(); }
};

// The same request is sent twice over one channel, so that the checks can tell what is fixed
// (verb, name, path, body) from what must change with each request (the id).
TEST_F(ChannelTest, SendsEachRequestAsAPostWithItsVerbNameUtf8BodyAndAnIdOfItsOwn) {
  // The handler runs on the server's side while the test waits for its reply, so it takes the lock
  // to record. The test reads the list without it, but only after both calls have been answered.
  std::mutex mutex;
  std::vector<SHttpRequest> seen;
  CScriptedHttpServer server(testsupport::AnswerEach([&](const SHttpRequest& request) {
    const std::lock_guard<std::mutex> guard(mutex);
    seen.push_back(request);
    return EchoReply(request);
  }));
  Channel::SChannelOptions options = OptionsFor({server.Url()});
  // The hook is given the agent name and returns whole header lines. The second one carries a CR
  // LF that would start a header of its own; the check on x-injected and x-forged below expects
  // the complete line to be dropped, not just the part after the break.
  options.m_requestHeaders = [](std::string_view agent) {
    return std::vector<std::string>{"X-Reply-File: " + std::string(agent) + ".xml", "X-Forged: a\r\nX-Injected: 1"};
  };
  CChannel channel(CFakeAgents::Exports(), options);
  channel.Bind(L"host.patientdata", EAgentKind::ePatientData);

  // One character of two UTF-8 bytes and one of three: U+00FC must arrive as C3 BC and U+20AC as
  // E2 82 AC. In the expected literal below, the letter l and the < end the hex escapes; a hex
  // digit in their place would be read into the escape.
  const std::wstring body = L"<Dto.CDtoPatientData><PatientId>M\u00FCller \u20AC</PatientId></Dto.CDtoPatientData>";
  for (int i = 0; i < 2; ++i) {
    const CFakeAgents::SDelivery reply = Agents().CallOnce(L"host.patientdata", body);
    EXPECT_EQ(reply.m_typeName, L"Dto.CDtoStatus");
    EXPECT_EQ(reply.m_xml, EchoedXml(body));
  }
  // Fatal on purpose: the checks on seen[0] and seen[1] further down would index past the end if
  // fewer requests had arrived.
  ASSERT_EQ(seen.size(), 2u);
  for (const SHttpRequest& request : seen) {
    EXPECT_EQ(request.m_method, "POST");
    EXPECT_EQ(request.m_path, "/agent/patientdata");
    // The agent's verb travels in a header and is independent of the HTTP method, which is POST
    // even for a GET.
    EXPECT_EQ(request.Header("x-agent-verb"), "GET");
    EXPECT_EQ(request.Header("x-agent-name"), "host.patientdata");
    // With start position 0, rfind returns 0 only for a prefix match, so a parameter such as a
    // charset may follow the media type.
    EXPECT_EQ(request.Header("content-type").rfind("application/xml", 0), 0u);
    EXPECT_EQ(request.m_body,
              "<Dto.CDtoPatientData><PatientId>M\xC3\xBCller \xE2\x82\xAC</PatientId></Dto.CDtoPatientData>");
    EXPECT_FALSE(request.Header("x-request-id").empty());
    EXPECT_EQ(request.Header("x-reply-file"), "host.patientdata.xml");
    EXPECT_EQ(request.m_headers.count("x-injected") + request.m_headers.count("x-forged"), 0u);
  }
  EXPECT_NE(seen[0].Header("x-request-id"), seen[1].Header("x-request-id"));
  EXPECT_EQ(server.Accepted(), 1) << "the connection is kept alive";
  const Channel::SChannelCounters counters = channel.GetCounters(EAgentKind::ePatientData);
  EXPECT_EQ(counters.m_requests, 2u);
  EXPECT_EQ(counters.m_replies, 2u);
  // As many attempts as requests means that neither request was retried.
  EXPECT_EQ(counters.m_attempts, 2u);
  EXPECT_EQ(counters.m_connections, 1u);
  // The latency itself can't be predicted, so the test asks only that something was measured.
  EXPECT_GT(counters.m_p99.count(), 0);
  // Counters are kept per agent kind: the two patient data requests must not appear under another
  // kind.
  EXPECT_EQ(channel.GetCounters(EAgentKind::eStatus).m_requests, 0u);
}

// One way to spoil options. m_change is a std::function rather than a plain pointer because some
// rows capture the path of the temporary file.
struct SBadOptions {
  const char* m_name;
  std::function<void(Channel::SChannelOptions&)> m_change;
  const char* m_says;  // part of what()
};

// Each row changes a fresh set of options and must make the constructor throw. No request is sent,
// so nothing has to listen on the address used.
TEST_F(ChannelTest, RefusesOptionsItCannotUseWithAClearErrorAtConstruction) {
  const std::string notPem = (std::filesystem::temp_directory_path() / "channel-test-not-pem.txt").string();
  // The unnamed stream is destroyed at the end of this statement, which closes the file, so the
  // text is on disk before a row makes the channel read it.
  std::ofstream(notPem) << "not a certificate";
  const SBadOptions rows[] = {
      {"no endpoint", [](auto& o) { o.m_endpoints.clear(); }, "endpoint list is empty"},
      {"an empty URL", [](auto& o) { o.m_endpoints = {""}; }, "empty"},
      {"not a URL", [](auto& o) { o.m_endpoints = {"http://[::1"}; }, "not a URL"},
      {"another scheme", [](auto& o) { o.m_endpoints = {"ftp://127.0.0.1:21"}; }, "https or http"},
      {"a query", [](auto& o) { o.m_endpoints = {"https://127.0.0.1:1/?a=b"}; }, "query"},
      {"a user", [](auto& o) { o.m_endpoints = {"https://me@127.0.0.1:1"}; }, "user"},
      {"plain HTTP beyond loopback", [](auto& o) { o.m_endpoints = {"http://192.0.2.1:80"}; },
       "m_allowPlainHttpBeyondLoopback"},
      {"an unreadable CA file", [](auto& o) { o.m_caFile = "/nonexistent/ca.pem"; }, "cannot be read"},
      {"a CA file that is not PEM", [&](auto& o) { o.m_caFile = notPem; }, "is not PEM"},
      {"a CA folder that is not one", [](auto& o) { o.m_caFolder = "/nonexistent/certs"; }, "not a folder"},
      {"a certificate without its key", [](auto& o) { o.m_clientCertFile = "/nonexistent/c.pem"; }, "needs its key"},
      {"an unreadable client key",
       [&](auto& o) {
         // The key path has to be set along with the certificate, because a certificate alone is
         // the case of the row above.
         o.m_clientCertFile = notPem;
         o.m_clientKeyFile = "/nonexistent/c.key";
       },
       "is not PEM"},
      {"nothing in flight", [](auto& o) { o.m_maxInFlight = 0; }, "m_maxInFlight"},
      {"no attempt", [](auto& o) { o.m_maxAttempts = 0; }, "m_maxAttempts"},
      {"a back-off upside down", [](auto& o) { o.m_backoffMax = std::chrono::milliseconds(1); }, "back-off"},
  };
  for (const SBadOptions& row : rows) {
    SCOPED_TRACE(row.m_name);
    Channel::SChannelOptions options = OptionsFor({"https://127.0.0.1:1"});
    row.m_change(options);
    try {
      CChannel channel(CFakeAgents::Exports(), options);
      // This is a non-fatal failure, so the remaining rows still run. Only CChannelError is
      // caught: an exception of another type leaves the loop and fails the test.
      ADD_FAILURE() << "built";
    } catch (const Channel::CChannelError& error) {
      EXPECT_NE(std::string(error.what()).find(row.m_says), std::string::npos) << error.what();
    }
  }
  // Rows use this file until the loop ends, so it can't be removed earlier.
  std::filesystem::remove(notPem);

  // The counterpart to the refusals: with the flag set, the same plain HTTP address is accepted.
  // The description joins the endpoints with a comma, keeps the brackets of the IPv6 host and
  // drops the trailing slash, so /base/ becomes /base.
  Channel::SChannelOptions plain = OptionsFor({"http://192.0.2.1:80", "https://[::1]:4711/base/"});
  plain.m_allowPlainHttpBeyondLoopback = true;
  EXPECT_EQ(CChannel(CFakeAgents::Exports(), plain).DescribeEndpoints(),
            "http://192.0.2.1:80, https://[::1]:4711/base");
}

TEST_F(ChannelTest, ABindThatFindsNoAgentOrARecordThatDoesNotReadIsAnError) {
  CChannel channel(CFakeAgents::Exports(), OptionsFor({"http://127.0.0.1:1"}));
  EXPECT_THROW(channel.Bind(L"missing.agent", EAgentKind::eStatus), Channel::CChannelError);
  // The agent name is sent as the x-agent-name header, so a line break in it would add a header to
  // the request; Bind has to refuse it.
  EXPECT_THROW(channel.Bind(L"host.a\r\nX-Forged: 1", EAgentKind::eStatus), Channel::CChannelError);
  EXPECT_THROW(channel.Bind(L"", EAgentKind::eStatus), Channel::CChannelError);

  // The braces zero the record, which leaves the address empty. The steps below then repair one
  // field and spoil another, so that each construction meets a single fault: no address, a port
  // out of range, an unknown scheme.
  SDiscoveryData record{};
  record.m_serverPort = 4711;  // no address
  // An empty endpoint list is allowed with this constructor, as host and port come from the
  // record.
  EXPECT_THROW(CChannel(CFakeAgents::Exports(), record, OptionsFor({})), Channel::CChannelError);
  // The array holds nine characters and the terminating null. std::end lies past that null, so the
  // copy below writes ten elements and the address in the record is terminated.
  const char16_t address[] = u"127.0.0.1";
  std::copy(std::begin(address), std::end(address), record.m_serverAddress);
  // Ports end at 65535, so 70000 must be refused rather than cut down to 16 bits, which would give
  // 4464.
  record.m_serverPort = 70000;
  EXPECT_THROW(CChannel(CFakeAgents::Exports(), record, OptionsFor({})), Channel::CChannelError);
  record.m_serverPort = 4711;
  Channel::SChannelOptions options = OptionsFor({});
  options.m_discoveryScheme = "gopher";
  EXPECT_THROW(CChannel(CFakeAgents::Exports(), record, options), Channel::CChannelError);
  EXPECT_THROW(CChannel::FromDiscoveryData(CFakeAgents::Exports(), OptionsFor({})), Channel::CChannelError)
      << "no GetDiscoveryData export";
}

// The process has 64 callback slots. Each round uses them up and then destroys its channel; the
// second round can bind 64 agents again only if the first gave its slots back.
TEST_F(ChannelTest, AGoneChannelsCallbacksReturnFalseAndTheProcesssSixtyFourServeTheNextChannel) {
  std::atomic<int> served{0};
  CScriptedHttpServer server(testsupport::AnswerEach([&served](const SHttpRequest& request) {
    ++served;
    return EchoReply(request);
  }));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Held by pointer so that the channel can be destroyed in the middle of the round, while the
    // fake agents still hold its callbacks.
    auto channel = std::make_unique<CChannel>(CFakeAgents::Exports(), OptionsFor({server.Url()}));
    // Binds host.a0 to host.a63, which takes the last slot; the next Bind has to throw. The call
    // to host.a63 then shows that the failed Bind left the earlier ones working.
    for (int i = 0; i < 64; ++i) channel->Bind((L"host.a" + std::to_wstring(i)).c_str(), EAgentKind::eStatus);
    EXPECT_THROW(channel->Bind(L"host.one-too-many", EAgentKind::eStatus), Channel::CChannelError);
    EXPECT_EQ(Agents().CallOnce(L"host.a63", L"x").m_xml, EchoedXml(L"x"));
    channel.reset();
    // Starts as true, so the false expected below can only have been set by the call.
    bool returned = true;
    // The agent still calls the callback it was given, though the channel behind it is gone. It
    // must deliver nothing and return false.
    EXPECT_TRUE(Agents().Call(L"host.a0", L"late", &returned).empty());
    EXPECT_FALSE(returned);
  }
  // One call per round reached the service; the two late calls did not.
  EXPECT_EQ(served.load(), 2);
}

// One hostile answer to the first request on a connection.
struct SHostileCase {
  const char* m_name;
  // Gets the raw connection, so that a row can send broken bytes, send slowly, send nothing or
  // reset.
  std::function<void(CServerConnection&, const SHttpRequest&)> m_answer;
  std::optional<ECause> m_cause;  // none: the right reply
};

std::string Echoed(const SHttpRequest& request) { return EchoReply(request); }

// The expected causes depend on the limits set in the test below: a reply bound of 1 MiB, a
// deadline of 1500 ms and a single attempt. Changing one of those can change the outcome of a row.
const SHostileCase kHostileCases[] = {
    {"a good reply", [](auto& c, auto& r) { c.Send(Echoed(r)); }, std::nullopt},
    {"a 40 KiB reason phrase",
     [](auto& c, auto& r) { c.Send(HttpReply(EchoBody(r), {}, 200, std::string(40 * 1024, 'x'))); }, std::nullopt},
    {"a 256 MiB status line",
     [](auto& c, auto&) { c.SendHuge("HTTP/1.1 200 ", "x", 256u << 20, "\r\nContent-Length: 0\r\n\r\n"); },
     ECause::eReplyTooLarge},
    {"a 256 MiB header line",
     [](auto& c, auto&) {
       // The body is declared empty, so the refusal can only come from the size of the header
       // itself.
       c.SendHuge("HTTP/1.1 200 OK\r\nX-Long: ", "x", 256u << 20, "\r\nContent-Length: 0\r\n\r\n");
     },
     ECause::eReplyTooLarge},
    {"a million headers",
     [](auto& c, auto&) { c.SendHuge("HTTP/1.1 200 OK\r\n", "X-A: b\r\n", 1000000, "Content-Length: 0\r\n\r\n"); },
     ECause::eReplyTooLarge},
    {"a reply drip-fed a byte each 100 ms",
     [](auto& c, auto& r) { c.SendDripped(Echoed(r), std::chrono::milliseconds(100)); }, ECause::eTimeOut},
    {"100 Continue with a header, then the reply",
     [](auto& c, auto& r) { c.Send("HTTP/1.1 100 Continue\r\nX-Odd: 1\r\n\r\n" + Echoed(r)); }, std::nullopt},
    {"103 Early Hints, then the reply",
     [](auto& c, auto& r) { c.Send("HTTP/1.1 103 Early Hints\r\nLink: </a>; rel=preload\r\n\r\n" + Echoed(r)); },
     std::nullopt},
    {"HTTP 500", [](auto& c, auto& r) { c.Send(HttpReply(EchoBody(r), {}, 500, "Oops")); }, ECause::eHttpStatus},
    {"a redirect, not followed",
     [](auto& c, auto&) { c.Send(HttpReply("", {"Location: http://127.0.0.1:1/"}, 302, "Found")); },
     ECause::eHttpStatus},
    {"a chunked body over the bound",
     [](auto& c, auto&) {
       // Each piece is a chunk of hex 4000, or 16,384 bytes, and 4096 of them make 64 MiB. No
       // total length is announced, so the client has to add up the chunks as they arrive.
       c.SendHuge("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                  "4000\r\n" + std::string(0x4000, 'a') + "\r\n", 4096, "0\r\n\r\n");
     },
     ECause::eReplyTooLarge},
    {"a close-delimited body over the bound",
     [](auto& c, auto&) { c.SendHuge("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", "a", 64u << 20, ""); },
     ECause::eReplyTooLarge},
    {"a Content-Length over the bound",
     [](auto& c, auto&) { c.Send("HTTP/1.1 200 OK\r\nContent-Length: 999999999\r\n\r\n<Dto."); },
     ECause::eReplyTooLarge},
    {"another request's id", [](auto& c, auto& r) { c.Send(HttpReply(EchoBody(r), {"X-Request-Id: someone-else"})); },
     ECause::eMismatchedReply},
    {"a reply that is not XML",
     [](auto& c, auto&) { c.Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nhi"); },
     ECause::eMalformedReply},
    {"XML without a DTO", [](auto& c, auto&) { c.Send(HttpReply("<html/>")); }, ECause::eMalformedReply},
    {"not HTTP at all", [](auto& c, auto&) { c.Send("SSH-2.0-hello\r\n"); }, ECause::eMalformedReply},
    {"closed before any reply byte", [](auto&, auto&) {}, ECause::eConnectionLost},
    {"cut off in the body", [](auto& c, auto&) { c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<Dto.CDto"); },
     ECause::eConnectionLost},
    {"reset before any reply byte", [](auto& c, auto&) { c.ResetOnClose(); }, ECause::eConnectionLost},
    {"reset in the body",
     [](auto& c, auto&) {
       // Announces 100 bytes and sends nine, so the client is waiting for the rest when the reset
       // comes.
       c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<Dto.CDto");
       c.ResetOnClose();
     },
     ECause::eConnectionLost},
};

TEST_F(ChannelTest, EachHostileReplyEndsInTheRightReplyOrAnErrorReplyOfItsCauseWithMemoryBounded) {
  // A peak never falls, so one comparison after the loop covers all rows. The scripted server runs
  // in this process too, and its own buffers count towards the figure.
  const long before = PeakMemoryMib();
  for (const SHostileCase& row : kHostileCases) {
    SCOPED_TRACE(row.m_name);
    CFakeAgents::Instance().Reset();
    // True where the script must wait for the client to close, which is every row except those
    // expecting eConnectionLost. In those the script returns at once, and the end of the
    // connection is the very thing being tested.
    const bool closes = !row.m_cause || *row.m_cause != ECause::eConnectionLost;
    CScriptedHttpServer server([&row, closes](CServerConnection& connection) {
      SHttpRequest request;
      if (!connection.ReadRequest(request)) return;
      row.m_answer(connection, request);
      // Held open, so that only the client's own bounds end the exchange.
      if (closes) connection.WaitForClose(std::chrono::seconds(30));
    });
    CLogLines log;
    Channel::SChannelOptions options = OptionsFor({server.Url()}, &log);
    // A second attempt would meet the same answer and could blur which cause was counted.
    options.m_maxAttempts = 1;
    options.m_maxReplyBytes = 1 << 20;
    // Covers the whole exchange: in the drip-fed row a byte arrives every 100 ms, so no single
    // wait is long, yet only about 15 bytes are in when time is up. It is also far below the 30
    // seconds for which the script holds the connection.
    options.m_deadline = std::chrono::milliseconds(1500);
    CChannel channel(CFakeAgents::Exports(), options);
    channel.Bind(L"host.status", EAgentKind::eStatus);
    const CFakeAgents::SDelivery reply = Agents().CallOnce(L"host.status", L"<q/>");
    const Channel::SChannelCounters counters = channel.GetCounters(EAgentKind::eStatus);
    if (!row.m_cause) {
      EXPECT_EQ(reply.m_xml, EchoedXml(L"<q/>"));
      EXPECT_EQ(counters.m_replies, 1u);
    } else {
      EXPECT_TRUE(reply.IsError()) << std::string(reply.m_xml.begin(), reply.m_xml.end());
      // Only a time-out has an error id of its own; the other causes share one. That is why the
      // counters are needed next to tell them apart. The channel is new in each row, so empty
      // counters serve as the state before the call.
      EXPECT_EQ(reply.ErrorId(),
                *row.m_cause == ECause::eTimeOut ? Channel::kChannelTimeOutErrorId : Channel::kChannelErrorId);
      EXPECT_EQ(std::string(NameOf(CountedCause(Channel::SChannelCounters{}, counters))),
                Channel::CauseName(*row.m_cause))
          << log.All();
    }
  }
  // 256 MiB lines and a 64 MiB body went by: none of it was held.
  EXPECT_LT(PeakMemoryMib() - before, 64);
}

// The first connection answers its first request and then sends a response
// nobody asked for; how and whether it echoes ids varies.
struct SIntruderCase {
  const char* m_name;
  bool m_sameWrite;  // the extra response in the same write as the reply
  // If false, replies carry no id, and the channel can't recognise the extra response by comparing
  // ids.
  bool m_echoIds;
};

// The extra response is well-formed and of the expected type, so its content gives nothing away.
// The channel must notice unread data on the idle connection and open another one for the next
// request.
TEST_F(ChannelTest, AResponseNobodyAskedForIsNeverTakenForTheNextRequestsReply) {
  const SIntruderCase rows[] = {
      {"in the same write, ids not echoed", true, false},
      {"a moment later, ids not echoed", false, false},
      {"a moment later, ids echoed", false, true},
  };
  for (const SIntruderCase& row : rows) {
    SCOPED_TRACE(row.m_name);
    CFakeAgents::Instance().Reset();
    std::atomic<int> connections{0};
    std::atomic<bool> intruded{false};
    const std::string intruder =
        HttpReply("<Dto.CDtoStatus>intruder</Dto.CDtoStatus>",
                  row.m_echoIds ? std::vector<std::string>{"X-Request-Id: x"} : std::vector<std::string>{});
    CScriptedHttpServer server([&](CServerConnection& connection) {
      // fetch_add returns the old value, so exactly one connection sees 0, even if two are
      // accepted at the same moment.
      const bool first = connections.fetch_add(1) == 0;
      SHttpRequest request;
      for (int served = 0; connection.ReadRequest(request); ++served) {
        const std::string reply = row.m_echoIds ? EchoReply(request) : HttpReply(EchoBody(request));
        if (first && served == 0) {
          if (row.m_sameWrite) {
            connection.Send(reply + intruder);
          } else {
            connection.Send(reply);
            // The pause lets the client finish with the first reply, so that the extra response
            // meets a connection already idle.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            connection.Send(intruder);
          }
          // Set only after the extra response was sent; the test waits for it before its second
          // request.
          intruded = true;
        } else if (!connection.Send(reply)) {
          return;
        }
      }
    });
    CChannel channel(CFakeAgents::Exports(), OptionsFor({server.Url()}));
    channel.Bind(L"host.status", EAgentKind::eStatus);
    EXPECT_EQ(Agents().CallOnce(L"host.status", L"first").m_xml, EchoedXml(L"first"));
    // Waits at most 1000 times 10 ms, or ten seconds, for the script. The further 100 ms give the
    // sent bytes time to reach the client; without them the second request might go out before
    // there is anything to notice.
    for (int i = 0; i < 1000 && !intruded.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The second request forces a new connection and the third has to reuse it, which is why the
    // count below is exactly two.
    for (const wchar_t* body : {L"second", L"third"})
      EXPECT_EQ(Agents().CallOnce(L"host.status", body).m_xml, EchoedXml(body));
    EXPECT_EQ(connections.load(), 2) << "the connection with the unread response was dropped";
  }
}

// The first connection ends after one reply, once by an orderly close and once by a reset. The
// channel must find that out before it sends, not by a failed attempt.
TEST_F(ChannelTest, AConnectionTheServiceClosedOrResetWhileIdleIsNotTriedForTheNextRequest) {
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    CFakeAgents::Instance().Reset();
    std::atomic<int> connections{0};
    std::atomic<bool> ended{false};
    CScriptedHttpServer server([&](CServerConnection& connection) {
      const bool first = connections.fetch_add(1) == 0;
      SHttpRequest request;
      // The first connection leaves the loop after one reply; later ones serve until the client
      // goes away.
      while (connection.ReadRequest(request)) {
        if (!connection.Send(EchoReply(request))) return;
        if (first) {
          if (reset) connection.ResetOnClose();
          break;
        }
      }
      if (first) ended = true;
    });
    CChannel channel(CFakeAgents::Exports(), OptionsFor({server.Url()}));
    channel.Bind(L"host.status", EAgentKind::eStatus);
    EXPECT_EQ(Agents().CallOnce(L"host.status", L"first").m_xml, EchoedXml(L"first"));
    for (int i = 0; i < 1000 && !ended.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The close itself reaches the client after the script has returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Agents().CallOnce(L"host.status", L"second").m_xml, EchoedXml(L"second"));
    const Channel::SChannelCounters counters = channel.GetCounters(EAgentKind::eStatus);
    // The right reply alone would not prove the point, since a retry after a failed send could
    // bring the same one.
    EXPECT_EQ(counters.m_retries, 0u) << "the second request went out on the dead connection";
    EXPECT_EQ(counters.m_connections, 2u);
    EXPECT_EQ(connections.load(), 2);
  }
}

}  // namespace
