// Daemon discovery: which daemon HTTP API the bridge talks to and with which
// bearer token, decided once at start-up from TRELM_BASE_URL, TRELM_TOKEN,
// the configuration and, on a loopback address, a token the daemon mints.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/runtime/context.h"
#include "internal/runtime/http.h"
#include "internal/runtime/result.h"

namespace trelm::sdkcore {

// The outcome of discovery: a normalised base URL and a token (maybe empty).
struct Discovered {
  std::string BaseURL;
  std::string Token;
};

// Reads the daemon's address from the configuration: a URL and a token.
using ConfigReader = std::function<rt::Result<Discovered>(const rt::Context&)>;
// Obtains a token from the daemon at a normalised base URL.
using TokenMinter = std::function<rt::Result<std::string>(const rt::Context&, const std::string& baseURL)>;

// Discovery with the configuration reader and the loopback token request on
// `client` (none: the platform's default client). `baseURL` and `token` are
// the environment's texts, untrimmed.
rt::Result<Discovered> Discover(const rt::Context& ctx, std::shared_ptr<rt::Doer> client,
                                std::string_view baseURL, std::string_view token);

// The decision itself, with both sources injected.
rt::Result<Discovered> discover(const rt::Context& ctx, std::string_view baseURL, std::string_view token,
                                const ConfigReader& readConfig, const TokenMinter& mint);

// The URL trimmed, checked (absolute http or https with a host; no user
// information, query or fragment) and written out again with a lower-case
// scheme and without trailing slashes on its path.
rt::Result<std::string> normalizeBaseURL(std::string_view raw);

// POSTs {"label":"trelm-core"} to baseURL + "/api/auth/loopback" without any
// credential and returns the "access_token" of the answer, untrimmed.
rt::Result<std::string> mintLoopbackToken(const rt::Context& ctx, rt::Doer& client, const std::string& baseURL);

// Whether a normalised base URL names this machine (0.0.0.0, :: and
// localhost included).
bool isLoopbackURL(std::string_view baseURL);

}  // namespace trelm::sdkcore
