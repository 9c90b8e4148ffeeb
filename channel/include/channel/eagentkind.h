#pragma once

#include <cstddef>

#include "channel/channel_export.h"

namespace Channel {

// The six agent kinds; the channel sends each to POST /agent/<PathName>.
enum class EAgentKind : int { eDateTime, eStatus, eServer, ePatientManager, ePatientData, ePatientDataList };

inline constexpr std::size_t kAgentKindCount = 6;

// "datetime", "status", "server", "patientmanager", "patientdata", "patientdatalist".
CHANNEL_API const char* PathName(EAgentKind kind) noexcept;

}  // namespace Channel
