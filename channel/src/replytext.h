#pragma once

#include <string>
#include <string_view>

namespace Channel {

// The name of the root element of an XML text ("Dto.CDtoError"), skipping a
// declaration, comments and processing instructions; empty when none.
std::wstring RootName(std::wstring_view xml);

// The XML form of a Dto.CDtoError with `id` and `text`.
std::wstring ErrorReplyXml(int id, const std::wstring& text);

}  // namespace Channel
