// The bridge's view of the daemon: what a request can ask of it.
#pragma once

#include "internal/runtime/context.h"
#include "internal/runtime/error.h"
#include "internal/sdkcore/ask_request.h"

namespace trelm::sdkcore {

// Shared by every worker and never modified after construction, so its
// operations may run concurrently.
class Relay {
 public:
  virtual ~Relay() = default;
  // Streams the answer to `req` into `sink` until the done frame. No error
  // means the sink took the done frame; a failure of the sink comes back
  // unchanged.
  virtual rt::Error Ask(const rt::Context& ctx, const AskRequest& req, AskSink* sink) = 0;
};

}  // namespace trelm::sdkcore
