#include "internal/foundation/netaddr/urlhost.h"

#include "internal/runtime/strings.h"

namespace trelm::foundation::netaddr {
namespace {

enum class Mode { kPath, kUserinfo, kHost, kZone, kFragment };

bool isAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int unhex(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Whether an ASCII byte may stand unescaped in a host or zone.
bool hostByteAllowed(unsigned char c) {
  if (isAlnum(c)) return true;
  switch (c) {
    case '-': case '_': case '.': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
    case ',': case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
      return true;
    default:
      return false;
  }
}

// Decodes the percent escapes of `s`; nullopt on a malformed escape or, in
// a host, on a byte that a host cannot hold. In a host only bytes from 0x80
// up may be escaped (and "%25", which starts a zone).
std::optional<std::string> unescape(std::string_view s, Mode mode) {
  const bool hostLike = mode == Mode::kHost || mode == Mode::kZone;
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      const auto h = static_cast<unsigned char>(s[i + 1]), l = static_cast<unsigned char>(s[i + 2]);
      if (!isHex(h) || !isHex(l)) return std::nullopt;
      const bool pct25 = s.substr(i, 3) == "%25";
      const auto v = static_cast<unsigned char>(unhex(h) << 4 | unhex(l));
      if (mode == Mode::kHost && unhex(h) < 8 && !pct25) return std::nullopt;
      if (mode == Mode::kZone && !pct25 && v != ' ' && !hostByteAllowed(v)) return std::nullopt;
      out.push_back(static_cast<char>(v));
      i += 3;
      continue;
    }
    if (hostLike && c < 0x80 && !hostByteAllowed(c)) return std::nullopt;
    out.push_back(static_cast<char>(c));
    ++i;
  }
  return out;
}

// ":digits", ":" or nothing.
bool validOptionalPort(std::string_view p) {
  if (p.empty()) return true;
  if (p.front() != ':') return false;
  for (char c : p.substr(1))
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<std::string> parseHost(std::string_view host) {
  if (host.starts_with('[')) {
    const size_t close = host.rfind(']');
    if (close == std::string_view::npos) return std::nullopt;
    if (!validOptionalPort(host.substr(close + 1))) return std::nullopt;
    // "%25" starts a zone, which may escape more than a host may.
    const size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      auto h1 = unescape(host.substr(0, zone), Mode::kHost);
      auto h2 = unescape(host.substr(zone, close - zone), Mode::kZone);
      auto h3 = unescape(host.substr(close), Mode::kHost);
      if (!h1 || !h2 || !h3) return std::nullopt;
      return *h1 + *h2 + *h3;
    }
  } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!validOptionalPort(host.substr(colon))) return std::nullopt;
  }
  return unescape(host, Mode::kHost);
}

bool validUserinfo(std::string_view s) {
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (isAlnum(c)) continue;
    switch (c) {
      case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'':
      case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

// The scheme before the first ":" when the text starts with one; nullopt for
// a text that starts with ":".
std::optional<std::pair<std::string_view, std::string_view>> splitScheme(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return std::nullopt;
      return std::pair{s.substr(0, i), s.substr(i + 1)};
    }
    break;
  }
  return std::pair{std::string_view(), s};
}

}  // namespace

std::optional<URLHost> ParseURLHost(std::string_view raw) {
  std::string_view rest = raw, fragment;
  if (const size_t hash = raw.find('#'); hash != std::string_view::npos) {
    rest = raw.substr(0, hash);
    fragment = raw.substr(hash + 1);
  }
  for (char c : rest)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;

  auto scheme = splitScheme(rest);
  if (!scheme) return std::nullopt;
  URLHost out;
  out.scheme = rt::ToLower(scheme->first);
  rest = scheme->second;
  rest = rest.substr(0, rest.find('?'));

  if (!rest.starts_with('/')) {
    if (!out.scheme.empty()) return out;  // opaque: no authority
    // Without a scheme, a colon in the first segment reads as a bad scheme.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) return std::nullopt;
  }
  if (rest.starts_with("//") && (!out.scheme.empty() || !rest.starts_with("///"))) {
    std::string_view authority = rest.substr(2);
    const size_t slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    authority = authority.substr(0, slash);
    const size_t at = authority.rfind('@');
    auto host = parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
    if (!host) return std::nullopt;
    if (at != std::string_view::npos) {
      const auto userinfo = authority.substr(0, at);
      if (!validUserinfo(userinfo) || !unescape(userinfo, Mode::kUserinfo)) return std::nullopt;
    }
    out.hostport = std::move(*host);
  }
  if (!unescape(rest, Mode::kPath) || !unescape(fragment, Mode::kFragment)) return std::nullopt;

  std::string_view name = out.hostport;
  if (const size_t colon = name.rfind(':');
      colon != std::string_view::npos && validOptionalPort(name.substr(colon))) {
    out.port = std::string(name.substr(colon + 1));
    name = name.substr(0, colon);
  }
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  out.hostname = std::string(name);
  return out;
}

}  // namespace trelm::foundation::netaddr
