#include "pkg/api/runtime/client.h"

#include <any>
#include <boost/url/parse.hpp>
#include <chrono>

#include "internal/runtime/curl_client.h"
#include "internal/runtime/gofmt.h"

namespace trelm::generated {
namespace {

using rt::telemetry::KeyValue;

}  // namespace

ClientOptionPtr WithClient(std::shared_ptr<rt::Doer> doer) {
  return std::make_shared<optionFunc>([doer = std::move(doer)](clientConfig& cfg) {
    if (doer) cfg.Client = doer;
  });
}

const ServerURL& requestURL(const rt::Context& ctx, const ServerURL& own) {
  if (const std::any* v = ctx.Value(&serverURLKey)) {
    if (const auto* u = std::any_cast<ServerURL>(v)) return *u;
  }
  return own;
}

void AddQuery(CallParams& call, std::string_view name, const std::string& v) { call.Query.emplace_back(name, v); }
void AddQuery(CallParams& call, std::string_view name, int64_t v) { call.Query.emplace_back(name, std::to_string(v)); }
void AddQuery(CallParams& call, std::string_view name, bool v) { call.Query.emplace_back(name, v ? "true" : "false"); }

void AddHeader(CallParams& call, std::string_view name, const std::string& v) { call.Header.emplace_back(name, v); }
void AddHeader(CallParams& call, std::string_view name, const Opt<std::string>& v) {
  if (v.Set) AddHeader(call, name, v.Value);
}

rt::Result<baseClient> newBaseClient(std::string_view serverURL, std::shared_ptr<SecuritySource> sec,
                                     const std::vector<ClientOptionPtr>& opts) {
  auto url = ServerURL::Parse(serverURL);
  if (!url.ok()) return url.error();
  baseClient c;
  c.serverURL = std::move(url).value();
  c.serverURL.TrimTrailingSlashes();
  c.sec = std::move(sec);

  for (const auto& o : opts)
    if (o) o->applyClient(c.cfg);
  // The platform client unless an option gave another; asked for only then,
  // so that a client built with its own doer starts no I/O thread.
  if (!c.cfg.Client) c.cfg.Client = rt::DefaultClient();
  if (!c.cfg.TracerProvider) c.cfg.TracerProvider = rt::telemetry::GetTracerProvider();
  if (!c.cfg.MeterProvider) c.cfg.MeterProvider = rt::telemetry::GetMeterProvider();
  c.cfg.Tracer = c.cfg.TracerProvider->Tracer(kInstrumentationScope, kInstrumentationVersion);
  c.cfg.Meter = c.cfg.MeterProvider->Meter(kInstrumentationScope, kInstrumentationVersion);

  auto requests = c.cfg.Meter->Int64Counter(kRequestCountName, {"Outgoing request count total", "{count}"});
  if (!requests.ok()) return requests.error();
  c.requests = *requests;
  auto errors = c.cfg.Meter->Int64Counter(kErrorsCountName, {"Outgoing errors total", "{count}"});
  if (!errors.ok()) return errors.error();
  c.errors = *errors;
  auto duration = c.cfg.Meter->Float64Histogram(kDurationName, {"Outgoing end to end duration", "ms"});
  if (!duration.ok()) return duration.error();
  c.duration = *duration;
  return c;
}

rt::Error baseClient::run(const rt::Context& callerCtx, const Operation& op, const CallParams& call,
                          const std::function<rt::Error(rt::Response&)>& decode) const {
  std::vector<KeyValue> attrs;
  attrs.reserve(3 + cfg.Attributes.size());
  attrs.push_back({"oas.operation", std::string(op.ID)});
  attrs.push_back({"http.request.method", std::string(op.Method)});
  attrs.push_back({"url.template", std::string(op.Template)});
  attrs.insert(attrs.end(), cfg.Attributes.begin(), cfg.Attributes.end());

  const auto start = std::chrono::steady_clock::now();
  requests->Add(callerCtx, 1, attrs);
  auto [ctx, span] = cfg.Tracer->Start(callerCtx, op.Name, {attrs, rt::telemetry::SpanKind::Client});

  std::string_view stage;
  std::optional<rt::Response> resp;
  const rt::Error err = [&, &ctx = ctx]() -> rt::Error {
    stage = "BuildURL";
    ServerURL url = requestURL(ctx, serverURL);
    if (rt::Error e = AppendPath(url, op.Template, call.Path)) return rt::Wrap("encode path", e);

    std::string query;
    if (op.HasQuery) {
      stage = "EncodeQueryParams";
      query = EncodeQuery(call.Query);
    }

    stage = "EncodeRequest";
    rt::Request req;
    req.method = std::string(op.Method);
    req.url = URLText(url, query);
    // Each thread keeps the last text that parsed: a request made again and
    // again (a roster refreshed every few seconds) is parsed only once.
    thread_local std::string last_parsed;
    if (req.url != last_parsed) {
      if (auto parsed = boost::urls::parse_uri_reference(req.url); !parsed)
        return rt::Wrap("create request",
                        rt::Error::New("parse " + rt::Quote(req.url) + ": " + parsed.error().message()));
      last_parsed = req.url;
    }
    if (call.Body) {
      if (rt::Error e = call.Body(req)) return rt::Wrap("encode request", e);
    }

    if (op.HasHeader) {
      stage = "EncodeHeaderParams";
      for (const auto& [name, value] : call.Header) {
        if (!rt::ValidHeaderValue(value))
          return rt::Wrap("encode header", rt::Error::New("invalid header field value for " + rt::Quote(name)));
        req.header.Set(name, std::string(value));
      }
    }

    if (op.Security) {
      stage = "Security:BearerAuth";
      if (rt::Error e = securityBearerAuth(sec.get(), ctx, op.Name, req)) {
        if (!e.Is(ErrSkipCredential())) return rt::Wrap("security \"BearerAuth\"", e);
        // The only accepted credential set is the bearer credential alone.
        return ErrCredentialNotSatisfied();
      }
    }

    stage = "SendRequest";
    auto answer = cfg.Client->Do(ctx, req);
    if (!answer.ok()) return rt::Wrap("do request", answer.error());
    resp.emplace(std::move(answer).value());

    stage = "DecodeResponse";
    if (rt::Error e = decode(*resp)) return rt::Wrap("decode response", e);
    return {};
  }();

  if (resp && resp->body) {
    // A 101 answer hands over the connection: draining it would wait until
    // the daemon closes it, and nothing here uses it. Any other rest is
    // drained only up to the limit, so that an answer that never ends (or a
    // huge error body) cannot hold the call.
    if (resp->status != 101) rt::Drain(*resp->body);
    resp->body->Close();
  }
  if (err) {
    span->RecordError(err);
    span->SetStatus(rt::telemetry::StatusCode::Error, stage);
    errors->Add(ctx, 1, attrs);
  }
  span->End();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  duration->Record(ctx, static_cast<double>(std::chrono::nanoseconds(elapsed).count()) / 1e6, attrs);
  return err;
}

}  // namespace trelm::generated
