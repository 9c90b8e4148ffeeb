#pragma once

#include <cstdint>
#include <string>

// One reply as InvokeMessage takes it: the DTO's type name and its XML form.
struct SReply {
  std::wstring m_typeName;
  std::wstring m_xml;

  // A Dto.CDtoError with `id` and `text`.
  static SReply Error(std::int32_t id, const std::wstring& text);
};

// Error ids of the patient service that the sample host and services send themselves.
inline constexpr std::int32_t kServiceErrorId = 101;  // the service failed, or the request could not be carried
inline constexpr std::int32_t kTimeOutErrorId = 107;  // no reply in time
inline constexpr std::int32_t kBusyErrorId = 108;     // the service is busy
