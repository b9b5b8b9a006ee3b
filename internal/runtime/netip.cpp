/*
 * Splits "host:port" texts, parses IP address texts into a 16-byte form and sorts addresses into
 * the usual ranges. ParseIP tries IPv4 first and stores it in IPv4-mapped form (::ffff:a.b.c.d).
 * To4 recognizes that prefix, and each range test uses it to choose between IPv4 and IPv6 rules.
 */
#include "internal/runtime/netip.h"

#include <arpa/inet.h>

#include <cstring>

namespace trelm::rt {

std::optional<HostPortParts> SplitHostPort(std::string_view hp) {
  // The last colon separates the port, so "[::1]:80" splits before "80"; text without any colon
  // has no port.
  const size_t i = hp.rfind(':');
  if (i == std::string_view::npos) return std::nullopt;  // missing port
  size_t j = 0, k = 0;
  std::string_view host;
  if (hp.front() == '[') {
    const size_t end = hp.find(']');
    if (end == std::string_view::npos) return std::nullopt;  // missing ']'
    // The port's colon must come right after ']': in "[::1]:80", end is 4 and i is 5, while in
    // "[::1]" the last colon lies inside the brackets.
    if (end + 1 != i) return std::nullopt;  // no port, or junk after ']'
    host = hp.substr(1, end - 1);
    j = 1;
    k = end + 1;
  } else {
    host = hp.substr(0, i);
    // "::1:80" fails here rather than being split at a guessed colon.
    if (host.find(':') != std::string_view::npos) return std::nullopt;  // too many colons
  }
  // j and k skip the one bracket pair already accepted, so any other '[' or ']' fails, e.g.
  // "a]:80".
  if (hp.substr(j).find('[') != std::string_view::npos) return std::nullopt;
  if (hp.substr(k).find(']') != std::string_view::npos) return std::nullopt;
  // The port may be empty: "h:" gives host "h" and port "".
  return HostPortParts{std::string(host), std::string(hp.substr(i + 1))};
}

std::optional<IP> ParseIP(std::string_view s) {
  // inet_pton needs a terminated string; a NUL inside is never an address.
  if (s.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string text(s);
  IP ip;
  uint8_t v4[4];
  if (inet_pton(AF_INET, text.c_str(), v4) == 1) {
    // Bytes 0 to 9 stay zero from the fresh IP, giving the mapped form ::ffff:a.b.c.d.
    ip.bytes[10] = ip.bytes[11] = 0xFF;
    std::memcpy(ip.bytes.data() + 12, v4, 4);
    return ip;
  }
  if (inet_pton(AF_INET6, text.c_str(), ip.bytes.data()) == 1) return ip;
  return std::nullopt;
}

std::optional<std::array<uint8_t, 4>> IP::To4() const {
  for (int i = 0; i < 10; ++i)
    if (bytes[i] != 0) return std::nullopt;
  if (bytes[10] != 0xFF || bytes[11] != 0xFF) return std::nullopt;
  return std::array<uint8_t, 4>{bytes[12], bytes[13], bytes[14], bytes[15]};
}

bool IP::IsLoopback() const {
  if (auto v4 = To4()) return (*v4)[0] == 127;
  static constexpr std::array<uint8_t, 16> kLoopback6{0, 0, 0, 0, 0, 0, 0, 0,
                                                      0, 0, 0, 0, 0, 0, 0, 1};
  return bytes == kLoopback6;
}

bool IP::IsUnspecified() const {
  if (auto v4 = To4()) return *v4 == std::array<uint8_t, 4>{0, 0, 0, 0};
  return bytes == std::array<uint8_t, 16>{};
}

bool IsLoopbackHost(std::string_view host, bool unspecified) {
  if (host == "localhost") return true;
  auto ip = ParseIP(host);
  if (!ip) return false;
  return ip->IsLoopback() || (unspecified && ip->IsUnspecified());
}

bool IP::IsPrivate() const {
  if (auto v4 = To4()) {
    const auto& a = *v4;
    // For 172.16/12, masking the second byte keeps 16 to 31: 31 gives 0x10 and matches, while 32
    // gives 0x20 and does not.
    return a[0] == 10 || (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168);
  }
  // fc00::/7 is a first byte of 0xFC or 0xFD.
  return (bytes[0] & 0xFE) == 0xFC;
}

bool IP::IsLinkLocalUnicast() const {
  if (auto v4 = To4()) return (*v4)[0] == 169 && (*v4)[1] == 254;
  // fe80::/10 takes second bytes 0x80 to 0xBF.
  return bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80;
}

}  // namespace trelm::rt
