/*
 * Ties every reply to one request by number while many threads call the agents. A host thread
 * raises its slot's m_sequence and calls Request; the slot's callback reads that number and either
 * delivers at once or queues it for a delivering thread. Deliver builds the matching XML and
 * passes it in through InvokeMessage, and IsReply compares what Request returned with the same
 * number. Names and kinds are filled in before any thread starts and only read afterwards; the
 * counters that change are atomic.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "agenttraits.h"
#include "ioc/ccontainer.h"
#include "serviceagent/cmessageserialize.h"
#include "testsupport.h"

// Many host threads over all six agents for a while (SA_SOAK_SECONDS, 60 by
// default), every reply tagged with its agent and request: each request must
// get its own reply, none lost, duplicated or handed to another agent. The
// waiting agents are answered from inside the callback or from a pool of
// delivering threads, at random; the other two from inside the callback.
namespace {

constexpr int kThreads = 16;
constexpr int kKinds = 6;  // the agent classes, in the order of kClassNames
// A slot is thread * kKinds + kind, so slot 20 belongs to thread 3 and kind 2.
constexpr int kSlots = kThreads * kKinds;
constexpr int kDeliverers = 4;
// Also bounds m_sequence, which grows by at most one per round, so it stays well inside an int.
constexpr long long kMaxRoundsPerThread = 2000000;

// The order is shared with kTypeNames, the switches in ReplyXml and IsReply, and the kind test in
// SlotCallback; all of them must change together.
const char* const kClassNames[kKinds] = {"CServiceAgentDateTime",        "CServiceAgentStatus",
                                         "CServiceAgentPatientManager",  "CServiceAgentPatientData",
                                         "CServiceAgentPatientDataList", "CServiceAgentTalvorServer"};
const wchar_t* const kTypeNames[kKinds] = {L"Dto.CDtoDateTime",        L"Dto.CDtoStatus",
                                           L"Dto.CDtoPatientManager",  L"Dto.CDtoPatientData",
                                           L"Dto.CDtoPatientDataList", L"Dto.CDtoTalvorServer"};

// One agent of one host thread.
struct alignas(64) SSlot {
  std::wstring m_name;
  int m_kind = 0;
  std::atomic<int> m_sequence{0};    // the request in flight
  std::atomic<int> m_requests{0};    // callbacks seen
  std::atomic<int> m_deliveries{0};  // replies delivered
};
SSlot g_slots[kSlots];

Dto::CDtoPatientData Record(int slot, int sequence) {
  Dto::CDtoPatientData record;
  record.SetPatientId(CStringW(std::to_wstring(slot).c_str()));
  // The slot fills the upper 32 bits and the sequence the lower: slot 2, sequence 5 gives 2 *
  // 4294967296 + 5 = 8589934597. The unsigned cast keeps the sequence out of the upper half.
  record.SetRevision((static_cast<std::int64_t>(slot) << 32) | static_cast<std::uint32_t>(sequence));
  return record;
}

// The reply of agent `slot` to its request `sequence`.
std::wstring ReplyXml(int slot, int sequence) {
  switch (g_slots[slot].m_kind) {
    case 0: {
      Dto::CDtoDateTime d;
      // Here as in the other cases one field carries the slot and another the sequence. They are
      // tags, not plausible values: slot 0 gives year 0, so the round trip depends on the fields
      // passing unvalidated.
      d.SetYear(slot);
      d.SetUtcOffsetMinutes(sequence);
      return CMessageSerialize::Serialize(&d).Str();
    }
    case 1: {
      Dto::CDtoStatus d;
      d.SetStatusCode(slot);
      d.SetStateFlags(static_cast<std::uint32_t>(sequence));
      return CMessageSerialize::Serialize(&d).Str();
    }
    case 2: {
      Dto::CDtoPatientManager d;
      d.SetManagerId(slot);
      d.SetPatientCount(static_cast<std::uint32_t>(sequence));
      return CMessageSerialize::Serialize(&d).Str();
    }
    case 3: {
      Dto::CDtoPatientData d = Record(slot, sequence);
      return CMessageSerialize::Serialize(&d).Str();
    }
    case 4: {
      Dto::CDtoPatientDataList d;
      d.SetPatientDataList({Record(slot, sequence), Record(slot, sequence)});
      return CMessageSerialize::Serialize(&d).Str();
    }
    default: {
      Dto::CDtoTalvorServer d;
      d.SetPort(static_cast<std::uint32_t>(slot));
      d.SetName(CStringW(std::to_wstring(sequence).c_str()));
      return CMessageSerialize::Serialize(&d).Str();
    }
  }
}

// True when `dto` is the reply of agent `slot` to its request `sequence`.
bool IsReply(const Dto::IDto* dto, int slot, int sequence) {
  // Must mirror the packing in Record.
  const auto isRecord = [&](const Dto::CDtoPatientData& r) {
    return r.GetPatientId() == CStringW(std::to_wstring(slot).c_str()) &&
           r.GetRevision() == ((static_cast<std::int64_t>(slot) << 32) | static_cast<std::uint32_t>(sequence));
  };
  switch (g_slots[slot].m_kind) {
    case 0: {
      // The cast gives null for a null result or a reply of another class, so both count as a
      // wrong reply instead of crashing the thread.
      const auto* d = dynamic_cast<const Dto::CDtoDateTime*>(dto);
      return d && d->GetYear() == slot && d->GetUtcOffsetMinutes() == sequence;
    }
    case 1: {
      const auto* d = dynamic_cast<const Dto::CDtoStatus*>(dto);
      return d && d->GetStatusCode() == slot && d->GetStateFlags() == static_cast<std::uint32_t>(sequence);
    }
    case 2: {
      const auto* d = dynamic_cast<const Dto::CDtoPatientManager*>(dto);
      return d && d->GetManagerId() == slot && d->GetPatientCount() == static_cast<std::uint32_t>(sequence);
    }
    case 3: {
      const auto* d = dynamic_cast<const Dto::CDtoPatientData*>(dto);
      return d && isRecord(*d);
    }
    case 4: {
      const auto* d = dynamic_cast<const Dto::CDtoPatientDataList*>(dto);
      // The size check catches a list that was appended to or cut short, which checking the
      // records alone would miss.
      if (!d || d->GetPatientDataList().size() != 2) return false;
      for (const auto& record : d->GetPatientDataList()) {
        if (!isRecord(record)) return false;
      }
      return true;
    }
    default: {
      const auto* d = dynamic_cast<const Dto::CDtoTalvorServer*>(dto);
      return d && d->GetPort() == static_cast<std::uint32_t>(slot) &&
             d->GetName() == CStringW(std::to_wstring(sequence).c_str());
    }
  }
}

void Deliver(int slot, int sequence) {
  const std::wstring xml = ReplyXml(slot, sequence);
  SSlot& me = g_slots[slot];
  me.m_deliveries.fetch_add(1);
  // A refused message is recorded, not asserted, because this runs on host and delivering threads.
  // The large step breaks the final comparison with m_requests: 50 requests would face 1000050
  // deliveries.
  if (!InvokeMessage(me.m_name.c_str(), kTypeNames[me.m_kind], xml.c_str())) me.m_deliveries.fetch_add(1000000);
}

// The delivering threads' queue of (slot, sequence).
class CDeliveryQueue {
 public:
  void Push(int slot, int sequence) {
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_items.emplace_back(slot, sequence);
    }
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    m_wakeup.notify_one();
  }
  // False once stopped and empty.
  bool Pop(std::pair<int, int>& item) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate covers spurious wakeups and a Stop or Push that came before the wait. Items
    // still queued at Stop are handed out before Pop returns false.
    m_wakeup.wait(lock, [this] { return m_stop || !m_items.empty(); });
    if (m_items.empty()) return false;
    item = m_items.front();
    m_items.pop_front();
    return true;
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_stop = true;
    }
    // Every delivering thread has to see the stop; waking one would leave the others waiting and
    // their joins stuck.
    m_wakeup.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_wakeup;
  std::deque<std::pair<int, int>> m_items;
  bool m_stop = false;
};
CDeliveryQueue g_queue;

// The callback type has no room for a context, so the slot number is a template argument and each
// slot gets its own function.
template <int N>
bool CB_STDCALL SlotCallback(const TCHAR*, const TCHAR*) {
  SSlot& me = g_slots[N];
  me.m_requests.fetch_add(1);
  // Stable while the callback runs, since the host thread that advances it is still inside
  // Request.
  const int sequence = me.m_sequence.load();
  // Kinds 0 and 1 return from Request without waiting for a reply, so a queued one would come too
  // late. For the others the sequence decides: 3 is answered on the spot, 4 and 5 go to the queue.
  const bool waits = me.m_kind >= 2;
  if (waits && (sequence % 3 != 0)) {
    g_queue.Push(N, sequence);
  } else {
    Deliver(N, sequence);
  }
  return true;
}
template <int... N>
constexpr std::array<IServiceAgentProxy::CallbackFunction, sizeof...(N)> SlotCallbacks(
    std::integer_sequence<int, N...>) {
  return {&SlotCallback<N>...};
}
// Built at compile time; element N is the callback that works on g_slots[N], which is what the
// Bind loop relies on.
constexpr auto kSlotCallbacks = SlotCallbacks(std::make_integer_sequence<int, kSlots>());

int SoakSeconds() {
  const char* text = std::getenv("SA_SOAK_SECONDS");
  // atoi gives 0 for text that is not a number, so "abc", "0" and "-5" all fall back to 60.
  const int seconds = text ? std::atoi(text) : 60;
  return seconds > 0 ? seconds : 60;
}

TEST(Soak, ManyHostThreadsOverAllSixAgentsGetEachTheirOwnReply) {
  IOC::CContainer container;
  const auto processor = Workflow::CCommandProcessor::Create("soak");
  for (int slot = 0; slot < kSlots; ++slot) {
    SSlot& me = g_slots[slot];
    me.m_kind = slot % kKinds;
    me.m_name = L"soak." + std::to_wstring(slot);
    ASSERT_TRUE(container.DefineObject(CStringA(CStringW(me.m_name.c_str())), kClassNames[me.m_kind], processor));
    ASSERT_TRUE(Bind(me.m_name.c_str(), kSlotCallbacks[static_cast<std::size_t>(slot)]));
  }
  // No thread exists until here, so a failed ASSERT above can leave the test at once. Returning
  // later, before the joins, would destroy joinable threads and terminate the program.
  std::vector<std::thread> deliverers;
  for (int i = 0; i < kDeliverers; ++i) {
    deliverers.emplace_back([] {
      std::pair<int, int> item;
      while (g_queue.Pop(item)) Deliver(item.first, item.second);
    });
  }

  const int seconds = SoakSeconds();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::atomic<long long> checked{0}, wrong{0};
  testsupport::FinishesWithin(
      std::chrono::seconds(seconds) + testsupport::kHangLimit,
      "the host threads: one is still waiting, a reply was lost", [&] {
        std::vector<std::thread> hosts;
        for (int t = 0; t < kThreads; ++t) {
          hosts.emplace_back([&, t] {
            // A container object of its own still finds the agents defined through the other one.
            // They are pushed in kind order, so agents[kind] matches the slot formula.
            const IOC::CContainer view;
            std::vector<CbReferencePtr<IServiceAgentProxy>> agents;
            for (int kind = 0; kind < kKinds; ++kind) {
              agents.push_back(CbDynamicCast<IServiceAgentProxy>(
                  view.GetObjectByName(CStringA(CStringW(g_slots[t * kKinds + kind].m_name.c_str())), 0)));
            }
            // Fixed seeds give each thread the same picks in every run. The + 1 matters: this
            // generator treats seed 0 like 1, so threads 0 and 1 would otherwise pick alike.
            std::minstd_rand random(static_cast<unsigned>(t + 1));
            for (long long round = 0; round < kMaxRoundsPerThread && std::chrono::steady_clock::now() < deadline;
                 ++round) {
              const int kind = static_cast<int>(random() % kKinds);
              const int slot = t * kKinds + kind;
              // Load and store need not be one atomic step, because only this thread writes the
              // slot's sequence. The store must precede Request, whose callback reads it.
              const int sequence = g_slots[slot].m_sequence.load() + 1;
              g_slots[slot].m_sequence.store(sequence);
              if (IsReply(agents[static_cast<std::size_t>(kind)]->Request(nullptr), slot, sequence)) {
                checked.fetch_add(1);
              } else {
                wrong.fetch_add(1);
              }
            }
          });
        }
        for (auto& host : hosts) host.join();
      });
  // Stopped only after the hosts are joined, so no callback pushes any more. Joining the
  // deliverers then makes the counters final before they are read.
  g_queue.Stop();
  for (auto& deliverer : deliverers) deliverer.join();

  long long requests = 0;
  for (const SSlot& slot : g_slots) {
    // Each slot must show as many deliveries as callbacks and as many callbacks as requests made;
    // a callback run twice for one request would put m_requests above m_sequence.
    EXPECT_EQ(slot.m_deliveries.load(), slot.m_requests.load()) << CStringA(CStringW(slot.m_name.c_str())).GetString();
    EXPECT_EQ(slot.m_requests.load(), slot.m_sequence.load()) << CStringA(CStringW(slot.m_name.c_str())).GetString();
    requests += slot.m_requests.load();
  }
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(checked.load(), requests);
  // Without this a run that made no request at all would pass, since every count would be 0.
  EXPECT_GT(checked.load(), 0);
  std::printf("soak: %d host threads x %d s over %d agents, %lld replies checked\n", kThreads, seconds, kSlots,
              checked.load());
  RecordProperty("replies_checked", std::to_string(checked.load()));
  container.Clear();
}

}  // namespace
