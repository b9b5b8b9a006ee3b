/*
 * Chooses the proxy URL for a request from the environment's proxy settings. FromEnvironment reads
 * each variable upper case first, then lower case, and notes a CGI context. ProxySelector's
 * constructor checks both proxy URLs with curl's URL parser and splits NO_PROXY into address,
 * network and domain entries. For picks the proxy by scheme and asks UseProxy whether the host is
 * exempt.
 */
#include "internal/runtime/proxy.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "internal/runtime/netip.h"

namespace trelm::rt {

namespace {

std::string GetEnvAny(const char* upper, const char* lower) {
  // An empty value counts as unset, so HTTP_PROXY="" falls through to http_proxy.
  for (const char* name : {upper, lower}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return v;
  }
  return {};
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// A proxy setting as a URL curl accepts, or "" when it is unusable. A value
// without an http, https or socks5 scheme is taken as "http://" + value.
std::string ParseProxy(const std::string& value) {
  if (value.empty()) return {};
  std::string url = value;
  const size_t sep = value.find("://");
  const std::string scheme = sep == std::string::npos ? "" : Lower(value.substr(0, sep));
  if (scheme != "http" && scheme != "https" && scheme != "socks5") url = "http://" + value;
  CURLU* u = curl_url();
  // CURLU_NON_SUPPORT_SCHEME lets curl accept schemes this build cannot use, so only the syntax is
  // judged.
  const bool ok = u != nullptr && curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
  curl_url_cleanup(u);
  // The text returned is the possibly prefixed value, not curl's normalized form.
  return ok ? url : std::string();
}

// Go's net.SplitHostPort: "host:port" or "[v6]:port".
bool SplitHostPort(std::string_view s, std::string_view& host, std::string_view& port) {
  if (!s.empty() && s.front() == '[') {
    const size_t end = s.find(']');
    // ']' must be followed by ':'; the port after it may be empty, as in "[::1]:".
    if (end == std::string_view::npos || end + 1 >= s.size() || s[end + 1] != ':') return false;
    host = s.substr(1, end - 1);
    port = s.substr(end + 2);
    return true;
  }
  const size_t colon = s.rfind(':');
  // A bare IPv6 text like "::1" has several colons and is not split. On false, host and port keep
  // what the caller gave them.
  if (colon == std::string_view::npos || s.substr(0, colon).find(':') != std::string_view::npos) return false;
  host = s.substr(0, colon);
  port = s.substr(colon + 1);
  return true;
}

bool IsV4Mapped(const std::array<uint8_t, 16>& b) {
  static constexpr uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(b.data(), kPrefix, 12) == 0;
}

}  // namespace

ProxyConfig ProxyConfig::FromEnvironment() {
  ProxyConfig c;
  c.http_proxy = GetEnvAny("HTTP_PROXY", "http_proxy");
  c.https_proxy = GetEnvAny("HTTPS_PROXY", "https_proxy");
  c.no_proxy = GetEnvAny("NO_PROXY", "no_proxy");
  const char* method = std::getenv("REQUEST_METHOD");
  // Any non-empty REQUEST_METHOD marks a CGI context, which makes For refuse the HTTP proxy.
  c.cgi = method != nullptr && *method != '\0';
  return c;
}

// Stores every address in its 16-byte form, IPv4 as IPv4-mapped; `len` is 4
// for an IPv4 text and 16 for an IPv6 text, as a CIDR network needs it.
bool ProxySelector::ParseIP(std::string_view s, IP& out) {
  const std::string text(s);
  out.bytes = {};
  uint8_t v4[4];
  if (inet_pton(AF_INET, text.c_str(), v4) == 1) {
    out.bytes[10] = out.bytes[11] = 0xff;
    std::memcpy(out.bytes.data() + 12, v4, 4);
    out.len = 4;
    return true;
  }
  if (inet_pton(AF_INET6, text.c_str(), out.bytes.data()) == 1) {
    out.len = 16;
    return true;
  }
  return false;
}

ProxySelector::ProxySelector(const ProxyConfig& config)
    : http_proxy_(ParseProxy(config.http_proxy)), https_proxy_(ParseProxy(config.https_proxy)), cgi_(config.cgi) {
  const std::string_view all = config.no_proxy;
  // Clamping comma to the size and looping while start <= size reads the last entry: "a,b" gives
  // "a" and then "b".
  for (size_t start = 0; start <= all.size();) {
    const size_t comma = std::min(all.find(',', start), all.size());
    const std::string entry = Lower(Trim(all.substr(start, comma - start)));
    start = comma + 1;
    if (entry.empty()) continue;
    if (entry == "*") {
      no_proxy_all_ = true;
      // Once "*" exempts every host, the entries after it are not read.
      return;
    }
    // "10.0.0.0/8", "fd00::/8"
    if (const size_t slash = entry.find('/'); slash != std::string::npos) {
      IPMatch m;
      int bits = -1;
      const char* end = entry.data() + entry.size();
      const auto [p, ec] = std::from_chars(entry.data() + slash + 1, end, bits);
      if (ParseIP(std::string_view(entry).substr(0, slash), m.ip) && ec == std::errc() && p == end && bits >= 0 &&
          static_cast<size_t>(bits) <= m.ip.len * 8) {
        m.prefix_bits = bits;
        ip_matches_.push_back(std::move(m));
        continue;
      }
    }
    std::string_view host = entry, port;
    // An entry such as ":80" with a port but no host is dropped; when splitting fails, host keeps
    // the whole entry.
    if (SplitHostPort(entry, host, port) && host.empty()) continue;
    if (IPMatch m; ParseIP(host, m.ip)) {
      m.port = std::string(port);
      ip_matches_.push_back(std::move(m));
      continue;
    }
    if (host.empty()) continue;
    // "*.example.com" becomes ".example.com", which matches subdomains only. Without a leading
    // dot, the suffix gains one and match_host lets "example.com" match itself as well.
    if (host.substr(0, 2) == "*.") host.remove_prefix(1);
    DomainMatch d{std::string(host), false, std::string(port)};
    if (host.front() != '.') {
      d.match_host = true;
      d.suffix = "." + d.suffix;
    }
    domain_matches_.push_back(std::move(d));
  }
}

bool ProxySelector::UseProxy(std::string_view host, std::string_view port) const {
  // The unspecified addresses count: a request to them reaches this machine,
  // and discovery sends them the bearer token and the PIN as to loopback.
  if (IsLoopbackHost(host, /*unspecified=*/true)) return false;
  if (no_proxy_all_) return false;
  IP ip;
  const bool is_ip = ParseIP(host, ip);
  const bool v4 = is_ip && IsV4Mapped(ip.bytes);
  if (is_ip) {
    for (const IPMatch& m : ip_matches_) {
      if (m.prefix_bits < 0) {
        if (m.ip.bytes == ip.bytes && (m.port.empty() || m.port == port)) return false;
        continue;
      }
      // A network matches addresses of its own family only.
      if ((m.ip.len == 4) != v4) continue;
      const size_t offset = v4 ? 12 : 0;
      const int bits = m.prefix_bits;
      const int whole = bits / 8;
      // For /20, whole is 2 and the mask is 0xF0, so the third byte is compared by its top four
      // bits.
      if (std::memcmp(m.ip.bytes.data() + offset, ip.bytes.data() + offset, whole) != 0) continue;
      if (bits % 8 != 0) {
        const auto mask = static_cast<uint8_t>(0xff << (8 - bits % 8));
        if ((m.ip.bytes[offset + whole] & mask) != (ip.bytes[offset + whole] & mask)) continue;
      }
      return false;
    }
  }
  for (const DomainMatch& d : domain_matches_) {
    // ".example.com" matches "a.example.com" but not "example.com". Entries were lowercased, but
    // host is compared as given.
    const bool suffix = host.size() >= d.suffix.size() && host.substr(host.size() - d.suffix.size()) == d.suffix;
    const bool bare = d.match_host && host == std::string_view(d.suffix).substr(1);
    if ((suffix || bare) && (d.port.empty() || d.port == port)) return false;
  }
  return true;
}

Result<std::string> ProxySelector::For(std::string_view scheme, std::string_view host, std::string_view port) const {
  const std::string* proxy = nullptr;
  // Only http and https have proxies; any other scheme gets "", a direct connection.
  if (scheme == "https") {
    proxy = &https_proxy_;
  } else if (scheme == "http") {
    proxy = &http_proxy_;
    // The CGI refusal comes before the NO_PROXY check, so even an exempt host fails. HTTPS is not
    // affected.
    if (!proxy->empty() && cgi_)
      return Error::New("refusing to use HTTP_PROXY value in CGI environment; see golang.org/x/net/http/httpproxy");
  }
  // An empty string means connect directly.
  if (proxy == nullptr || proxy->empty() || !UseProxy(host, port)) return std::string();
  return *proxy;
}

}  // namespace trelm::rt
