// The reference service against hostile clients of the tests' own, on
// loopback: each attack ends in a refusal or a closed connection, with the
// service's memory bounded and other clients still served.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "serviceprocess.h"

namespace ServiceTest {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kMiB = 1024 * 1024;
// What an attack may add to the service's peak memory.
constexpr std::uint64_t kMemoryAllowance = 32 * kMiB;

// A normal request, answered with the server record.
void ExpectServed(int port) {
  // A new connection each time, so the answer shows that the service still takes clients in. A
  // failed ASSERT leaves only this helper: the calling test is marked as failed but runs on.
  CRawClient client(port);
  ASSERT_TRUE(client.IsConnected());
  ASSERT_TRUE(client.Send(Request("/agent/server")));
  const SRawReply reply = client.ReadReply();
  EXPECT_EQ(reply.m_status, 200);
  EXPECT_NE(reply.m_body.find("<Dto.CDtoTalvorServer>"), std::string::npos);
}

// 256 MiB of zeros, gzipped: about 254 KiB.
std::string GzipBomb() {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  // The same 1 MiB of zeros is fed in 256 times, so the test never holds the 256 MiB itself.
  const std::string zeros(kMiB, '\0');
  std::string out;
  char buffer[64 * 1024];
  for (int i = 0; i < 256; ++i) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(zeros.size());
    // Only the last round, i == 255, ends the stream; finishing earlier would make the remaining
    // input an error.
    const int flush = i == 255 ? Z_FINISH : Z_NO_FLUSH;
    // A full output buffer may mean that more output is waiting, so deflate runs again on the same
    // input. Room left over means that the input is used up and, in the last round, that the
    // trailer is written.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof(buffer);
      deflate(&stream, flush);
      out.append(buffer, sizeof(buffer) - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return out;
}

// An attack: `head`, then `unit` sent `units` times, the sending stopped as
// soon as the service answers or closes; the statuses allowed then (0: the
// connection closed without one).
struct SFloodRow {
  // Becomes the last part of the test's name, so it must be unique among the rows and hold only
  // letters, digits and underscores.
  const char* m_name;
  // A function, so that a costly head such as GzipBomb is built only when its own row runs, not
  // when the tests are registered.
  std::function<std::string()> m_head;
  std::string m_unit;
  // With 0 the head is the whole attack.
  std::uint64_t m_units;
  std::set<int> m_statuses;
};

// Found by googletest through the argument's namespace; without it a failing row would be printed
// as raw bytes.
void PrintTo(const SFloodRow& row, std::ostream* out) { *out << row.m_name; }

// The size line is hexadecimal: 10000 is 65,536, the 64 * 1024 bytes that follow. The two must
// agree, or the next size line would be looked for in the wrong place.
std::string Chunk() { return "10000\r\n" + std::string(64 * 1024, 'x') + "\r\n"; }

class FloodTest : public testing::TestWithParam<SFloodRow> {};

// Each row gets a process of its own, because peak memory never falls: after one greedy row, a
// shared process would hide the growth caused by the next.
TEST_P(FloodTest, IsRefusedWithMemoryBoundedAndOthersServed) {
  const SFloodRow& row = GetParam();
  CServiceProcess service({});
  ASSERT_TRUE(service.HasStarted()) << service.ReadLog();
  const std::uint64_t before = service.PeakMemory();
  ASSERT_GT(before, 0u);
  {
    // This block ends the attacker's connection before the ordinary client is tried.
    CRawClient attacker(service.GetPort());
    ASSERT_TRUE(attacker.IsConnected());
    bool sending = attacker.Send(row.m_head());
    // IsReadable(0) looks without waiting and is true for a reply as well as for a closed
    // connection, so the flood stops at either. A failed Send stops it too.
    for (std::uint64_t i = 0; sending && i < row.m_units && !attacker.IsReadable(0); ++i) {
      sending = attacker.Send(row.m_unit);
    }
    // Gives status 0 when the connection ended without a reply, which passes only in the rows that
    // list 0.
    const SRawReply reply = attacker.ReadReply();
    EXPECT_TRUE(row.m_statuses.count(reply.m_status)) << "status " << reply.m_status;
  }
  ExpectServed(service.GetPort());
  // Read after the ordinary request, so the allowance covers that one too.
  const std::uint64_t after = service.PeakMemory();
  EXPECT_LT(after, before + kMemoryAllowance)
      << "peak memory " << before / kMiB << " MiB, then " << after / kMiB << " MiB";
  // Also catches a service that died earlier: the wait then yields -1 for a signal, or the exit
  // code it ended with.
  EXPECT_EQ(service.Signal(SIGINT), 0) << service.ReadLog();
}

// The 256 MiB rows send 4,096 units of 64 KiB; a million header lines of 13 bytes make 13 MB.
// These heads never reach the blank line that ends the headers, so the service has to give up in
// the middle of them. The last lambda names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    Service, FloodTest,
    testing::Values(
        SFloodRow{"RequestLine256MiB",
                  [] { return std::string("POST /agent/"); },
                  std::string(64 * 1024, 'a'),
                  4096,
                  {0, 400, 414, 431}},
        SFloodRow{"HeaderLine256MiB",
                  [] { return std::string("POST /agent/server HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: "); },
                  std::string(64 * 1024, 'a'),
                  4096,
                  {0, 400, 431}},
        SFloodRow{"MillionHeaders",
                  [] { return std::string("POST /agent/server HTTP/1.1\r\nHost: 127.0.0.1\r\n"); },
                  "X-Header: 1\r\n",
                  1000000,
                  {0, 400, 431}},
        SFloodRow{"TooManyHeaderLines",
                  [] {
                    std::string headers;
                    // X-Header-0 to X-Header-100 come to 1,607 bytes, so it is the number of
                    // lines, not their size, that this row puts to the test.
                    for (int i = 0; i < 101; ++i) headers += "X-Header-" + std::to_string(i) + ": 1\r\n";
                    return Request("/agent/server", headers);
                  },
                  std::string(),
                  0,
                  {431}},
        SFloodRow{"ContentLengthOverTheLimit",
                  [] {
                    // The declared length is 1 MiB plus one byte. The 17 units, 1,114,112 bytes,
                    // would be enough to complete that body, and only a 413 passes, not a bare
                    // close.
                    return std::string(
                        "POST /agent/patientdata HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1048577\r\n\r\n");
                  },
                  std::string(64 * 1024, 'x'),
                  17,
                  {413}},
        SFloodRow{"ChunkedBody100MB",
                  [] {
                    // No length is declared, so the excess shows only as the chunks add up. The
                    // division gives 1,525 chunks, 99,942,400 bytes, and no final empty chunk
                    // follows them.
                    return std::string(
                        "POST /agent/patientdata HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n");
                  },
                  Chunk(),
                  100 * 1000 * 1000 / (64 * 1024),
                  {0, 413}},
        SFloodRow{"GzipBodyInflatingTo256MiB",
                  [] {
                    // Kept in a variable because Content-Length must give the compressed size,
                    // which is known only once the body is built.
                    const std::string body = GzipBomb();
                    return "POST /agent/patientdata HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Encoding: gzip\r\n"
                           "Content-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body;
                  },
                  std::string(),
                  0,
                  {415}}),
    [](const testing::TestParamInfo<SFloodRow>& info) { return std::string(info.param.m_name); });

// Slow clients: MHD's own time-out restarts with every byte, the service's
// bound on a request as a whole does not.
TEST(SlowClientsTest, ANormalClientIsAnsweredBesideDripFeedersAndAThousandIdleConnections) {
  // The test's own end of 1,000 connections needs descriptors too.
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  // Raised before the service starts, since a child process inherits the limit and needs a
  // descriptor for each connection as well.
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
  // Room for the 1,000 idle clients, the 8 drippers and the files the test has open besides.
  if (files.rlim_cur < 1100) GTEST_SKIP() << "the hard limit of open files is " << files.rlim_max << ", under 1,100";
  CServiceProcess service({});
  ASSERT_TRUE(service.HasStarted()) << service.ReadLog();
  // Held by pointer because a CRawClient can be neither copied nor moved, which a growing vector
  // would need.
  std::vector<std::unique_ptr<CRawClient>> idle;
  for (int i = 0; i < 1000; ++i) {
    idle.push_back(std::make_unique<CRawClient>(service.GetPort()));
    ASSERT_TRUE(idle.back()->IsConnected()) << i;
  }
  std::vector<std::unique_ptr<CRawClient>> drippers;
  for (int i = 0; i < 8; ++i) drippers.push_back(std::make_unique<CRawClient>(service.GetPort()));
  const std::string request = Request("/agent/server");
  // Three rounds send "P", "O" and "S" on each dripper, so none of their requests gets complete,
  // and an ordinary client must be served in every round.
  for (std::size_t byte = 0; byte < 3; ++byte) {
    for (auto& dripper : drippers) EXPECT_TRUE(dripper->Send(request.substr(byte, 1)));
    ExpectServed(service.GetPort());
    std::this_thread::sleep_for(1s);
  }
  EXPECT_EQ(service.Signal(SIGINT), 0) << service.ReadLog();
}

TEST(SlowClientsTest, ClientsHoldingPartialHeadersAreCutOffAndLockNobodyOut) {
  // Every slot taken by a client that drips a header byte every 100 ms.
  CServiceProcess service({"--max-connections", "16", "--threads", "2", "--request-timeout-ms", "1000"});
  ASSERT_TRUE(service.HasStarted()) << service.ReadLog();
  std::vector<std::unique_ptr<CRawClient>> drippers;
  for (int i = 0; i < 24; ++i) {
    drippers.push_back(std::make_unique<CRawClient>(service.GetPort()));
    ASSERT_TRUE(drippers.back()->Send("POST /agent/server HTTP/1.1\r\nX-Drip: "));
  }
  // Connects after all the drippers, so it has to wait its turn behind them.
  CRawClient normal(service.GetPort());
  ASSERT_TRUE(normal.Send(Request("/agent/server")));
  // Drips on until every dripper is cut off and the normal client is answered; bounded in rounds.
  std::size_t cut = 0;
  int status = 0;
  // At about 100 ms a round, 600 rounds make roughly the 60 seconds of the hang limit.
  for (int round = 0; round < 10 * kHangSeconds && (cut < drippers.size() || status == 0); ++round) {
    // The wait for the answer also paces the dripping; once the answer is in, the sleep below
    // takes over.
    if (status == 0 && normal.IsReadable(100)) {
      status = normal.ReadReply().m_status;
      // Status 0 means that the normal client was closed without an answer. Leaving here lets the
      // check on `status` fail instead of polling a dead connection.
      if (status == 0) break;
    } else if (status != 0) {
      std::this_thread::sleep_for(100ms);
    }
    for (auto& dripper : drippers) {
      // IsReadable(0) comes first because IsClosedByPeer blocks when nothing has arrived. A
      // dripper found closed, or failing to send, is reset to null, so it is counted once and
      // skipped from then on.
      if (dripper && ((dripper->IsReadable(0) && dripper->IsClosedByPeer()) || !dripper->Send("a"))) {
        dripper.reset();
        ++cut;
      }
    }
  }
  EXPECT_EQ(status, 200);
  EXPECT_EQ(cut, drippers.size()) << "drip-feeding clients not cut off";
  EXPECT_EQ(service.Signal(SIGINT), 0) << service.ReadLog();
}

TEST(SlowClientsTest, SigintStopsTheServiceWithSlowClientsConnected) {
  // The test counts on this option to keep the complete request below unanswered.
  CServiceProcess service({"--never-percent", "100"});
  ASSERT_TRUE(service.HasStarted()) << service.ReadLog();
  CRawClient partial(service.GetPort());
  ASSERT_TRUE(partial.Send("POST /agent/server HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  CRawClient idle(service.GetPort());
  CRawClient held(service.GetPort());
  ASSERT_TRUE(held.Send(Request("/agent/server")));
  // Time for the service to take the request in and hold it; were it not
  // held yet, the stop would close its connection, and the check below fail.
  std::this_thread::sleep_for(300ms);
  // Returns once the process has ended, so the checks below read what the kernel still holds for
  // each connection.
  EXPECT_EQ(service.Signal(SIGINT), 0) << service.ReadLog();
  // The held request is let go with 503 as the service stops.
  EXPECT_EQ(held.ReadReply().m_status, 503);
  EXPECT_TRUE(partial.IsClosedByPeer());
}

TEST(WireTest, PipelinedRequestsAreAnsweredInOrder) {
  CServiceProcess service({});
  ASSERT_TRUE(service.HasStarted()) << service.ReadLog();
  CRawClient client(service.GetPort());
  // Both requests go out in one Send. Whatever ReadReply reads beyond the first reply it keeps for
  // the next call, so the two replies come out in the order sent.
  ASSERT_TRUE(client.Send(Request("/agent/server", "X-Request-Id: first\r\n") +
                          Request("/agent/status", "X-Request-Id: second\r\n")));
  const SRawReply first = client.ReadReply();
  const SRawReply second = client.ReadReply();
  EXPECT_EQ(first.m_status, 200);
  EXPECT_EQ(first.Header("X-Request-Id"), "first");
  EXPECT_NE(first.m_body.find("<Dto.CDtoTalvorServer>"), std::string::npos);
  EXPECT_EQ(second.m_status, 200);
  EXPECT_EQ(second.Header("X-Request-Id"), "second");
  EXPECT_NE(second.m_body.find("<Dto.CDtoStatus>"), std::string::npos);
}

TEST(WireTest, ALineFeedInThePathForgesNoLogLine) {
  CServiceProcess service({});
  ASSERT_TRUE(service.HasStarted()) << service.ReadLog();
  // Decoded, the first path holds a line feed and then text shaped like a log line for a served
  // request. The others try a carriage return with a line feed, and an escape with a vertical tab.
  const char* const paths[] = {"/agent/x%0aPOST%20/agent/server%20forged%200%20B%20-%3E%20200,%201%20ms",
                               "/agent/x%0d%0aPOST%20/agent/server%20forged", "/agent/x%1b[2J%0bforged"};
  for (const char* path : paths) {
    CRawClient client(service.GetPort());
    // The header carries a raw escape byte, a second way for client text to reach the log.
    ASSERT_TRUE(client.Send(Request(path, "X-Agent-Name: host\x1b[2Jforged\r\n")));
    EXPECT_EQ(client.ReadReply().m_status, 404) << path;
  }
  ExpectServed(service.GetPort());
  // Stopped before the log is read, so that the log is complete.
  EXPECT_EQ(service.Signal(SIGINT), 0);
  // One line per request, each starting as a request line does; control
  // characters shown escaped.
  std::istringstream log(service.ReadLog());
  std::string line;
  int requests = 0;
  while (std::getline(log, line)) {
    // A forged line would start "POST /agent/server forged", which none of the three beginnings
    // matches; "\\x" stands for a literal backslash and x.
    EXPECT_TRUE(line.rfind("sampleservice: ", 0) == 0 || line.rfind("POST /agent/x\\x", 0) == 0 ||
                line.rfind("POST /agent/server - ", 0) == 0)
        << line;
    EXPECT_EQ(line.find_first_of("\r\x1b\x0b"), std::string::npos) << line;
    if (line.rfind("POST ", 0) == 0) ++requests;
  }
  // The three paths and the request of ExpectServed; a forged line would raise the count.
  EXPECT_EQ(requests, 4);
}

TEST(WireTest, ASecondServiceOnAHeldPortRefusesToStart) {
  CServiceProcess first({});
  ASSERT_TRUE(first.HasStarted()) << first.ReadLog();
  // The constructor already passes "--port 0", so this later option has to win.
  CServiceProcess second({"--port", std::to_string(first.GetPort())});
  EXPECT_FALSE(second.HasStarted());
  EXPECT_EQ(second.WaitForExit(), 1);
  EXPECT_NE(second.ReadLog().find("cannot listen on 127.0.0.1 port " + std::to_string(first.GetPort()) +
                                  ": Address already in use"),
            std::string::npos)
      << second.ReadLog();
  ExpectServed(first.GetPort());
}

// An empty m_echo stands for no echo: Header returns an empty string for a header that is missing.
struct SRequestIdRow {
  std::string m_header;  // the header line, or empty for none
  int m_status;
  std::string m_echo;
};

TEST(WireTest, TheRequestIdIsEchoedWhenWellFormedAndRefusedOtherwise) {
  CServiceProcess service({});
  ASSERT_TRUE(service.HasStarted()) << service.ReadLog();
  // The longest id accepted; a row below adds one more "z", making 65, and expects 400.
  const std::string longest(64, 'z');
  const SRequestIdRow rows[] = {
      {"", 200, ""},
      {"X-Request-Id: Ab9._-\r\n", 200, "Ab9._-"},
      {"X-Request-Id: " + longest + "\r\n", 200, longest},
      {"X-Request-Id: " + longest + "z\r\n", 400, ""},
      {"X-Request-Id: \r\n", 400, ""},
      {"X-Request-Id: a b\r\n", 400, ""},
      {"X-Request-Id: a/b\r\n", 400, ""},
      {"X-Request-Id: \xc3\xa9\r\n", 400, ""},
      // Header names in any letter case; of a repeated header, the first.
      {"x-REQUEST-id: lower\r\n", 200, "lower"},
      {"x-request-id: a b\r\n", 400, ""},
      {"X-Request-Id: one\r\nX-Request-Id: two\r\n", 200, "one"},
      {"X-Request-Id: ok\r\nX-Request-Id: a b\r\n", 200, "ok"},
      {"X-Request-Id: a b\r\nX-Request-Id: ok\r\n", 400, ""},
      {"content-ENCODING: gzip\r\nX-Request-Id: e415\r\n", 415, "e415"},
  };
  for (const SRequestIdRow& row : rows) {
    CRawClient client(service.GetPort());
    ASSERT_TRUE(client.Send(Request("/agent/server", row.m_header)));
    const SRawReply reply = client.ReadReply();
    EXPECT_EQ(reply.m_status, row.m_status) << row.m_header;
    EXPECT_EQ(reply.Header("X-Request-Id"), row.m_echo) << row.m_header;
  }
  // Echoed on a refusal too: the client can tell which request was refused.
  CRawClient client(service.GetPort());
  ASSERT_TRUE(client.Send(Request("/agent/nosuchagent", "X-Request-Id: r404\r\n")));
  const SRawReply reply = client.ReadReply();
  EXPECT_EQ(reply.m_status, 404);
  EXPECT_EQ(reply.Header("X-Request-Id"), "r404");
}

TEST(DiscoveryTest, TheServerRecordNamesTheTargetAndKeepsTheOtherFields) {
  CServiceProcess service({"--discovery-target", "127.0.0.2:4712"});
  ASSERT_TRUE(service.HasStarted()) << service.ReadLog();
  CRawClient client(service.GetPort());
  ASSERT_TRUE(client.Send(Request("/agent/server", "X-Request-Id: d1\r\n")));
  const SRawReply reply = client.ReadReply();
  EXPECT_EQ(reply.m_status, 200);
  EXPECT_EQ(reply.Header("X-Request-Id"), "d1");
  // Address and port come from the option; name and version are not in it, so they must come from
  // the service's own record.
  for (const char* field :
       {"<Name>talvor-main</Name>", "<Version>3.1.4</Version>", "<Address>127.0.0.2</Address>", "<Port>4712</Port>"}) {
    EXPECT_NE(reply.m_body.find(field), std::string::npos) << reply.m_body;
  }
  EXPECT_EQ(reply.m_body.rfind("<Dto.CDtoTalvorServer>", 0), 0u) << reply.m_body;
}

TEST(DiscoveryTest, ATargetOffLoopbackOrWithoutAPortIsRefused) {
  // In turn: an address off loopback, no port, port 0, one past the highest port 65535, and a port
  // that is not a number.
  for (const char* target : {"10.0.0.1:4711", "127.0.0.1", "127.0.0.1:0", "127.0.0.1:65536", "[::1]:x"}) {
    CServiceProcess service({"--discovery-target", target});
    EXPECT_FALSE(service.HasStarted()) << target;
    EXPECT_EQ(service.WaitForExit(), 2) << target;
  }
  // Shows that a bracketed IPv6 loopback address is accepted, so "[::1]:x" above fails for its
  // port alone.
  CServiceProcess ipv6({"--discovery-target", "[::1]:4711"});
  EXPECT_TRUE(ipv6.HasStarted()) << ipv6.ReadLog();
}

}  // namespace
}  // namespace ServiceTest
