/*
 * Turns typed server addresses into canonical form. ParseServerURL guesses a missing scheme from
 * whether the address is private, rejects schemes other than http and https and URLs with no host,
 * then chooses an effective port. It builds the base URL without the scheme's default port and
 * derives a gRPC address, adding a note for each assumption. grpcAddrFromURL and grpcAddrFromEntry
 * apply similar port rules to URLs that are already stored, for callers that need the gRPC address
 * of an entry.
 */
#include "internal/lifecycle/config/server_url.h"

#include "internal/foundation/netaddr/netaddr.h"
#include "internal/foundation/netaddr/urlhost.h"
#include "internal/lifecycle/config/config.h"
#include "internal/runtime/gofmt.h"
#include "internal/runtime/strings.h"

namespace trelm::config {
namespace {

namespace netaddr = foundation::netaddr;

// These are held as std::string so they can be concatenated with + in notes and compared with
// parsed port strings.
const std::string kREST(kRelayRESTPortText);
const std::string kGRPC(kRelayGRPCPortText);

// host:port with an IPv6 literal host in brackets; the port as text.
std::string JoinHostPort(std::string_view host, std::string_view port) {
  return BracketedHost(host) + ":" + std::string(port);
}

}  // namespace

std::string BracketedHost(std::string_view host) {
  const std::string h(host);
  // Any colon means an IPv6 literal, so callers must pass a bare host, not host:port.
  return h.find(':') != std::string::npos ? "[" + h + "]" : h;
}

rt::Result<ParsedServerURL> ParseServerURL(std::string_view text) {
  std::string s(rt::TrimSpace(text));
  if (s.empty()) return rt::Error::New("server URL is required");
  ParsedServerURL out;
  // Text without a scheme is checked whole with IsPrivateTarget: private addresses are assumed to
  // be plain-HTTP self-hosted relays, and everything else is assumed to be https.
  if (s.find("://") == std::string::npos) {
    if (netaddr::IsPrivateTarget(s)) {
      out.Notes.push_back("no scheme — assuming http://" + s + " (private address: self-hosted relay)");
      s = "http://" + s;
    } else {
      out.Notes.push_back("no scheme — assuming https://" + s + " (public address)");
      s = "https://" + s;
    }
  }
  auto u = netaddr::ParseURLHost(s);
  if (!u) return rt::Error::New("invalid URL " + rt::Quote(s) + ": malformed URL");
  if (u->scheme != "http" && u->scheme != "https") {
    return rt::Error::New("unsupported scheme " + rt::Quote(u->scheme) + " — use http:// or https://");
  }
  if (u->hostport.empty()) return rt::Error::New("missing host in " + rt::Quote(s));

  const bool https = u->scheme == "https";
  const std::string& host = u->hostname;
  const std::string& port = u->port;
  // Loopback here is purely textual: "localhost", any "127." host, or "::1". Other loopback
  // spellings are treated as non-loopback.
  const bool loopback = host == "localhost" || host.starts_with("127.") || host == "::1";
  const bool priv = netaddr::IsPrivateTarget(host);

  if (https && loopback) {
    out.Notes.push_back("https:// on localhost is unusual — did you mean http://127.0.0.1?");
  }
  if (!https && !loopback) {
    out.Notes.push_back(
        "http:// on a host — unencrypted; fine on a LAN, use https:// for public servers");
  }
  // This only adds a note; the typed relay port stays in the URL and in the gRPC address.
  if (https && !loopback && (port == kREST || port == kGRPC)) {
    out.Notes.push_back(":" + port + " is the LOCAL relay port — a public https edge serves :443; " +
                        "did you mean https://" + BracketedHost(host) + " (no port)?");
  }

  std::string effective = port;
  if (effective.empty()) {
    if (https) {
      effective = "443";
    } else if (priv && !loopback) {
      out.Notes.push_back("assuming self-hosted trelm server on :" + kREST + " (REST) / :" + kGRPC +
                          " (gRPC)");
      effective = kREST;
    } else {
      effective = "80";
    }
  }
  // A typed gRPC port on plain http is replaced by the REST port, because the URL built here is
  // the REST base.
  if (!https && port == kGRPC) {
    out.Notes.push_back("π-pair: :" + kGRPC + " is the relay's gRPC port — canonicalizing REST to :" +
                        kREST);
    effective = kREST;
  }

  out.URL = u->scheme + "://" + BracketedHost(host);
  if (!((https && effective == "443") || (!https && effective == "80"))) out.URL += ":" + effective;

  if (loopback) {
    out.GRPCAddr = JoinHostPort(host, port.empty() || port == kREST ? kGRPC : port);
  } else if (!https) {
    out.GRPCAddr = JoinHostPort(host, kGRPC);
  } else {
    out.GRPCAddr = JoinHostPort(host, effective);
  }
  out.TLS = https;
  return out;
}

std::string grpcAddrFromURL(std::string_view url) {
  auto u = netaddr::ParseURLHost(url);
  if (!u || u->hostport.empty()) return "";
  if (u->scheme == "https") return JoinHostPort(u->hostname, u->port.empty() ? "443" : u->port);
  if (u->port.empty() || u->port == kREST) return JoinHostPort(u->hostname, kGRPC);
  return JoinHostPort(u->hostname, u->port);
}

std::string grpcAddrFromEntry(const ServerEntry* entry) {
  if (entry == nullptr) return "";
  const std::string u(rt::TrimSpace(entry->URL));
  // An https URL takes precedence over a stored grpc_url. The stored value is used only when the
  // URL is not https or nothing could be derived from it.
  if (u.size() >= 8 && rt::ToLower(std::string_view(u).substr(0, 8)) == "https://") {
    if (std::string addr = grpcAddrFromURL(u); !addr.empty()) return addr;
  }
  if (auto g = rt::TrimSpace(entry->GRPCURL); !g.empty()) return std::string(g);
  return grpcAddrFromURL(u);
}

}  // namespace trelm::config
