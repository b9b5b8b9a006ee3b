// Proxy choice for outgoing requests, taken from the environment the way Go's
// net/http takes it: HTTP_PROXY for http, HTTPS_PROXY for https, NO_PROXY for
// exceptions, and never a proxy for a loopback host (the unspecified
// addresses 0.0.0.0 and :: included, unlike Go: discovery counts them as
// loopback and sends them credentials in clear text).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/runtime/result.h"

namespace trelm::rt {

struct ProxyConfig {
  std::string http_proxy;   // HTTP_PROXY, else http_proxy
  std::string https_proxy;  // HTTPS_PROXY, else https_proxy
  std::string no_proxy;     // NO_PROXY, else no_proxy
  // REQUEST_METHOD is set: the program may run as a CGI script, where
  // HTTP_PROXY can come from a client's "Proxy:" request header.
  bool cgi = false;

  static ProxyConfig FromEnvironment();
};

class ProxySelector {
 public:
  explicit ProxySelector(const ProxyConfig& config);

  // The proxy URL for a request to `scheme`://`host`:`port` (host lower-case,
  // IPv6 without brackets, port never empty), or "" to go direct.
  Result<std::string> For(std::string_view scheme, std::string_view host, std::string_view port) const;

 private:
  // An address in 4-byte (IPv4, IPv4-mapped IPv6 included) or 16-byte form.
  struct IP {
    std::array<uint8_t, 16> bytes{};
    size_t len = 0;
  };
  struct IPMatch {
    IP ip;
    int prefix_bits = -1;  // -1: the exact address
    std::string port;      // "" for any port
  };
  struct DomainMatch {
    std::string suffix;  // with its leading "."
    bool match_host;     // the entry without "." or "*." also matches the bare name
    std::string port;
  };

  static bool ParseIP(std::string_view s, IP& out);
  bool UseProxy(std::string_view host, std::string_view port) const;

  std::string http_proxy_;
  std::string https_proxy_;
  bool cgi_ = false;
  bool no_proxy_all_ = false;
  std::vector<IPMatch> ip_matches_;
  std::vector<DomainMatch> domain_matches_;
};

}  // namespace trelm::rt
