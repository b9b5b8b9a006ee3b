// The redirect of a configured daemon address to this machine's own relay:
// when the configured server is the relay that runs here (reached through
// one of this machine's addresses or its public host name), requests go to
// the relay's loopback REST address instead.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/runtime/netip.h"

namespace trelm::config {

// What the redirect reads of the machine: the run directory (status file and
// proven-target cache), the listen probe, the clock and the interface
// addresses. Tests replace them; the process uses ProcessRelayRedirectEnv.
struct RelayRedirectEnv {
  std::function<std::string()> runDir;
  std::function<bool(std::string_view listenAddr)> portFree;
  std::function<std::chrono::system_clock::time_point()> now;
  // This machine's interface addresses; nullopt when they cannot be listed.
  std::function<std::optional<std::vector<rt::IP>>()> interfaceAddrs;
};

// RunDir of the per-user paths, netports::PortFree, the system clock and
// the interface list of the operating system.
RelayRedirectEnv ProcessRelayRedirectEnv();

// What the redirect knows of the local relay, read anew on every call.
struct localRelayIdentity {
  bool fresh = false;  // a status record was read and is fresh
  std::string httpBind;
  std::string bindAddress;
  std::string publicURL;
  std::string relayMode;
  bool piPairListening = false;  // both relay ports are held on this machine
};

// Host text to "is one of this machine's addresses". An empty predicate
// never counts an IP-literal target as this machine.
using machinePredicate = std::function<bool(std::string_view host)>;

// The outcome of the decision: the relay's gRPC loopback address and no
// reason on a redirect, otherwise no address and one reason code.
struct relayDecision {
  std::string addr;
  std::string reason;
};

// The decision and the process's proven-target cache ("relay-proven-target.json"
// in the run directory and its copy in memory).
class relayRedirector {
 public:
  explicit relayRedirector(RelayRedirectEnv env) : env_(std::move(env)) {}

  // The loopback REST URL when `configured` is this machine's relay,
  // otherwise `configured` unchanged. Never fails.
  std::string RedirectHTTPToLocalRelay(const std::string& configured);

  localRelayIdentity readLocalRelayIdentity();
  bool piPairPortsListening();
  bool hostIsThisMachine(std::string_view host);

  // The loopback REST URL and true on a redirect; "" and false otherwise.
  std::pair<std::string, bool> localRelayHTTPRedirect(const std::string& configured,
                                                      const localRelayIdentity& id,
                                                      const machinePredicate& isThisMachine);
  relayDecision localRelayRedirect(const std::string& configured, const localRelayIdentity& id,
                                   const machinePredicate& isThisMachine);

  // Whether `target` was proven to be this relay within the last 120 seconds.
  bool recentlyProvenTarget(const std::string& target);
  void rememberProvenTarget(const std::string& target);
  std::string provenTargetPath();

 private:
  void loadProvenTargetOnce();  // with mu_ held
  void writeProvenTarget(const std::string& target, int64_t atUnix);

  RelayRedirectEnv env_;
  std::mutex mu_;
  std::string target_;
  __int128 provenAtNs_ = 0;  // nanoseconds since the Unix epoch; any 64-bit Unix time fits
  bool loaded_ = false;
};

// The redirect of the process: one relayRedirector over ProcessRelayRedirectEnv.
std::string RedirectHTTPToLocalRelay(const std::string& configured);

// Whether the relay's REST bind listens on a local address at port 63141, or
// else its gRPC bind at port 63142.
bool isBuiltinPiPairBind(std::string_view httpBind, std::string_view bindAddress);
// host:port on exactly `port` (decimal, no leading zero) with an empty,
// loopback or unspecified host.
bool isLocalHostPortOnPort(std::string_view hostPort, int port);
bool configuredTargetIsThisRelay(const std::string& configured, const localRelayIdentity& id,
                                 const machinePredicate& isThisMachine);
// The host of a URL or host:port text, without brackets and port.
std::string hostOnly(std::string_view s);

}  // namespace trelm::config
