#pragma once

#include <stdexcept>
#include <string>

#include "channel/channel_export.h"

namespace Channel {

// Thrown where a channel is built or bound with input it cannot use: an empty
// endpoint list, a malformed URL, plain HTTP beyond loopback not allowed, an
// unreadable CA, certificate or key file, a discovery record that does not
// read, an agent Bind does not find, callbacks used up. what() says which.
class CHANNEL_API CChannelError : public std::runtime_error {
 public:
  // An error whose what() is `what`.
  explicit CChannelError(const std::string& what);
  ~CChannelError() override;
};

}  // namespace Channel
