#pragma once

#include "base/cstringt.h"
#include "dto/idto.h"
#include "serviceagent/serviceagent_export.h"

// The one place where DTOs become XML text and back. Neither function lets an
// exception out; both keep no state and may be called from any thread (two
// threads must not use the same DTO at once).
namespace CMessageSerialize {

// The DTO's XML form; an empty text when it cannot be written (for instance a
// text field holding a character XML cannot carry).
SERVICEAGENT_API CStringT<wchar_t> Serialize(Dto::IDto* dto);

// Reads the XML text into *dto. A failure is swallowed; what was read before
// it stays in *dto. A null text reads as an empty text.
SERVICEAGENT_API void Deserialize(const wchar_t* xmlText, Dto::IDto* dto);

}  // namespace CMessageSerialize
