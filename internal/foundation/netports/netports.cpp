#include "internal/foundation/netports/netports.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>

#include "internal/platform/platform.h"
#include "internal/runtime/netip.h"

namespace trelm::foundation::netports {
namespace {

// Opens and closes one listener with the options a listener normally gets
// (SO_REUSEADDR, so a port whose last connection lingers in TIME_WAIT still
// counts as free). Gives 0 on success, else the errno of the failed step.
int tryListen(const sockaddr* sa, socklen_t len, bool dualStack) {
  const int fd = platform::CloseOnExecSocket(sa->sa_family, SOCK_STREAM, 0);
  if (fd < 0) return errno;
  const int on = 1, off = 0;
  int err = 0;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      (dualStack && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) ||
      ::bind(fd, sa, len) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    err = errno;
  }
  ::close(fd);
  return err;
}

// A wildcard address is listened on as the dual-stack IPv6 wildcard, which
// also holds the IPv4 wildcard, so that a listener of either family on the
// port makes it taken. Only a system without usable IPv6 falls back to the
// IPv4 wildcard; a port in use is never retried.
bool listenWildcard(uint16_t port) {
  sockaddr_in6 six{};
  six.sin6_family = AF_INET6;
  six.sin6_port = htons(port);
  six.sin6_addr = in6addr_any;
  const int err = tryListen(reinterpret_cast<const sockaddr*>(&six), sizeof six, true);
  if (err == 0) return true;
  if (err != EAFNOSUPPORT && err != EADDRNOTAVAIL && err != EPROTONOSUPPORT) return false;
  sockaddr_in four{};
  four.sin_family = AF_INET;
  four.sin_port = htons(port);
  four.sin_addr.s_addr = htonl(INADDR_ANY);
  return tryListen(reinterpret_cast<const sockaddr*>(&four), sizeof four, false) == 0;
}

std::optional<uint16_t> parsePort(const std::string& text) {
  if (text.empty()) return 0;  // an empty port asks for any free port
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

bool PortFree(std::string_view addr) {
  auto hp = rt::SplitHostPort(addr);
  if (!hp || hp->host.find('\0') != std::string::npos) return false;
  auto port = parsePort(hp->port);
  if (!port) return false;
  if (hp->host.empty()) return listenWildcard(*port);
  if (auto ip = rt::ParseIP(hp->host); ip && ip->IsUnspecified()) return listenWildcard(*port);

  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* res = nullptr;
  if (::getaddrinfo(hp->host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) return false;
  // Listening prefers an IPv4 address of a name that has both.
  const addrinfo* pick = res;
  for (const addrinfo* a = res; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      pick = a;
      break;
    }
  }
  bool ok = false;
  if (pick->ai_family == AF_INET) {
    sockaddr_in sa;
    std::memcpy(&sa, pick->ai_addr, sizeof sa);
    sa.sin_port = htons(*port);
    ok = tryListen(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, false) == 0;
  } else if (pick->ai_family == AF_INET6) {
    sockaddr_in6 sa;
    std::memcpy(&sa, pick->ai_addr, sizeof sa);
    sa.sin6_port = htons(*port);
    ok = tryListen(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, false) == 0;
  }
  ::freeaddrinfo(res);
  return ok;
}

}  // namespace trelm::foundation::netports
