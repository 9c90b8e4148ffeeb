#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "creplybook.h"
#include "creplyfolder.h"
#include "creplyscript.h"
#include "crequestwatchdog.h"
#include "csimulatedservice.h"
#include "hosttext.h"
#include "testsupport.h"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kAgents = 4;

// What the stand-in for InvokeMessage received for one agent.
struct SInbox {
  std::atomic<std::uint64_t> m_replies{0};
  std::atomic<std::uint64_t> m_timeOuts{0};  // of them, the watchdog's time-out errors
};
std::array<SInbox, kAgents> g_inboxes;

// Agents are named "test.agent.<index>".
bool CB_STDCALL RecordReply(const TCHAR* name, const TCHAR*, const TCHAR* xml) {
  SInbox& inbox = g_inboxes.at(static_cast<std::size_t>(name[std::wcslen(name) - 1] - L'0'));
  if (std::wcsstr(xml, L"host watchdog")) ++inbox.m_timeOuts;
  ++inbox.m_replies;
  return true;
}

// Waits until `inbox` holds more than `count` replies. It polls: std::atomic's
// wait can miss a notification under the MinGW runtime.
void AwaitMoreThan(const SInbox& inbox, std::uint64_t count) {
  while (inbox.m_replies.load() <= count) std::this_thread::sleep_for(50us);
}

std::vector<SAgentSlot> MakeSlots() {
  std::vector<SAgentSlot> slots(kAgents);
  for (std::size_t i = 0; i < kAgents; ++i) {
    slots[i].m_name = "test.agent." + std::to_string(i);
    slots[i].m_wideName = HostText::Widen(slots[i].m_name);
    slots[i].m_kind = EAgentKind::ePatientData;
    slots[i].m_index = i;
  }
  for (SInbox& inbox : g_inboxes) {
    inbox.m_replies = 0;
    inbox.m_timeOuts = 0;
  }
  return slots;
}

TEST(RequestWatchdog, ClaimsEachRequestOnce) {
  const std::vector<SAgentSlot> slots = MakeSlots();
  CRequestWatchdog watchdog(&RecordReply, 1ms);
  const std::uint64_t first = watchdog.Open(slots[0]);
  EXPECT_TRUE(watchdog.Claim(slots[0], first));
  EXPECT_FALSE(watchdog.Claim(slots[0], first));
  // The agent's next request replaces one still open; other agents' stay apart.
  const std::uint64_t replaced = watchdog.Open(slots[0]);
  const std::uint64_t other = watchdog.Open(slots[1]);
  const std::uint64_t next = watchdog.Open(slots[0]);
  EXPECT_FALSE(watchdog.Claim(slots[0], replaced));
  EXPECT_TRUE(watchdog.Claim(slots[0], next));
  // The timer answers the request nobody claimed, once; the claim after it fails.
  watchdog.Start();
  testsupport::FinishesWithin(testsupport::kHangLimit, "the time-out", [] { AwaitMoreThan(g_inboxes[1], 0); });
  watchdog.Stop();
  EXPECT_FALSE(watchdog.Claim(slots[1], other));
  EXPECT_EQ(g_inboxes[1].m_timeOuts.load(), 1u);
  EXPECT_EQ(g_inboxes[0].m_replies.load(), 0u);
  EXPECT_EQ(watchdog.GetTimeOutCount(), 1u);
}

struct SRaceCase {
  const char* m_name;
  std::chrono::milliseconds m_delay;
  bool m_never;
};

// Agents on threads of their own ask in turn, each waiting for a reply before
// it asks again, while the watchdog's time-out (1 ms, checked every 20 ms)
// races the service's delayed replies. Every request gets exactly one reply,
// and every reply the service dropped is counted.
TEST(SimulatedService, OneReplyPerRequestWhateverWinsTheRace) {
  const SRaceCase cases[] = {
      {"the service first", 0ms, false},
      {"a race at the tick", 20ms, false},
      {"the watchdog first", 45ms, false},
      {"no reply but the watchdog's", 0ms, true},
  };
  constexpr std::uint64_t kRequests = 30;  // per agent
  const CReplyFolder folder{std::filesystem::path(SA_REPLY_FOLDER)};
  const CReplyBook book(folder);
  for (const SRaceCase& test : cases) {
    SCOPED_TRACE(test.m_name);
    const std::vector<SAgentSlot> slots = MakeSlots();
    CReplyScript script;
    CRequestWatchdog watchdog(&RecordReply, 1ms);
    CSimulatedService service(book, script, &RecordReply, watchdog, SServiceOptions{test.m_delay, test.m_never});
    watchdog.Start();
    service.Start();
    testsupport::FinishesWithin(testsupport::kHangLimit, "the requests", [&] {
      std::vector<std::thread> agents;
      for (std::size_t i = 0; i < kAgents; ++i) {
        agents.emplace_back([&, i] {
          for (std::uint64_t n = 0; n < kRequests; ++n) {
            EXPECT_TRUE(service.OnRequest(slots[i], L"POST", L""));
            AwaitMoreThan(g_inboxes[i], n);
          }
        });
      }
      for (std::thread& agent : agents) agent.join();
    });
    service.Stop();
    watchdog.Stop();

    std::uint64_t timeOuts = 0;
    for (const SInbox& inbox : g_inboxes) {
      EXPECT_EQ(inbox.m_replies.load(), kRequests);
      timeOuts += inbox.m_timeOuts.load();
    }
    const std::uint64_t total = kRequests * kAgents;
    const SServiceCounts counts = service.GetCounts();
    EXPECT_EQ(watchdog.GetTimeOutCount(), timeOuts);
    EXPECT_EQ(counts.m_served + timeOuts, total);
    EXPECT_EQ(counts.m_undelivered, 0u);
    if (test.m_never) {
      EXPECT_EQ(counts.m_withheld, total);
      EXPECT_EQ(timeOuts, total);
    } else {
      // A reply the watchdog beat is dropped, then or at the stop.
      EXPECT_EQ(counts.m_late + counts.m_unanswered, timeOuts);
    }
  }
}

}  // namespace
