/*
 * Reads and classifies per-server entries. validateSlug runs before LoadServerEntry builds a file
 * path from a slug, so only a checked name reaches the servers directory. LoadServerEntry then
 * reads the file, parses the YAML and decodes it into a ServerEntry, and a missing file comes back
 * as the ErrServerEntryNotFound sentinel. DeriveServerKind picks a kind from the URL's host, and
 * EffectiveKind uses it only when the stored kind is not valid. repairPublicPlaintextEntry gives
 * back an HTTPS copy of an entry and leaves the stored file as it is.
 */
#include "internal/lifecycle/config/server_entry.h"

#include <cerrno>

#include "internal/foundation/netaddr/netaddr.h"
#include "internal/foundation/netaddr/urlhost.h"
#include "internal/foundation/paths/paths.h"
#include "internal/lifecycle/config/config.h"
#include "internal/lifecycle/config/decode.h"
#include "internal/lifecycle/config/server_url.h"
#include "internal/lifecycle/config/settings.h"
#include "internal/runtime/files.h"
#include "internal/runtime/gofmt.h"
#include "internal/runtime/netip.h"
#include "internal/runtime/oserror.h"
#include "internal/runtime/strings.h"

namespace trelm::config {

namespace netaddr = foundation::netaddr;

// The comparison is exact, so a stored "LAN" or "Managed" is not valid and EffectiveKind derives
// the kind from the URL instead.
bool ServerKind::Valid() const {
  return *this == kServerKindLAN || *this == kServerKindManaged || *this == kServerKindOwnDomain;
}

ServerKind ServerEntry::EffectiveKind() const { return Kind.Valid() ? Kind : DeriveServerKind(URL); }

const rt::Error& ErrServerEntryNotFound() {
  static const rt::Error err = rt::Error::New("server entry not found");
  return err;
}

rt::Error validateSlug(std::string_view slug) {
  if (slug.empty()) return rt::Error::New("server slug: empty");
  if (slug.find_first_of("/\\") != std::string_view::npos) {
    return rt::Error::New("server slug " + rt::Quote(slug) + ": path separator");
  }
  // Together with the separator check, this rejects "." and "..", so a slug can never point
  // outside the servers directory.
  if (slug[0] == '.') return rt::Error::New("server slug " + rt::Quote(slug) + ": reserved or hidden");
  // The slug is walked rune by rune, so a non-ASCII character is reported as one character: "café"
  // fails with illegal char 'é' instead of a stray byte.
  for (size_t i = 0; i < slug.size();) {
    const auto r = rt::DecodeRune(slug.substr(i));
    const char32_t c = r.rune;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                    c == '_';
    if (!ok) {
      return rt::Error::New("server slug " + rt::Quote(slug) + ": illegal char " +
                            rt::QuoteRune(c));
    }
    i += r.size;
  }
  return {};
}

rt::Result<ServerEntry> LoadServerEntry(std::string_view slug) {
  if (rt::Error e = validateSlug(slug)) return e;
  // The slug is valid, so the file lies directly in the servers directory.
  auto data = rt::ReadFile(foundation::paths::ServerFile(std::string(slug)), rt::kMaxConfigFileSize);
  if (!data.ok()) {
    // Only ENOENT maps to the sentinel. Other failures, such as a permission error, are wrapped
    // with the slug, so callers can tell an absent entry from an unreadable one.
    if (rt::ErrnoOf(data.error()) == ENOENT) return ErrServerEntryNotFound();
    return rt::Wrap("read server entry " + rt::Quote(slug), data.error());
  }
  const auto fail = [&](rt::Error cause) {
    return rt::Wrap("parse server entry " + rt::Quote(slug), std::move(cause));
  };
  auto doc = ParseYAML(*data);
  if (!doc.ok()) return fail(doc.error());
  ServerEntry entry;
  // An empty file, or a YAML null, gives a default entry with an empty URL and no error.
  if (!doc->IsNull()) {
    if (rt::Error e = decode::Into(*doc, "", entry)) return fail(e);
  }
  return entry;
}

std::optional<ServerEntry> repairPublicPlaintextEntry(const ServerEntry& entry) {
  if (entry.URL.empty() || entry.TLS) return std::nullopt;
  const std::string_view u = rt::TrimSpace(entry.URL);
  if (u.size() < 7 || rt::ToLower(u.substr(0, 7)) != "http://") return std::nullopt;
  const std::string host = netaddr::HostOf(u);
  // Private targets keep plain HTTP; only public hosts are upgraded.
  if (host.empty() || netaddr::IsPrivateTarget(host)) return std::nullopt;
  const std::string port = netaddr::PortOf(u);
  // Only the two relay ports trigger the repair. A public http URL with no port, or with any other
  // port, is returned as nothing.
  if (port != kRelayRESTPortText && port != kRelayGRPCPortText) return std::nullopt;
  ServerEntry repaired = entry;
  // The port is dropped so HTTPS uses its default 443. GRPCURL is cleared so that
  // grpcAddrFromEntry derives host:443 from the new https URL.
  repaired.URL = "https://" + BracketedHost(host);
  repaired.GRPCURL.clear();
  repaired.TLS = true;
  return repaired;
}

std::string hostFromServerURL(std::string_view url) {
  std::string u(rt::TrimSpace(url));
  if (u.empty()) return "";
  // A bare "host:port" gets a scheme only so the parser can find the host; the scheme itself is
  // thrown away.
  if (u.find("://") == std::string::npos) u = "http://" + u;
  auto parsed = netaddr::ParseURLHost(u);
  if (!parsed) return "";
  // The host is lowercased so that the managed-domain suffix test ignores case.
  return rt::ToLower(parsed->hostname);
}

bool isIPLiteral(std::string_view host) { return rt::ParseIP(host).has_value(); }

ServerKind DeriveServerKind(std::string_view url) {
  const std::string host = hostFromServerURL(url);
  if (host.empty()) return {};
  // Loopback is tested first, so "localhost" is LAN before any suffix or IP test runs.
  if (netaddr::IsLoopbackTarget(host)) return kServerKindLAN;
  const std::string suffix = "." + std::string(settings::kManagedHostingDomain);
  // The host must end with "." plus the domain and be longer than that suffix. A host one label
  // below the domain is managed; the domain itself, or a look-alike such as "xmanaged…", falls
  // through to own_domain.
  if (host.size() > suffix.size() && host.ends_with(suffix)) return kServerKindManaged;
  // Any IP literal that is not loopback counts as LAN, public or private. A URL with no host gets
  // the empty kind, which is not Valid.
  if (isIPLiteral(host)) return kServerKindLAN;
  return kServerKindOwnDomain;
}

}  // namespace trelm::config
