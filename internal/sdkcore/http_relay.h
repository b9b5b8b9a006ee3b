// The relay over the daemon's HTTP API: the bridge's only view of the daemon.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/runtime/http.h"
#include "internal/runtime/result.h"
#include "internal/sdkcore/relay.h"
#include "pkg/api/generated/client.gen.h"
#include "pkg/api/generated/core.gen.h"
#include "pkg/api/generated/machines.gen.h"
#include "pkg/api/generated/system.gen.h"

namespace trelm::sdkcore {

// Built once at start-up and shared by every worker; nothing in it changes
// after construction.
class HTTPRelay final : public Relay {
 public:
  // Posts the prompt and streams the answer's frames into `sink`.
  rt::Error Ask(const rt::Context& ctx, const AskRequest& req, AskSink* sink) override;
  rt::Result<generated::BootstrapInfo> Bootstrap(const rt::Context& ctx) const override;
  rt::Result<generated::MachineListSnapshot> Machines(const rt::Context& ctx) const override;
  // `machineID` goes out untrimmed; an empty session and a limit of 0 are
  // not sent.
  rt::Result<std::vector<generated::ChatMessage>> Messages(const rt::Context& ctx, std::string_view machineID,
                                                           std::string_view session, int32_t limit) const override;
  // Its waits are those of the HTTP client it was given.
  bool WatchesInput() const override { return watchesInput; }

 private:
  friend rt::Result<std::shared_ptr<HTTPRelay>> NewHTTPRelay(std::string_view, std::string_view,
                                                             std::shared_ptr<rt::Doer>);
  HTTPRelay(std::string baseURL, std::string token, std::shared_ptr<rt::Doer> client, generated::Client api,
            bool watchesInput)
      : baseURL(std::move(baseURL)),
        token(std::move(token)),
        client(std::move(client)),
        api(std::move(api)),
        watchesInput(watchesInput) {}

  const std::string baseURL;
  const std::string token;
  const std::shared_ptr<rt::Doer> client;  // the bearer stage over the given client; sends the ask
  const generated::Client api;             // over the problem-normalising stage, then the bearer stage
  const bool watchesInput;
};

// The relay for the normalised `baseURL` and `token`, sending through `client`
// (none: the platform's default client).
rt::Result<std::shared_ptr<HTTPRelay>> NewHTTPRelay(std::string_view baseURL, std::string_view token,
                                                    std::shared_ptr<rt::Doer> client);

}  // namespace trelm::sdkcore
