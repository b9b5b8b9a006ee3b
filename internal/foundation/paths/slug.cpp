#include <string>

#include "internal/foundation/netaddr/urlhost.h"
#include "internal/foundation/paths/paths.h"
#include "internal/runtime/gofmt.h"
#include "internal/runtime/netip.h"
#include "internal/runtime/strings.h"

namespace trelm::foundation::paths {
namespace {

struct SlugParts {
  std::string host, port, scheme;
};

// Host, port and scheme of a server URL, or of a host[:port] text without a
// scheme (cut at its first "/", "?" or "#").
SlugParts splitURLForSlug(std::string_view s) {
  if (s.find("://") != std::string_view::npos) {
    auto u = netaddr::ParseURLHost(s);
    if (!u || u->hostport.empty()) return {};
    return {u->hostname, u->port, u->scheme};
  }
  s = s.substr(0, s.find_first_of("/?#"));
  if (auto hp = rt::SplitHostPort(s)) return {hp->host, hp->port, ""};
  return {std::string(s), "", ""};
}

bool slugByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

}  // namespace

std::string SanitizeServerSlug(std::string_view serverURL) {
  const std::string_view trimmed = rt::TrimSpace(serverURL);
  if (trimmed.empty()) return "unknown";
  SlugParts parts = splitURLForSlug(trimmed);
  if (parts.host.empty()) return "unknown";

  std::string host = rt::ToLower(parts.host);
  if (rt::ParseIP(host)) {
    for (char& c : host)
      if (c == '.' || c == ':') c = '-';
  }
  if ((parts.scheme == "https" && parts.port == "443") ||
      (parts.scheme == "http" && parts.port == "80")) {
    parts.port.clear();
  }
  const std::string raw = parts.port.empty() ? host : host + "_" + parts.port;

  // One "_" per character that is not allowed; an invalid byte is one character.
  std::string slug;
  for (std::string_view rest = raw; !rest.empty();) {
    const auto d = rt::DecodeRune(rest);
    slug.push_back(d.size == 1 && slugByte(rest.front()) ? rest.front() : '_');
    rest.remove_prefix(d.size);
  }
  return slug.empty() ? "unknown" : slug;
}

}  // namespace trelm::foundation::paths
