#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "cagentlibrary.h"
#include "channel/cchannel.h"
#include "creplyscript.h"
#include "sagentkind.h"
#include "shostoptions.h"

// The channel of --service: to the URL given, with --ca-file, --client-cert
// and --client-key, `deadline` for each request, and the reply script's files
// named in each request (the reference service answers with them). Throws
// Channel::CChannelError for options the channel cannot use.
std::unique_ptr<Channel::CChannel> MakeChannel(const CAgentLibrary& library, const SHostOptions& options,
                                               std::chrono::milliseconds deadline, CReplyScript& script);

// Binds the agent `name` (UTF-8) of `kind` to `channel`.
void BindToChannel(Channel::CChannel& channel, const std::string& name, EAgentKind kind);

// The channel's counters, as the "Channel" section of the report.
void ReportChannel(const Channel::CChannel& channel);
