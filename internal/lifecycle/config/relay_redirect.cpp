/*
 * Decides whether a configured relay address should be replaced by the relay that listens on this
 * machine's loopback ports. readLocalRelayIdentity combines the relay's status in the run
 * directory with a probe of the two fixed ports. localRelayRedirect then runs an ordered chain of
 * checks and returns either the loopback gRPC address or a refusal reason. A target matched while
 * the status is fresh is remembered with its time, in memory under mu_ and in a JSON file in the
 * run directory, so it can still be redirected for a while after the status goes stale.
 */
#include "internal/lifecycle/config/relay_redirect.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "core/server/status/status.h"
#include "internal/foundation/netaddr/netaddr.h"
#include "internal/foundation/netaddr/urlhost.h"
#include "internal/foundation/netports/netports.h"
#include "internal/foundation/paths/paths.h"
#include "internal/runtime/files.h"
#include "internal/runtime/filepath.h"
#include "internal/runtime/json.h"
#include "internal/runtime/json_record.h"
#include "internal/runtime/strings.h"

namespace trelm::config {
namespace {

namespace netaddr = foundation::netaddr;

constexpr int kRESTPort = netaddr::kRelayRESTPort;  // 63141
constexpr int kGRPCPort = netaddr::kRelayGRPCPort;  // 63142
// Because the age is compared with <=, a target proven at second 1000 still counts at 1120 but not
// at 1121.
constexpr int64_t kProvenLifetimeSec = 120;  // inclusive
// A target proven again less than 20 s after its last proof is not rewritten to disk: proofs at
// 1000 and 1015 write once, while a further proof at 1020 writes again.
constexpr int64_t kRewriteSkipSec = 20;      // exclusive
constexpr char kCacheFile[] = "relay-proven-target.json";

// 128-bit so that at_unix read from the file, multiplied by 10^9, cannot overflow for any int64
// value.
constexpr __int128 kNsPerSec = 1'000'000'000;

__int128 nanosOf(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::optional<std::vector<rt::IP>> osInterfaceAddrs() {
  ifaddrs* list = nullptr;
  // Returns nullopt on failure, and hostIsThisMachine then answers false even for loopback hosts.
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::vector<rt::IP> out;
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr) continue;
    rt::IP ip;
    if (a->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
      // IPv4 is stored in the IPv4-mapped layout: 0xff in bytes 10 and 11 and the address in the
      // last four.
      ip.bytes[10] = 0xff;
      ip.bytes[11] = 0xff;
      std::memcpy(&ip.bytes[12], &in->sin_addr, 4);
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
      std::memcpy(ip.bytes.data(), &in6->sin6_addr, 16);
    } else {
      continue;
    }
    out.push_back(ip);
  }
  ::freeifaddrs(list);
  return out;
}

struct provenTargetDoc {
  std::string target;
  int64_t at_unix = 0;
};

std::string encodeDoc(const provenTargetDoc& doc) {
  rt::json::Writer w;
  w.ObjStart();
  w.Field("target");
  w.Str(doc.target);
  w.Field("at_unix");
  w.Int(doc.at_unix);
  w.ObjEnd();
  return w.Take();
}

std::optional<provenTargetDoc> decodeDoc(std::string_view data) {
  provenTargetDoc doc;
  rt::Error err = rt::json::DecodeRecord(data, "provenTargetDoc", [&doc](rt::json::Reader& in,
                                                                         std::string_view key,
                                                                         bool& handled) -> rt::Error {
    if (key == "target") return rt::json::ReadField(in, doc.target);
    if (key == "at_unix") return rt::json::ReadField(in, doc.at_unix);
    // Keys other than the two above are handed back to DecodeRecord by clearing handled.
    handled = false;
    return {};
  });
  if (err) return std::nullopt;
  return doc;
}

bool isIPLiteral(std::string_view host) { return rt::ParseIP(host).has_value(); }

}  // namespace

RelayRedirectEnv ProcessRelayRedirectEnv() {
  // The hooks are given by position, so they must stay in the order of RelayRedirectEnv's members.
  return RelayRedirectEnv{
      [] { return foundation::paths::Paths().RunDir; },
      [](std::string_view addr) { return foundation::netports::PortFree(addr); },
      [] { return std::chrono::system_clock::now(); },
      osInterfaceAddrs,
  };
}

std::string RedirectHTTPToLocalRelay(const std::string& configured) {
  // One instance per process, so the proven-target cache lasts across calls.
  static relayRedirector process(ProcessRelayRedirectEnv());
  return process.RedirectHTTPToLocalRelay(configured);
}

std::string relayRedirector::RedirectHTTPToLocalRelay(const std::string& configured) {
  localRelayIdentity id = readLocalRelayIdentity();
  auto [url, redirected] = localRelayHTTPRedirect(
      configured, id, [this](std::string_view host) { return hostIsThisMachine(host); });
  return redirected ? url : configured;
}

localRelayIdentity relayRedirector::readLocalRelayIdentity() {
  localRelayIdentity id;
  auto st = status::Read(env_.runDir());
  // With no readable status, fresh stays false and the strings stay empty, which steers
  // localRelayRedirect into its stale branch; the port probe runs either way.
  if (st.ok() && st->has_value()) {
    const status::Status& s = **st;
    id.fresh = status::Fresh(*st, env_.now());
    id.httpBind = s.HTTPBind;
    id.bindAddress = s.BindAddress;
    id.publicURL = s.PublicURL;
    id.relayMode = s.Mode;
  }
  id.piPairListening = piPairPortsListening();
  return id;
}

bool relayRedirector::piPairPortsListening() {
  // Both ports must be held; a free REST port returns false without probing the gRPC port.
  if (env_.portFree(netaddr::WildcardBind(kRESTPort))) return false;
  return !env_.portFree(netaddr::WildcardBind(kGRPCPort));
}

bool relayRedirector::hostIsThisMachine(std::string_view host) {
  auto ip = rt::ParseIP(host);
  // Only IP literals can match; host names always give false here.
  if (!ip) return false;
  auto addrs = env_.interfaceAddrs();
  if (!addrs) return false;
  for (const rt::IP& a : *addrs) {
    if (a.bytes == ip->bytes) return true;  // IPv4 is held in its IPv4-mapped form
  }
  return ip->IsLoopback();
}

std::pair<std::string, bool> relayRedirector::localRelayHTTPRedirect(const std::string& configured,
                                                                     const localRelayIdentity& id,
                                                                     const machinePredicate& isThisMachine) {
  relayDecision d = localRelayRedirect(configured, id, isThisMachine);
  // The decision's gRPC target is discarded; a caller always gets the loopback HTTP URL on the
  // REST port, and a refusal returns the configured address unchanged.
  if (!d.reason.empty()) return {"", false};
  return {netaddr::LoopbackHTTP(kRESTPort), true};
}

relayDecision relayRedirector::localRelayRedirect(const std::string& configured, const localRelayIdentity& id,
                                                  const machinePredicate& isThisMachine) {
  const relayDecision redirect{netaddr::LoopbackAddr(kGRPCPort), ""};
  auto refuse = [](std::string reason) { return relayDecision{"", std::move(reason)}; };

  if (!id.fresh) {
    // A stale or missing status still lets a recently proven target through
    // while the relay visibly holds both of its ports.
    if (id.piPairListening && recentlyProvenTarget(configured)) return redirect;
    return refuse("relay_not_fresh");
  }
  // These checks run in order, and the first one that fails supplies the refusal reason.
  if (configured.empty()) return refuse("no_configured_target");
  if (netaddr::IsLoopbackDialAddr(configured)) return refuse("already_loopback");
  if (!isBuiltinPiPairBind(id.httpBind, id.bindAddress)) return refuse("not_pi_pair_bind");
  if (configuredTargetIsThisRelay(configured, id, isThisMachine)) {
    // Only a direct match on a fresh status is remembered, and that record is what lets the stale
    // branch above and the public-mode branch below redirect later.
    rememberProvenTarget(configured);
    return redirect;
  }
  if (!id.publicURL.empty()) return refuse("target_is_not_this_relay");
  // Without a public URL, a relay in public or own_domain mode may reuse a recent proof; with a
  // public URL that did not match, the relay was already refused above.
  if ((id.relayMode == "public" || id.relayMode == "own_domain") && recentlyProvenTarget(configured)) {
    return redirect;
  }
  return refuse("target_is_not_this_relay");
}

bool isBuiltinPiPairBind(std::string_view httpBind, std::string_view bindAddress) {
  // Either bind is enough; an HTTP bind of ":63141" passes because an empty host is accepted.
  return isLocalHostPortOnPort(httpBind, kRESTPort) || isLocalHostPortOnPort(bindAddress, kGRPCPort);
}

bool isLocalHostPortOnPort(std::string_view hostPort, int port) {
  if (hostPort.empty()) return false;
  auto parts = rt::SplitHostPort(hostPort);
  if (!parts) return false;
  // Ports are compared as text, so "063141" does not match.
  if (parts->port != std::to_string(port)) return false;
  if (parts->host.empty()) return true;
  return netaddr::IsLoopbackTarget(parts->host);
}

std::string hostOnly(std::string_view s) {
  if (s.empty()) return "";
  std::string taken;
  if (s.find("://") != std::string_view::npos) {
    auto u = netaddr::ParseURLHost(s);
    if (!u || u->hostport.empty()) return "";
    taken = u->hostport;
  } else {
    taken = std::string(s);
  }
  // With a port present, only the host part is kept; otherwise surrounding brackets are trimmed,
  // and a string made only of brackets gives "".
  if (auto parts = rt::SplitHostPort(taken)) return parts->host;
  size_t b = taken.find_first_not_of("[]");
  if (b == std::string::npos) return "";
  size_t e = taken.find_last_not_of("[]");
  return taken.substr(b, e - b + 1);
}

bool configuredTargetIsThisRelay(const std::string& configured, const localRelayIdentity& id,
                                 const machinePredicate& isThisMachine) {
  std::string host = hostOnly(configured);
  if (host.empty()) return false;
  // An IP literal is decided by the machine predicate alone, false when none is given; a name must
  // equal the public URL's host, ignoring case.
  if (isIPLiteral(host)) return isThisMachine ? isThisMachine(host) : false;
  std::string publicHost = hostOnly(rt::TrimSpace(id.publicURL));
  if (publicHost.empty()) return false;
  return rt::EqualFold(publicHost, host);
}

bool relayRedirector::recentlyProvenTarget(const std::string& target) {
  if (target.empty()) return false;
  std::lock_guard guard(mu_);
  loadProvenTargetOnce();
  return target_ == target && nanosOf(env_.now()) - provenAtNs_ <= kProvenLifetimeSec * kNsPerSec;
}

void relayRedirector::loadProvenTargetOnce() {
  // loaded_ is set before reading, so a missing, unreadable or expired file is not read again on
  // later calls.
  if (loaded_) return;
  loaded_ = true;
  auto data = rt::ReadFile(provenTargetPath(), rt::kMaxSmallFileSize);
  if (!data.ok()) return;
  auto doc = decodeDoc(*data);
  if (!doc || doc->target.empty()) return;
  const __int128 atNs = static_cast<__int128>(doc->at_unix) * kNsPerSec;
  // An entry older than 120 s is ignored and nothing is cached.
  if (nanosOf(env_.now()) - atNs > kProvenLifetimeSec * kNsPerSec) return;
  target_ = doc->target;
  provenAtNs_ = atNs;
}

void relayRedirector::rememberProvenTarget(const std::string& target) {
  const auto now = env_.now();
  bool skip = false;
  {
    std::lock_guard guard(mu_);
    skip = target_ == target && nanosOf(now) - provenAtNs_ < kRewriteSkipSec * kNsPerSec;
    target_ = target;
    provenAtNs_ = nanosOf(now);
    // Marking the cache as loaded stops a later first lookup from replacing this newer proof with
    // the file's older one.
    loaded_ = true;
  }
  if (!skip) {
    writeProvenTarget(target,
                      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
  }
}

void relayRedirector::writeProvenTarget(const std::string& target, int64_t atUnix) {
  // Best effort: a failed write leaves only the in-memory proof.
  const std::string path = provenTargetPath();
  // A failure to create the directory skips the write; ReplaceFile's result is ignored, and the
  // file gets mode 0600.
  if (rt::MkdirAll(env_.runDir(), 0755)) return;
  (void)rt::ReplaceFile(path, encodeDoc({target, atUnix}), std::string(kCacheFile) + ".*.tmp", 0600);
}

std::string relayRedirector::provenTargetPath() { return rt::JoinPath({env_.runDir(), kCacheFile}); }

}  // namespace trelm::config
