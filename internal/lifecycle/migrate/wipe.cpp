#include "internal/lifecycle/migrate/wipe.h"

#include "internal/lifecycle/migrate/log.h"
#include "internal/runtime/filepath.h"

namespace trelm::migrate {
namespace {

// An environment variable as the clean-up takes it: untrimmed, and only an
// empty value counts as unset.
std::string envOr(const WipeEnv& env, const std::string& name, const std::string& def) {
  auto v = env.env(name);
  return v && !v->empty() ? *v : def;
}

}  // namespace

const foundation::logging::Logger& wipeLog() {
  static const foundation::logging::Logger log = foundation::logging::WithComponent("legacy-wipe");
  return log;
}

WipeEnv ProcessWipeEnv() {
  return WipeEnv{
      foundation::envknob::ProcessEnv,
      [] { return foundation::paths::Paths(); },
      [] { return foundation::paths::GetHomeDir(); },
      [] { return std::chrono::system_clock::now(); },
      [](const std::string& service) { return secretstore::Open(service, secretstore::Settings{}); },
  };
}

wipePaths resolvePaths(const WipeEnv& env) {
  const foundation::paths::PlatformPaths pp = env.platformPaths();
  wipePaths p;
  p.configDir = envOr(env, "TRELM_CONFIG_DIR", pp.ConfigDir);
  p.dataDir = pp.DataDir;
  // Where data and configuration share one directory, an overridden
  // configuration directory takes the data with it.
  if (p.configDir != pp.ConfigDir && pp.DataDir == pp.ConfigDir) p.dataDir = p.configDir;
  p.cacheDir = envOr(env, "TRELM_CACHE_DIR", pp.CacheDir);
  p.logDir = envOr(env, "TRELM_LOG_DIR", pp.LogDir);
  const std::string home = envOr(env, "TRELM_HOME_OVERRIDE", "");
  p.legacyDir = rt::JoinPath({home.empty() ? env.homeDir() : home, ".config", "trelm"});
  p.dataIsConfig = p.dataDir == p.configDir;
  return p;
}

bool RunLegacyWipeOnce(const std::string& version) { return RunLegacyWipeOnce(version, ProcessWipeEnv()); }

bool RunLegacyWipeOnce(const std::string& version, const WipeEnv& env) {
  const wipePaths p = resolvePaths(env);
  if (!shouldWipe(version, p, env)) return false;
  if (rt::Error e = performWipe(version, p, env)) {
    wipeLog().Warn().Err(e).Msg("legacy wipe failed; continuing startup");
    return false;
  }
  wipeLog().Info().Str("version", version).Msg("legacy old-client data wiped on first launch of new version");
  return true;
}

}  // namespace trelm::migrate
