// Targets (a URL with "://", a host:port pair or a bare host) classified as
// loopback or private, their host and port, and the fixed addresses of the
// local relay. Pure functions: an input that cannot be understood gives
// false or the empty text.
#pragma once

#include <string>
#include <string_view>

namespace trelm::foundation::netaddr {

inline constexpr std::string_view kLoopbackHost = "127.0.0.1";
inline constexpr std::string_view kWildcardHost = "0.0.0.0";
inline constexpr int kRelayRESTPort = 63141;
inline constexpr int kRelayGRPCPort = 63142;

// Loopback host, the unspecified addresses 0.0.0.0 and :: included.
bool IsLoopbackTarget(std::string_view target);
// Loopback host, the unspecified addresses not included.
bool IsLoopbackDialAddr(std::string_view target);
// Loopback (unspecified included), private or link-local addresses, and
// names ending in ".local".
bool IsPrivateTarget(std::string_view target);

// The target's host: lower case, without brackets and port; "" when none.
std::string HostOf(std::string_view target);
// The target's port text, or "". No default port comes from a scheme.
std::string PortOf(std::string_view target);

std::string LoopbackHTTP(int port);  // http://127.0.0.1:<port>
std::string LoopbackAddr(int port);  // 127.0.0.1:<port>
std::string WildcardBind(int port);  // 0.0.0.0:<port>
// host:port, the host in brackets when it holds a ":" (taken as given, so a
// bracketed IPv6 host gets a second pair).
std::string HostPort(std::string_view host, int port);
std::string HTTPURL(std::string_view host, int port, bool tls);
std::string RelayHTTPURL();  // http://127.0.0.1:63141
std::string RelayGRPCAddr();  // 127.0.0.1:63142

}  // namespace trelm::foundation::netaddr
