#include "internal/security/secretstore/store.h"

#include <map>
#include <mutex>
#include <set>

#include "internal/foundation/paths/paths.h"
#include "internal/security/secretstore/encfile.h"
#include "internal/security/secretstore/fallback.h"
#include "internal/security/secretstore/keyring.h"
#include "internal/security/secretstore/log.h"

namespace trelm::secretstore {
namespace {

// The account read to learn whether the keychain answers at all.
constexpr char kProbeAccount[] = "__trelm_secretstore_probe__";

struct processState {
  std::mutex mu;
  std::map<std::string, bool> reachable;  // per service, set once
  std::set<std::string> warned;           // services whose fallback warning was logged
};

processState& state() {
  static processState s;
  return s;
}

// Whether the keychain answers for `service`: probed once per service and
// process. A missing probe item still means the keychain works.
bool keyringReachable(const std::string& service, const std::string& tool) {
  processState& s = state();
  {
    std::lock_guard guard(s.mu);
    auto it = s.reachable.find(service);
    if (it != s.reachable.end()) return it->second;
  }
  auto probe = osKeyring(service, tool).Get(kProbeAccount);
  const bool ok = probe.ok() || probe.error().Is(ErrNotFound());
  bool stored = false;
  {
    std::lock_guard guard(s.mu);
    stored = s.reachable.emplace(service, ok).second;
  }
  if (stored && !ok) {
    storeLog().Warn().Err(probe.error()).Str("service", service).Msg(
        "secret store: OS keyring not reachable \u2014 using the encrypted file backend for this service");
  }
  return ok;
}

void warnFallbackOnce(const std::string& service, const std::string& dir) {
  processState& s = state();
  {
    std::lock_guard guard(s.mu);
    if (!s.warned.insert(service).second) return;
  }
  storeLog().Warn().Str("service", service).Str("dir", dir).Msg(
      "secret store: OS keyring unavailable \u2014 falling back to an ENCRYPTED FILE on disk. Secrets are "
      "AES-256-GCM at rest with a local key, NOT in the OS keyring. Install a keyring daemon "
      "(gnome-keyring / kwallet) for hardware/OS-backed protection.");
}

}  // namespace

const foundation::logging::Logger& storeLog() {
  static const foundation::logging::Logger log = foundation::logging::WithComponent("secretstore");
  return log;
}

const rt::Error& ErrNotFound() {
  static const rt::Error e = rt::Error::New("secret not found");
  return e;
}

rt::Result<std::shared_ptr<Store>> Open(const std::string& service, const Settings& settings) {
  const std::string configDir =
      settings.ConfigDir.empty() ? foundation::paths::Paths().ConfigDir : settings.ConfigDir;
  if (keyringReachable(service, settings.SecurityTool)) {
    storeLog().Debug().Str("backend", "keychain").Str("service", service).Msg("secret store: using OS keyring");
    return std::shared_ptr<Store>(std::make_shared<fallbackStore>(
        std::make_shared<osKeyring>(service, settings.SecurityTool), service, configDir));
  }
  auto file = openEncryptedFile(configDir, service);
  if (!file.ok()) return file.error();
  warnFallbackOnce(service, (*file)->dir());
  return std::shared_ptr<Store>(*file);
}

}  // namespace trelm::secretstore
