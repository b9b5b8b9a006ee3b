// The core of the API client: construction and options, and the operation
// template that every generated operation runs (telemetry, URL, query, body,
// header, credential, sending, decoding, and the clean-up on the way out).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/runtime/context.h"
#include "internal/runtime/http.h"
#include "internal/runtime/result.h"
#include "internal/runtime/telemetry.h"
#include "pkg/api/runtime/opt.h"
#include "pkg/api/runtime/security.h"
#include "pkg/api/runtime/url.h"

namespace trelm::generated {

struct otelConfig {
  std::shared_ptr<rt::telemetry::TracerProvider> TracerProvider;
  std::shared_ptr<rt::telemetry::Tracer> Tracer;
  std::shared_ptr<rt::telemetry::MeterProvider> MeterProvider;
  std::shared_ptr<rt::telemetry::Meter> Meter;
  // Appended to the three fixed attributes of every call.
  std::vector<rt::telemetry::KeyValue> Attributes;
};

struct clientConfig : otelConfig {
  std::shared_ptr<rt::Doer> Client;  // sends every request
};

class ClientOption {
 public:
  virtual ~ClientOption() = default;
  virtual void applyClient(clientConfig& cfg) const = 0;
};
using ClientOptionPtr = std::shared_ptr<const ClientOption>;

class optionFunc final : public ClientOption {
 public:
  explicit optionFunc(std::function<void(clientConfig&)> fn) : fn_(std::move(fn)) {}
  void applyClient(clientConfig& cfg) const override { fn_(cfg); }

 private:
  std::function<void(clientConfig&)> fn_;
};

// Replaces the HTTP doer that sends requests; no doer leaves it unchanged.
ClientOptionPtr WithClient(std::shared_ptr<rt::Doer> doer);

// The context key under which a call may carry a ServerURL that replaces the
// client's for that call. Nothing in this program stores one.
inline constexpr char serverURLKey = 0;

// The base URL of one call: the ServerURL stored under serverURLKey, else `own`.
const ServerURL& requestURL(const rt::Context& ctx, const ServerURL& own);

// The constant description of one operation.
struct Operation {
  std::string_view Name;      // "MachinesMessages": span name, credential source argument
  std::string_view ID;        // "machines_messages": "oas.operation"
  std::string_view Method;    // "GET"
  std::string_view Template;  // "/api/admin/machines/{id}/messages": "url.template"
  bool HasQuery = false;
  bool HasHeader = false;
  bool Security = false;      // carries the bearer credential
};

// What one call sends besides its constants, filled by the generated worker.
struct CallParams {
  std::vector<std::string_view> Path;                              // in template order
  std::vector<std::pair<std::string_view, std::string>> Query;     // the set parameters
  std::vector<std::pair<std::string_view, std::string_view>> Header;  // the set parameters
  std::function<rt::Error(rt::Request&)> Body;                     // the request encoder, if any
};

// Query values in form style: strings unchanged, integers in decimal,
// booleans "true"/"false"; an optional parameter only when set.
void AddQuery(CallParams& call, std::string_view name, const std::string& v);
void AddQuery(CallParams& call, std::string_view name, int64_t v);
void AddQuery(CallParams& call, std::string_view name, bool v);
template <class T>
void AddQuery(CallParams& call, std::string_view name, const Opt<T>& v) {
  if (v.Set) AddQuery(call, name, v.Value);
}
// A header parameter, sent unchanged when set.
void AddHeader(CallParams& call, std::string_view name, const std::string& v);
void AddHeader(CallParams& call, std::string_view name, const Opt<std::string>& v);

// The instrument names and scope of the client's telemetry.
inline constexpr std::string_view kInstrumentationScope = "trelm/pkg/api/generated";
inline constexpr std::string_view kInstrumentationVersion = "semver:0.2.0";
inline constexpr std::string_view kRequestCountName = "trelm.api.client.request_count";
inline constexpr std::string_view kErrorsCountName = "trelm.api.client.errors_count";
inline constexpr std::string_view kDurationName = "trelm.api.client.duration";

class baseClient;

// Runs the operation template on client `c`; `decode` turns the answer into
// the result. The generated send workers of every area call it.
template <class Res>
rt::Result<Res> invoke(const baseClient& c, const rt::Context& ctx, const Operation& op, const CallParams& call,
                       rt::Result<Res> (*decode)(rt::Response&));

// Everything an operation reads from the client. Built once by NewClient and
// never changed, so any number of threads may call operations at once.
class baseClient {
 protected:
  baseClient() = default;

  template <class Res>
  friend rt::Result<Res> invoke(const baseClient& c, const rt::Context& ctx, const Operation& op,
                                const CallParams& call, rt::Result<Res> (*decode)(rt::Response&));

  rt::Error run(const rt::Context& ctx, const Operation& op, const CallParams& call,
                const std::function<rt::Error(rt::Response&)>& decode) const;

  friend rt::Result<baseClient> newBaseClient(std::string_view serverURL, std::shared_ptr<SecuritySource> sec,
                                              const std::vector<ClientOptionPtr>& opts);

  ServerURL serverURL;
  std::shared_ptr<SecuritySource> sec;
  clientConfig cfg;
  std::shared_ptr<rt::telemetry::Int64Counter> requests;
  std::shared_ptr<rt::telemetry::Int64Counter> errors;
  std::shared_ptr<rt::telemetry::Float64Histogram> duration;
};

template <class Res>
rt::Result<Res> invoke(const baseClient& c, const rt::Context& ctx, const Operation& op, const CallParams& call,
                       rt::Result<Res> (*decode)(rt::Response&)) {
  // The decoded result is kept whole and moved out once. (Taking its value
  // out and wrapping it again moved every alternative twice, and GCC 12 took
  // the second move for a read of an uninitialised member.)
  std::optional<rt::Result<Res>> out;
  rt::Error err = c.run(ctx, op, call, [&](rt::Response& resp) -> rt::Error {
    return out.emplace(decode(resp)).error();
  });
  if (err) return err;
  return std::move(*out);
}

// Parses the server URL (its failure returned as it is), applies the options
// in order, completes the telemetry and creates the three instruments.
rt::Result<baseClient> newBaseClient(std::string_view serverURL, std::shared_ptr<SecuritySource> sec,
                                     const std::vector<ClientOptionPtr>& opts);

}  // namespace trelm::generated
