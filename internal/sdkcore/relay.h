// The bridge's view of the daemon: what a request can ask of it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "internal/runtime/context.h"
#include "internal/runtime/error.h"
#include "internal/runtime/result.h"
#include "internal/sdkcore/ask_request.h"
#include "pkg/api/generated/core.gen.h"
#include "pkg/api/generated/machines.gen.h"
#include "pkg/api/generated/system.gen.h"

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
  virtual rt::Result<generated::BootstrapInfo> Bootstrap(const rt::Context& ctx) const = 0;
  virtual rt::Result<generated::MachineListSnapshot> Machines(const rt::Context& ctx) const = 0;
  // An empty session and a limit of 0 mean "not given".
  virtual rt::Result<std::vector<generated::ChatMessage>> Messages(const rt::Context& ctx,
                                                                   std::string_view machineID,
                                                                   std::string_view session,
                                                                   int32_t limit) const = 0;
  // Whether the requests above wait only in the HTTP client, which also
  // watches the input that their context carries (rt::InputWatch): only
  // then may the service loop serve one on the thread that reads its input.
  virtual bool WatchesInput() const { return false; }
};

}  // namespace trelm::sdkcore
