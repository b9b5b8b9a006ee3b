#include "internal/sdkcore/discovery.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "internal/foundation/netaddr/netaddr.h"
#include "internal/lifecycle/config/load.h"
#include "internal/lifecycle/config/relay_redirect.h"
#include "internal/runtime/curl_client.h"
#include "internal/runtime/json.h"
#include "internal/runtime/strings.h"
#include "internal/sdkcore/errors.h"

namespace trelm::sdkcore {
namespace {

namespace netaddr = foundation::netaddr;

constexpr std::string_view kLoopbackPath = "/api/auth/loopback";
constexpr std::string_view kLoopbackBody = R"({"label":"trelm-core"})";
constexpr size_t kTokenAnswerLimit = 64 * 1024;

constexpr std::string_view kMsgNotAbsolute = "relay URL must be an absolute http or https URL";

// Closes an answer's body on every path out of the token request.
struct BodyCloser {
  rt::Body& body;
  ~BodyCloser() { body.Close(); }
};

bool equalsLower(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// A token must not travel in clear text to a host outside this machine and
// its private network, where anyone on the path could read and reuse it.
rt::Error requireTLSForRemoteToken(const std::string& baseURL, const std::string& token) {
  if (token.empty() || !baseURL.starts_with("http://")) return {};
  if (netaddr::IsLoopbackTarget(baseURL) || netaddr::IsPrivateTarget(baseURL)) return {};
  return newError(CodeInvalidArgument, "https is required to send TRELM_TOKEN to a remote TRELM_BASE_URL");
}

// The URL and token that discovery settles on, after the transport check.
rt::Result<Discovered> settle(std::string baseURL, std::string token) {
  if (rt::Error err = requireTLSForRemoteToken(baseURL, token)) return err;
  return Discovered{std::move(baseURL), std::move(token)};
}

rt::Result<Discovered> minted(const rt::Context& ctx, const TokenMinter& mint, std::string baseURL) {
  auto token = mint(ctx, baseURL);
  if (!token.ok()) return token.error();
  return Discovered{std::move(baseURL), std::move(*token)};
}

// The configuration reader of Discover: the daemon's HTTP URL from the
// per-user configuration, sent to this machine's relay when the configured
// server is that relay. The token is left to discovery. The configuration's
// own problem travels only as the cause.
rt::Result<Discovered> readConfiguredURL(const rt::Context&) {
  auto cfg = config::LoadConfig();
  if (!cfg.ok()) return newError(CodeInvalidArgument, "trelm configuration is invalid", cfg.error());
  auto url = normalizeBaseURL(config::RedirectHTTPToLocalRelay(cfg->GetHTTPServerURL()));
  if (!url.ok()) return url.error();
  return Discovered{std::move(*url), ""};
}

// Reads "access_token" from one JSON value; other keys are skipped.
rt::Result<std::string> decodeAccessToken(std::string_view data) {
  rt::json::Reader r(data);
  std::string token;
  if (r.Next() == rt::json::Type::Null) {
    if (rt::Error err = r.Null()) return err;
    return token;
  }
  rt::Error err = r.Obj([&](rt::json::Reader& rd, std::string_view key) -> rt::Error {
    if (key != "access_token") return rd.Skip();
    if (rd.Next() == rt::json::Type::Null) return rd.Null();
    return rd.StrInto(token);
  });
  if (err) return err;
  return token;
}

}  // namespace

bool isLoopbackURL(std::string_view baseURL) { return netaddr::IsLoopbackTarget(baseURL); }

rt::Result<std::string> normalizeBaseURL(std::string_view raw) {
  auto parsed = boost::urls::parse_uri_reference(rt::TrimSpace(raw));
  if (!parsed) return newError(CodeInvalidArgument, std::string(kMsgNotAbsolute), rt::Error::New(parsed.error().message()));
  boost::urls::url u(*parsed);
  const bool web = equalsLower(u.scheme(), "http") || equalsLower(u.scheme(), "https");
  if (!web || u.encoded_host().empty()) return newError(CodeInvalidArgument, std::string(kMsgNotAbsolute));
  if (u.has_userinfo() || !u.encoded_query().empty() || !u.encoded_fragment().empty())
    return newError(CodeInvalidArgument, "relay URL must not contain credentials, query, or fragment");

  u.set_scheme(equalsLower(u.scheme(), "http") ? "http" : "https");
  // A bare "?" or "#" would otherwise swallow the paths appended later.
  u.remove_query();
  u.remove_fragment();
  std::string_view path = u.encoded_path();
  while (path.ends_with('/')) path.remove_suffix(1);
  u.set_encoded_path(std::string(path));
  return std::string(u.buffer());
}

rt::Result<std::string> mintLoopbackToken(const rt::Context& ctx, rt::Doer& client, const std::string& baseURL) {
  rt::Request req;
  req.method = "POST";
  req.url = baseURL + std::string(kLoopbackPath);
  req.header.Set("Content-Type", "application/json");
  req.body = std::string(kLoopbackBody);
  req.has_body = true;

  auto resp = client.Do(ctx, req);
  if (!resp.ok()) return newError(CodeTransport, "loopback authentication failed", resp.error());
  BodyCloser closer{*resp->body};
  if (resp->status != 200) return httpError(resp->status);

  // Only the first JSON value of the first 64 KiB counts; a value cut off by
  // the limit fails like any other broken JSON.
  auto data = rt::ReadAll(*resp->body, kTokenAnswerLimit);
  if (!data.ok()) return newError(CodeProtocol, "loopback authentication returned invalid JSON", data.error());
  auto token = decodeAccessToken(data->data);
  if (!token.ok()) return newError(CodeProtocol, "loopback authentication returned invalid JSON", token.error());
  if (token->empty()) return newError(CodeProtocol, "loopback authentication returned no access token");
  return std::move(*token);
}

rt::Result<Discovered> discover(const rt::Context& ctx, std::string_view baseURL, std::string_view token,
                                const ConfigReader& readConfig, const TokenMinter& mint) {
  const std::string trimmedToken(rt::TrimSpace(token));
  if (!rt::TrimSpace(baseURL).empty()) {
    auto url = normalizeBaseURL(baseURL);
    if (!url.ok()) return url.error();
    if (!trimmedToken.empty()) return settle(std::move(*url), trimmedToken);
    if (isLoopbackURL(*url)) return minted(ctx, mint, std::move(*url));
    return newError(CodeUnauthenticated, "TRELM_TOKEN is required for a remote TRELM_BASE_URL");
  }

  auto configured = readConfig(ctx);
  if (!configured.ok()) return configured.error();
  auto url = normalizeBaseURL(configured->BaseURL);
  if (!url.ok()) return url.error();
  // A configured loopback daemon always gets a token of the bridge's own.
  if (isLoopbackURL(*url)) return minted(ctx, mint, std::move(*url));
  return settle(std::move(*url), trimmedToken);
}

rt::Result<Discovered> Discover(const rt::Context& ctx, std::shared_ptr<rt::Doer> client,
                                std::string_view baseURL, std::string_view token) {
  if (!client) client = rt::DefaultClient();
  return discover(ctx, baseURL, token, readConfiguredURL, [&client](const rt::Context& c, const std::string& url) {
    return mintLoopbackToken(c, *client, url);
  });
}

}  // namespace trelm::sdkcore
