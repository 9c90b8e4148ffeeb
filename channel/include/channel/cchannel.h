#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/tchar.h"
#include "channel/channel_export.h"
#include "channel/eagentkind.h"
#include "channel/sagentexports.h"
#include "channel/schannelcounters.h"
#include "channel/schanneloptions.h"

struct SDiscoveryData;

namespace Channel {

class CChannelCore;

// Carries the agents' requests to the remote service over HTTPS (or plain
// HTTP, asked for by name) and delivers each reply through InvokeMessage.
//
// A bound agent's callback carries its request on the calling thread and
// delivers the reply, or an error reply (a Dto.CDtoError: kChannelErrorId,
// kChannelTimeOutErrorId for a deadline passed, kChannelBusyErrorId for a full
// queue), before it returns. So every request gets exactly one reply, within
// its deadline; a waiting agent finds its reply set when it calls GetResult.
// At most m_maxInFlight requests are carried at once, m_maxQueued more wait
// (within their deadline), and the next one is answered "busy" at once.
//
// Threads: the callbacks run on any number of host threads at once; Bind,
// Stop and the destructor are called by the host's controlling thread;
// GetCounters from any thread at any time. The channel starts no thread.
//
// Lifetime: the agents keep the callbacks after the channel is gone; a call
// then returns false and delivers nothing. Destroy the channel before the
// agents library is unloaded (its InvokeMessage is called until Stop returns).
class CHANNEL_API CChannel {
 public:
  // Builds a channel to the endpoints of `options`. Throws CChannelError for
  // options it cannot use (see there); nothing is sent yet.
  CChannel(const SAgentExports& exports, SChannelOptions options);
  // Builds a channel to the server the discovery record names. Manual mode:
  // the record's server address and port. Automatic mode: the server the
  // discovery server (the record's discovery address and port) names, asked
  // for with the server agent's request at the first request and again when
  // that server stops answering. The deadline is the record's
  // TalvorServerTimeout (ms) unless the options set one; their endpoint list
  // is ignored. Throws CChannelError as above.
  CChannel(const SAgentExports& exports, const SDiscoveryData& record, SChannelOptions options);
  // Reads the record through the exports' GetDiscoveryData and builds the
  // channel from it; CChannelError when the record does not read.
  static std::unique_ptr<CChannel> FromDiscoveryData(const SAgentExports& exports, SChannelOptions options);
  // Stops the channel, then withdraws its callbacks.
  ~CChannel();
  CChannel(const CChannel&) = delete;
  CChannel& operator=(const CChannel&) = delete;

  // Gives the agent registered under `objectName` this channel as its
  // callback, with the kind that names its path. Throws CChannelError when
  // Bind finds no such agent or the process's callbacks are used up (64);
  // exceptions of the container's lookup pass through.
  void Bind(const TCHAR* objectName, EAgentKind kind);
  // Binds six agents, named in the order of EAgentKind.
  void BindAll(const TCHAR* const (&objectNames)[kAgentKindCount]);

  // Refuses later requests (error reply "stopped"), answers the queued ones the
  // same way, aborts the transfers in flight (within about a second) and
  // returns when none is in flight. Idempotent.
  void Stop();

  // The counters of one agent kind.
  SChannelCounters GetCounters(EAgentKind kind) const;
  // The counters of all agent kinds, summed.
  SChannelCounters GetCounters() const;
  // What the channel carries at this moment: requests in flight and queued.
  SChannelLoad GetLoad() const;
  // The endpoints as the channel uses them (the discovered one in automatic mode).
  std::string DescribeEndpoints() const;

 private:
  std::unique_ptr<CChannelCore> m_core;
  std::vector<std::size_t> m_slots;  // the callbacks handed out, withdrawn by the destructor
};

// Error ids of the channel's error replies (Dto.CDtoError).
inline constexpr int kChannelErrorId = 101;         // the request could not be carried
inline constexpr int kChannelTimeOutErrorId = 107;  // no reply within the deadline
inline constexpr int kChannelBusyErrorId = 108;     // the channel's queue was full

}  // namespace Channel
