// Host, port and IP address texts with Go's net package semantics.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trelm::rt {

// Go's net.SplitHostPort: "host:port", "[host]:port" or "[host%zone]:port"
// split into host (brackets removed) and port (any text, possibly empty).
// Fails (nullopt) without a port, with colons in an unbracketed host, or
// with stray brackets.
struct HostPortParts {
  std::string host;
  std::string port;
};
std::optional<HostPortParts> SplitHostPort(std::string_view hostport);

// An IP address as Go's net.ParseIP reads it: IPv4 in dotted decimal (no
// leading zeros) or IPv6 (also with an embedded IPv4 part); no zone.
// IPv4 addresses are held in their IPv4-mapped IPv6 form, as Go does.
struct IP {
  std::array<uint8_t, 16> bytes{};

  // The IPv4 address when this is one (IPv4 or IPv4-mapped IPv6).
  std::optional<std::array<uint8_t, 4>> To4() const;
  bool IsLoopback() const;      // 127.0.0.0/8, ::1
  bool IsUnspecified() const;   // 0.0.0.0, ::
  bool IsPrivate() const;       // 10/8, 172.16/12, 192.168/16, fc00::/7
  bool IsLinkLocalUnicast() const;  // 169.254/16, fe80::/10
};
std::optional<IP> ParseIP(std::string_view s);

// The one loopback test of a host (lower case, without brackets and port):
// "localhost", 127.0.0.0/8 and ::1, and, when `unspecified` is true, the
// unspecified addresses 0.0.0.0 and :: (in any textual form), which a
// client reaches on this machine. Names are never looked up.
bool IsLoopbackHost(std::string_view host, bool unspecified);

}  // namespace trelm::rt
