#include "internal/sdkcore/http_relay.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>
#include <variant>

#include "internal/runtime/curl_client.h"
#include "internal/runtime/strings.h"
#include "internal/sdkcore/ask.h"
#include "internal/sdkcore/errors.h"
#include "internal/sdkcore/problem_transport.h"
#include "internal/trelmserver/bearer_doer.h"

namespace trelm::sdkcore {
namespace {

// The API client's credential source: the relay's token for every operation.
class staticSecurity final : public generated::SecuritySource {
 public:
  explicit staticSecurity(std::string token) : token(std::move(token)) {}
  rt::Result<generated::BearerAuth> BearerAuth(const rt::Context&, std::string_view) override {
    return generated::BearerAuth{token, {}};
  }

 private:
  const std::string token;
};

// The C++ name of a result's type, for "unexpected relay response %T".
std::string typeName(const std::type_info& t) {
  int status = 0;
  char* name = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : t.name();
  std::free(name);
  return out;
}

// A result that is not the operation's success: the HTTP error of its status.
template <class Res>
rt::Error responseError(const Res& res) {
  if (const auto* p = std::get_if<generated::ErrorModelStatusCode>(&res)) return httpError(p->GetStatusCode());
  return std::visit(
      [](const auto& v) { return newError(CodeProtocol, "unexpected relay response " + typeName(typeid(v))); }, res);
}

}  // namespace

rt::Result<std::shared_ptr<HTTPRelay>> NewHTTPRelay(std::string_view baseURL, std::string_view token,
                                                    std::shared_ptr<rt::Doer> client) {
  if (baseURL.empty()) return newError(CodeInvalidArgument, "relay URL is required");
  if (!client) client = rt::DefaultClient();
  const bool watchesInput = client->WatchesInput();
  auto bearer = std::make_shared<trelmserver::BearerDoer>(std::string(token), std::move(client));
  auto apiHTTP = std::make_shared<problemNormalizingTransport>(bearer);
  auto api = generated::NewClient(baseURL, std::make_shared<staticSecurity>(std::string(token)),
                                  {generated::WithClient(apiHTTP)});
  if (!api.ok()) return newError(CodeInvalidArgument, "relay URL is invalid", api.error());
  return std::shared_ptr<HTTPRelay>(
      new HTTPRelay(std::string(baseURL), std::string(token), std::move(bearer), std::move(*api), watchesInput));
}

rt::Error HTTPRelay::Ask(const rt::Context& ctx, const AskRequest& req, AskSink* sink) {
  return sendAsk(ctx, *client, baseURL, req, sink);
}

rt::Result<generated::BootstrapInfo> HTTPRelay::Bootstrap(const rt::Context& ctx) const {
  auto res = api.BootstrapInfo(ctx);
  if (!res.ok()) return classifyError(res.error());
  if (auto* ok = std::get_if<generated::BootstrapInfo>(&*res)) return std::move(*ok);
  return responseError(*res);
}

rt::Result<generated::MachineListSnapshot> HTTPRelay::Machines(const rt::Context& ctx) const {
  auto res = api.MachinesSnapshot(ctx);
  if (!res.ok()) return classifyError(res.error());
  if (auto* ok = std::get_if<generated::MachineListSnapshot>(&*res)) return std::move(*ok);
  return responseError(*res);
}

rt::Result<std::vector<generated::ChatMessage>> HTTPRelay::Messages(const rt::Context& ctx,
                                                                     std::string_view machineID,
                                                                     std::string_view session, int32_t limit) const {
  if (rt::TrimSpace(machineID).empty()) return newError(CodeInvalidArgument, std::string(MsgMachineIDRequired));
  generated::MachinesMessagesParams params;
  params.ID = std::string(machineID);
  if (!session.empty()) params.Session = std::string(session);
  if (limit != 0) {
    if (limit < 0) return newError(CodeInvalidArgument, "limit must be non-negative");
    params.Limit = static_cast<int64_t>(limit);
  }
  auto res = api.MachinesMessages(ctx, std::move(params));
  if (!res.ok()) return classifyError(res.error());
  if (auto* ok = std::get_if<generated::MachinesMessagesOKApplicationJSON>(&*res))
    return ok->value_or(std::vector<generated::ChatMessage>{});
  return responseError(*res);
}

}  // namespace trelm::sdkcore
