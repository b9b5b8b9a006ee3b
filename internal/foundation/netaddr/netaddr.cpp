#include "internal/foundation/netaddr/netaddr.h"

#include <optional>

#include "internal/foundation/netaddr/urlhost.h"
#include "internal/runtime/netip.h"
#include "internal/runtime/strings.h"

namespace trelm::foundation::netaddr {
namespace {

std::string normalizeHost(std::string_view target) {
  std::string_view s = rt::TrimSpace(target);
  if (s.empty()) return {};
  std::string text(s);
  if (text.find("://") != std::string::npos) {
    auto parts = ParseURLHost(text);
    if (!parts || parts->hostport.empty()) return {};
    text = parts->hostport;
  }
  if (auto hp = rt::SplitHostPort(text)) text = hp->host;
  std::string_view h = text;
  while (!h.empty() && (h.front() == '[' || h.front() == ']')) h.remove_prefix(1);
  while (!h.empty() && (h.back() == '[' || h.back() == ']')) h.remove_suffix(1);
  return rt::ToLower(h);
}

// The loopback test shared with the proxy choice, so that a host counted as
// loopback here (and so sent a token over plain http) is never proxied.
bool classifyLoopback(std::string_view target, bool unspecifiedCounts) {
  return rt::IsLoopbackHost(normalizeHost(target), unspecifiedCounts);
}

}  // namespace

bool IsLoopbackTarget(std::string_view target) { return classifyLoopback(target, true); }

bool IsLoopbackDialAddr(std::string_view target) { return classifyLoopback(target, false); }

bool IsPrivateTarget(std::string_view target) {
  if (IsLoopbackTarget(target)) return true;
  const std::string host = normalizeHost(target);
  if (host.empty()) return false;
  auto ip = rt::ParseIP(host);
  if (!ip) return host.ends_with(".local");
  return ip->IsPrivate() || ip->IsLinkLocalUnicast();
}

std::string HostOf(std::string_view target) { return normalizeHost(target); }

std::string PortOf(std::string_view target) {
  std::string_view s = rt::TrimSpace(target);
  if (s.empty()) return {};
  if (s.find("://") != std::string_view::npos) {
    auto parts = ParseURLHost(s);
    if (!parts || parts->hostport.empty()) return {};
    return parts->port;
  }
  auto hp = rt::SplitHostPort(s);
  return hp ? hp->port : std::string();
}

std::string LoopbackHTTP(int port) { return "http://" + LoopbackAddr(port); }

std::string LoopbackAddr(int port) { return HostPort(kLoopbackHost, port); }

std::string WildcardBind(int port) { return HostPort(kWildcardHost, port); }

std::string HostPort(std::string_view host, int port) {
  std::string out;
  if (host.find(':') != std::string_view::npos) {
    out.append("[").append(host).append("]");
  } else {
    out.append(host);
  }
  return out.append(":").append(std::to_string(port));
}

std::string HTTPURL(std::string_view host, int port, bool tls) {
  return (tls ? "https://" : "http://") + HostPort(host, port);
}

std::string RelayHTTPURL() { return LoopbackHTTP(kRelayRESTPort); }

std::string RelayGRPCAddr() { return LoopbackAddr(kRelayGRPCPort); }

}  // namespace trelm::foundation::netaddr
