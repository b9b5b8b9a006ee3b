// Loading the per-user configuration: defaults, config.yaml, environment
// overrides, a fixed sequence of repairs, then validation.
#pragma once

#include <string>
#include <string_view>

#include "internal/lifecycle/config/config.h"
#include "internal/lifecycle/config/layered_reader.h"
#include "internal/runtime/result.h"

namespace trelm::config {

// "config file is unparseable": config.yaml could not be read or decoded.
const rt::Error& ErrConfigUnparseable();

// Loads the configuration for this component's version. Loads are
// serialised by one process-wide lock.
rt::Result<Config> LoadConfig(const Env& env = foundation::envknob::ProcessEnv);
rt::Result<Config> loadConfig(const std::string& version,
                              const Env& env = foundation::envknob::ProcessEnv);

// The directory of config.yaml: TRELM_CONFIG_DIR (trimmed) when not blank,
// else the per-user configuration directory. Per-server files never move.
std::string GetConfigDir(const Env& env = foundation::envknob::ProcessEnv);

// Repairs of keys that a group given in the file leaves at zero.
void ensureDesktopUIDefaults(Config& cfg, const Config& defaults, const LayeredReader& reader);
void ensureChatDefaults(Config& cfg, const Config& defaults, const LayeredReader& reader);

// The code of a legacy voice-language setting given by English or native
// name or by code; "" when it names none.
std::string migrateLegacyRewriteLang(std::string_view text);

}  // namespace trelm::config
