#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ccallbacktable.h"
#include "creplyfolder.h"
#include "crequestwatchdog.h"
#include "serviceagent/serviceagent.h"

// How the simulated service answers the agents that wait for their reply.
struct SServiceOptions {
  std::chrono::milliseconds m_delay{0};  // each reply this long after the request
  bool m_never = false;                  // no reply at all: the watchdog answers
  unsigned int m_threads = 1;            // service threads answering side by side
};

struct SServiceCounts {
  std::uint64_t m_served = 0;       // replies delivered
  std::uint64_t m_late = 0;         // replies dropped: the watchdog had answered already
  std::uint64_t m_withheld = 0;     // requests never answered on purpose (--never)
  std::uint64_t m_undelivered = 0;  // deliveries InvokeMessage refused
  std::uint64_t m_unanswered = 0;   // requests still queued when the service stopped
};

// A remote service inside the host's process, answering from the reply files
// of a folder (CReplyFolder).
//
// The date/time and status agents do not wait: their Request returns the DTO as
// it is when the callback returns, so they are answered from inside the
// callback, on the requesting thread. The other agents wait in GetResult; their
// requests go into a queue, and the service's own thread answers them in order
// through InvokeMessage, after claiming each from the watchdog. With several
// service threads, requests of different agents are answered side by side.
//
// Replies: the usual file of the agent's kind (SAgentKind::m_replyFile), with
// two lookups: a patient data query gets patientdata.xml when it asks for that
// record's patient id, else error-patient-not-found.xml; a patient head query
// gets the records of patientdatalist.xml that match it. ServeNextFrom puts any
// file of the folder in place of the next reply to one agent. A reply's type
// name is its file's root element name, whatever the file holds, so that bad
// files reach the agents as a real service would send them. A reply that cannot
// be built becomes an error reply with kServiceErrorId.
//
// Threads: OnRequest runs on the requesting threads, ServeNextFrom on any
// thread; the service threads run between Start and Stop.
class CSimulatedService final : public IRequestSink {
 public:
  static constexpr std::int32_t kServiceErrorId = 101;

  CSimulatedService(const CReplyFolder& replies, InvokeMessageFunction invokeMessage, CRequestWatchdog& watchdog,
                    SServiceOptions options);
  ~CSimulatedService();
  CSimulatedService(const CSimulatedService&) = delete;
  CSimulatedService& operator=(const CSimulatedService&) = delete;

  void Start();
  // Stops the service threads; requests still queued stay unanswered.
  void Stop();

  // The next reply to the agent `name` comes from `file` of the folder.
  void ServeNextFrom(const std::string& name, const std::wstring& file);

  bool OnRequest(const SAgentSlot& slot, const TCHAR* verb, const TCHAR* body) noexcept override;

  SServiceCounts GetCounts() const;

 private:
  struct SReply {
    std::wstring m_typeName;
    std::wstring m_xml;
  };
  struct SRequest {
    const SAgentSlot* m_slot;
    std::wstring m_body;
    std::uint64_t m_ticket;
    std::chrono::steady_clock::time_point m_due;
  };

  void Run();
  // The reply to one request; a failure gives m_failureReply. Never throws.
  SReply ReplyFor(const SAgentSlot& slot, const std::wstring& body) noexcept;
  SReply FileReply(const std::wstring& file) const;
  SReply PatientDataReply(const std::wstring& body) const;
  SReply PatientListReply(const std::wstring& body) const;
  void Deliver(const SAgentSlot& slot, const SReply& reply) noexcept;

  const CReplyFolder& m_replies;
  const InvokeMessageFunction m_invokeMessage;
  CRequestWatchdog& m_watchdog;
  const SServiceOptions m_options;
  const SReply m_failureReply;
  const CStringW m_patientId;  // the patient of patientdata.xml

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = false;
  std::deque<SRequest> m_queue;
  std::map<std::string, std::deque<std::wstring>> m_nextFiles;
  std::vector<std::thread> m_threads;

  std::atomic<std::uint64_t> m_served{0};
  std::atomic<std::uint64_t> m_late{0};
  std::atomic<std::uint64_t> m_withheld{0};
  std::atomic<std::uint64_t> m_undelivered{0};
  std::uint64_t m_unanswered = 0;
};
