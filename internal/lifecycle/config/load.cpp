/*
 * Builds the user's Config under one process-wide lock. It runs the legacy wipe, passes
 * environment variables, config.yaml and the encoded defaults through a LayeredReader, and decodes
 * the merged tree. It then applies a fixed sequence of repairs that depend on which paths the
 * reader reports as set, and validates the result. Read and decode failures return an
 * UnparseableError whose cause is the single ErrConfigUnparseable object, and validation failures
 * are wrapped as "config invalid".
 */
#include "internal/lifecycle/config/load.h"

#include <mutex>

#include "internal/foundation/paths/paths.h"
#include "internal/lifecycle/config/decode.h"
#include "internal/lifecycle/config/validate.h"
#include "internal/lifecycle/migrate/wipe.h"
#include "internal/runtime/filepath.h"
#include "internal/runtime/strings.h"

namespace trelm::config {
namespace {

namespace envknob = foundation::envknob;

// The version of this component: none is recorded, so loads run as "dev".
constexpr std::string_view kComponentVersion = "";

// A function-local static, built on first use; C++11 makes that initialisation thread-safe.
std::mutex& LoadLock() {
  static std::mutex mu;
  return mu;
}

// ErrConfigUnparseable followed by the reader's or decoder's text, which is
// carried as text only.
class UnparseableError final : public rt::ErrorNode {
 public:
  explicit UnparseableError(std::string detail) : detail_(std::move(detail)) {}
  std::string Text() const override { return ErrConfigUnparseable().Text() + ": " + detail_; }
  // Every unparseable error points to the same static object as its cause.
  const rt::Error* Cause() const override { return &ErrConfigUnparseable(); }

 private:
  std::string detail_;
};

rt::Error Unparseable(const rt::Error& cause) {
  return rt::MakeError<UnparseableError>(cause.Text());
}

void RepairServers(Config& cfg, const Config& defaults) {
  // Example: a mode in the defaults but absent from cfg is copied whole, while a listed mode with
  // port 0 takes the default port and keeps its own host. UseTLS is not repaired, and modes found
  // only in cfg are kept.
  for (const auto& [mode, def] : defaults.Servers) {
    auto it = cfg.Servers.find(mode);
    if (it == cfg.Servers.end()) {
      cfg.Servers[mode] = def;
      continue;
    }
    ServerConfig& s = it->second;
    if (s.Host.empty()) s.Host = def.Host;
    if (s.Port == 0) s.Port = def.Port;
    if (s.HTTPHost.empty()) s.HTTPHost = def.HTTPHost;
    if (s.HTTPPort == 0) s.HTTPPort = def.HTTPPort;
  }
}

}  // namespace

const rt::Error& ErrConfigUnparseable() {
  static const rt::Error err = rt::Error::New("config file is unparseable");
  return err;
}

std::string GetConfigDir(const Env& env) {
  return envknob::String("TRELM_CONFIG_DIR", foundation::paths::Paths().ConfigDir, env);
}

void ensureDesktopUIDefaults(Config& cfg, const Config& defaults, const LayeredReader& reader) {
  if (!reader.IsSet("desktop_ui.sound_enabled")) {
    cfg.DesktopUI.SoundEnabled = defaults.DesktopUI.SoundEnabled;
  }
  if (!reader.IsSet("desktop_ui.auto_connect")) {
    cfg.DesktopUI.AutoConnect = defaults.DesktopUI.AutoConnect;
  }
}

void ensureChatDefaults(Config& cfg, const Config& defaults, const LayeredReader& reader) {
  // The decoded model is saved so a non-empty one survives the default; a default_model set
  // explicitly to "" stays empty.
  const std::string decoded = cfg.Chat.DefaultModel;
  if (!reader.IsSet("chat.default_model")) cfg.Chat.DefaultModel = defaults.Chat.DefaultModel;
  if (!reader.IsSet("chat.tools_profile")) cfg.Chat.ToolsProfile = defaults.Chat.ToolsProfile;
  if (!decoded.empty()) cfg.Chat.DefaultModel = decoded;
}

std::string migrateLegacyRewriteLang(std::string_view text) {
  // Matching order is English name, then native name, both without regard to case, then code; the
  // code is compared with the lowered input, so " FR " matches only a code stored as "fr".
  const std::string v = rt::ToLower(rt::TrimSpace(text));
  if (v.empty()) return "";
  for (const auto& lang : voiceLanguages)
    if (rt::ToLower(lang.Name) == v) return std::string(lang.Code);
  for (const auto& lang : voiceLanguages)
    if (rt::ToLower(lang.NativeName) == v) return std::string(lang.Code);
  for (const auto& lang : voiceLanguages)
    if (lang.Code == v) return v;
  return "";
}

rt::Result<Config> LoadConfig(const Env& env) {
  // kComponentVersion is empty, so this entry point always loads as "dev".
  const std::string version = kComponentVersion.empty() ? "dev" : std::string(kComponentVersion);
  return loadConfig(version, env);
}

rt::Result<Config> loadConfig(const std::string& version, const Env& env) {
  std::lock_guard<std::mutex> lock(LoadLock());

  // The clean-up's outcome never affects the load.
  migrate::WipeEnv wipeEnv = migrate::ProcessWipeEnv();
  // The wipe keeps the process hooks but reads variables through the caller's env.
  wipeEnv.env = env;
  (void)migrate::RunLegacyWipeOnce(version, wipeEnv);

  LayeredReader reader(rt::JoinPath({GetConfigDir(env), "config.yaml"}), "TRELM", env);
  const Config defaults = DefaultConfig(env);
  // Defaults are whole top-level values, and only these keys have one.
  const Value encoded = decode::Encode(defaults);
  for (std::string_view key : {"mode", "platform_environment", "servers", "log_level",
                               "log_format", "daemon", "desktop_ui", "notifications", "chat",
                               "permissions", "machine", "machine_care", "voice"}) {
    // Each listed key must be one that encoding a Config produces, because Find's result is
    // dereferenced unchecked. Top-level keys not listed, such as telemetry and torrent, get no
    // default from the reader.
    reader.SetDefault(key, *encoded.Find(key));
  }

  if (rt::Error e = reader.ReadInConfig()) return Unparseable(e);

  // These unprefixed names are consulted after the automatic ones, so TRELM_DAEMON_AGENT_PASSWORD
  // outranks TRELM_AGENT_PASSWORD.
  reader.BindEnv("daemon.agent_password", "TRELM_AGENT_PASSWORD");
  reader.BindEnv("trelm_server_url", "TRELM_SERVER_URL");
  reader.BindEnv("trelm_grpc_url", "TRELM_GRPC_URL");

  Config cfg;
  if (rt::Error e = decode::Into(reader.AllSettings(), "", cfg)) return Unparseable(e);

  // Repairs, in this order.
  if (auto pw = reader.Get("daemon.agent_password");
      pw && pw->kind == Value::Kind::Scalar && !pw->text.empty()) {
    cfg.Daemon.AgentPassword = pw->text;
  }
  RepairServers(cfg, defaults);
  ensureDesktopUIDefaults(cfg, defaults, reader);
  if (!reader.IsSet("notifications.enabled")) {
    cfg.Notifications.Enabled = defaults.Notifications.Enabled;
  }
  // Because LoadConfig always passes "dev", torrent ends up enabled on that path; other versions
  // keep the decoded value.
  if (!cfg.Torrent.Enabled && (version == "dev" || version.empty() || version == "unknown")) {
    cfg.Torrent.Enabled = true;
  }
  if (!reader.IsSet("permissions.enabled")) cfg.Permissions.Enabled = defaults.Permissions.Enabled;
  // The tray menu and system e-mail values are not read from the file; they are fixed here on
  // every load.
  cfg.TrayMenu = TrayMenuConfig{{}, true, true, true};
  cfg.SystemEmails = defaults.SystemEmails;
  ensureChatDefaults(cfg, defaults, reader);
  cfg.Daemon.PowerBlocker = cfg.IsPowerBlockerEnabled();
  cfg.Daemon.LogLevel = cfg.LogLevel;
  // TRELM_MODE is applied before the platform_environment fallback, so that the fallback copies
  // the overridden mode.
  if (auto mode = envknob::String("TRELM_MODE", "", env); !mode.empty()) cfg.Mode = mode;
  if (!reader.InConfig("platform_environment")) cfg.PlatformEnvironment = cfg.Mode;
  // Needed after the fallback: InConfig looks only at the file, so without this a set
  // TRELM_PLATFORM_ENVIRONMENT would be replaced by the mode whenever the file lacks
  // platform_environment.
  if (auto pe = envknob::String("TRELM_PLATFORM_ENVIRONMENT", "", env); !pe.empty()) {
    cfg.PlatformEnvironment = pe;
  }
  if (!cfg.Mode.empty()) cfg.Daemon.Mode = cfg.Mode;
  if (cfg.Voice.Language.empty() && !cfg.Voice.RewriteLang.empty()) {
    if (auto code = migrateLegacyRewriteLang(cfg.Voice.RewriteLang); !code.empty()) {
      cfg.Voice.Language = code;
    }
  }
  if (cfg.Voice.Language.empty()) cfg.Voice.Language = "en";
  if (auto entry = cfg.activeServerEntry(env); entry && !entry->MachinePin.empty()) {
    cfg.Daemon.MachinePin = entry->MachinePin;
  }

  if (rt::Error e = Validate(&cfg)) return rt::Wrap("config invalid", e);
  return cfg;
}

}  // namespace trelm::config
