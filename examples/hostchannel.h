#pragma once

#include <chrono>
#include <memory>

#include "cagentlibrary.h"
#include "channel/cchannel.h"
#include "creplyscript.h"
#include "shostoptions.h"

// The channel of --service: to the URL given, with --ca-file, --client-cert
// and --client-key, `deadline` for each request, and the reply script's files
// named in each request (the reference service answers with them). Throws
// Channel::CChannelError for options the channel cannot use.
std::unique_ptr<Channel::CChannel> MakeChannel(const CAgentLibrary& library, const SHostOptions& options,
                                               std::chrono::milliseconds deadline, CReplyScript& script);

// The channel's counters, as the "Channel" section of the report.
void ReportChannel(const Channel::CChannel& channel);
