// The one-time clean-up of an older client's data: on the first start of a
// new version, the older client's directories are moved aside (never deleted
// on the spot), its keychain items are cleared, and a marker makes sure this
// happens once per configuration directory. It never fails its caller.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/foundation/envknob/envknob.h"
#include "internal/foundation/paths/paths.h"
#include "internal/runtime/error.h"
#include "internal/runtime/result.h"
#include "internal/security/secretstore/store.h"

namespace trelm::migrate {

// What the clean-up reads of the process: environment variables, the
// per-user directories, the home directory, the clock and the secret store.
// Tests replace them; the process uses ProcessWipeEnv.
struct WipeEnv {
  foundation::envknob::Lookup env;
  std::function<foundation::paths::PlatformPaths()> platformPaths;
  std::function<std::string()> homeDir;
  std::function<std::chrono::system_clock::time_point()> now;
  std::function<rt::Result<std::shared_ptr<secretstore::Store>>(const std::string& service)> openSecrets;
};

WipeEnv ProcessWipeEnv();

// Runs the clean-up when it is due. True when it ran without error (also
// when, under the lock, it proved no longer due); false when it was not due
// or failed. Configuration loading calls it first, with its version text.
bool RunLegacyWipeOnce(const std::string& version);
bool RunLegacyWipeOnce(const std::string& version, const WipeEnv& env);

// The directories the clean-up works on, resolved once per call.
struct wipePaths {
  std::string configDir;
  std::string dataDir;
  std::string cacheDir;
  std::string logDir;
  std::string legacyDir;
  bool dataIsConfig = false;
};

wipePaths resolvePaths(const WipeEnv& env);
bool shouldWipe(const std::string& version, const wipePaths& p, const WipeEnv& env);
bool legacyMarkersPresent(const wipePaths& p);
bool hasPlainJSON(const std::string& dir, const std::vector<std::string>& ignore);
bool configHasLegacyAlias(const std::string& configDir);
bool isWipeTriggerAlias(std::string_view model);
// chat.default_model of a YAML document; "" when it cannot be decoded.
std::string parseChatModel(std::string_view yaml);

rt::Error performWipe(const std::string& version, const wipePaths& p, const WipeEnv& env);
// An exclusive advisory lock on `path`, waiting while another process holds
// it; the returned operation releases it.
rt::Result<std::function<void()>> flockWipe(const std::string& path);
void pruneOldBackups(const wipePaths& p, std::chrono::system_clock::time_point now);
void clearKeychain(const WipeEnv& env);

// The marker ".trelm_clean" in the configuration directory.
struct markerData {
  std::string version;
  std::string cleaned_at;
};
markerData readMarker(const std::string& configDir);
rt::Error writeMarker(const std::string& configDir, const std::string& version,
                      std::chrono::system_clock::time_point now);

// Every character other than ASCII letters, digits, ".", "-" and "_" as "_".
std::string sanitizeVersion(std::string_view version);
// Whether `name` is a backup of the directory named `base` as this clean-up
// names them: base, ".old-", a sanitised version, "-", Unix seconds.
bool isBackupName(std::string_view name, std::string_view base);

}  // namespace trelm::migrate
