// The scheme and host parts of a URL text, read the way the daemon and the
// client libraries read URLs (Go's net/url rules: lenient about the path,
// strict about the authority), for the helpers that classify or name a
// server by its URL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trelm::foundation::netaddr {

struct URLHost {
  std::string scheme;    // lower case; "" for a reference without one
  std::string hostport;  // the authority's host and port, unescaped, brackets kept; "" when none
  std::string hostname;  // hostport without its port and without the brackets of an IP literal
  std::string port;      // the digits after the host's last ":", or ""
};

// nullopt when `raw` is not a URL: control characters, a bad scheme, a
// malformed authority (bad port, characters a host cannot hold, bad
// userinfo) or a bad percent escape. Text without an authority parses with
// an empty host.
std::optional<URLHost> ParseURLHost(std::string_view raw);

}  // namespace trelm::foundation::netaddr
