#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "config/config_env.h"
#include "internal/lifecycle/config/load.h"
#include "internal/lifecycle/config/validate.h"
#include "support/scratch.h"

namespace trelm::config {
namespace {

using namespace std::chrono_literals;
using testing::MapEnv;

// Loads with config.yaml (none when `yaml` is empty) in a scratch
// TRELM_CONFIG_DIR and the variables of `vars` as the whole environment.
class Load : public testing::UserConfigTest {
 protected:
  rt::Result<Config> Run(const std::string& yaml, std::map<std::string, std::string> vars = {}) {
    if (yaml.empty()) {
      std::filesystem::remove(dir.path() / "config.yaml");
    } else {
      trelm::testing::WriteFile(dir.path() / "config.yaml", yaml);
    }
    vars.emplace("TRELM_CONFIG_DIR", dir.str());
    return loadConfig("dev", MapEnv(vars));
  }
  Config MustLoad(const std::string& yaml, std::map<std::string, std::string> vars = {}) {
    auto c = Run(yaml, std::move(vars));
    EXPECT_TRUE(c.ok()) << c.error().Text();
    return c.ok() ? *c : Config{};
  }

  trelm::testing::ScratchDir dir;
};

TEST_F(Load, DefaultsOnly) {
  const Config c = MustLoad("");
  EXPECT_EQ(c.Mode, "prod");
  EXPECT_EQ(c.PlatformEnvironment, "prod");
  EXPECT_EQ(c.LogLevel, "warn");
  EXPECT_EQ(c.Daemon.LogLevel, "warn");
  EXPECT_EQ(c.Daemon.Mode, "prod");
  EXPECT_EQ(c.Daemon.StartDelay, 30s);
  EXPECT_EQ(c.Daemon.Reconnect.Multiplier, 2.0);
  EXPECT_EQ(c.Daemon.Reconnect.Jitter, 0.1);
  EXPECT_EQ(c.Voice.Language, "en");
  EXPECT_EQ(c.Voice.LlmNormalize, std::optional<bool>(false));
  EXPECT_EQ(c.Torrent.Enabled, std::optional<bool>(true));
  EXPECT_TRUE(c.TrayMenu.ShowAutostart && c.TrayMenu.ShowWebsite && c.TrayMenu.ShowPowerBlocker);
  EXPECT_EQ(c.SystemEmails, DefaultConfig(MapEnv({})).SystemEmails);
  EXPECT_EQ(c.WelcomeURL, "");
  EXPECT_EQ(c.Chat.DefaultModel, "auto");
  EXPECT_EQ(c.Chat.MaxHistoryMessages, 0);  // defaults-only fields stay zero
  EXPECT_EQ(c.Wexa3.ActivityRetentionDays, 0);
  EXPECT_TRUE(c.DesktopUI.ShowFab);
  EXPECT_EQ(c.LogFormat, "console");
  EXPECT_TRUE(c.Daemon.PowerBlocker);
  EXPECT_EQ(c.GetHTTPServerURL(MapEnv({})), "http://127.0.0.1:63141");
}

TEST_F(Load, FileValues) {
  const Config c = MustLoad(R"(
Mode: dev
log_level: debug
power_blocker: false
welcomed: true
trelm_server_url: https://relay.example.net/
wexa3: {activity_retention_days: 10}
torrent: {enabled: false, rate_limit_bps: 1024}
voice:
  language: de
telemetry:
  enabled: False
daemon:
  start_delay: 5s
  reconnect: {initial_delay: 2s, max_delay: 1m, multiplier: 1.5}
  connection_health: {heartbeat_interval: 1000000000}
unknown: {nested: [1, 2]}
)");
  EXPECT_EQ(c.Mode, "dev");
  EXPECT_EQ(c.PlatformEnvironment, "dev");
  EXPECT_EQ(c.Daemon.Mode, "dev");
  EXPECT_EQ(c.LogLevel, "debug");
  EXPECT_EQ(c.Daemon.LogLevel, "debug");
  EXPECT_EQ(c.PowerBlocker, std::optional<bool>(false));
  EXPECT_FALSE(c.Daemon.PowerBlocker);
  EXPECT_TRUE(c.Welcomed);
  EXPECT_EQ(c.Wexa3.ActivityRetentionDays, 10);
  EXPECT_EQ(c.Torrent.Enabled, std::optional<bool>(false));
  EXPECT_EQ(c.Torrent.RateLimitBps, 1024);
  EXPECT_EQ(c.Voice.Language, "de");
  EXPECT_EQ(c.Voice.PttKey, "");  // a group in the file is not completed from its defaults
  EXPECT_EQ(c.Telemetry.Enabled, std::optional<bool>(false));
  EXPECT_EQ(c.Daemon.StartDelay, 5s);
  EXPECT_EQ(c.Daemon.Reconnect.MaxDelay, 1min);
  EXPECT_EQ(c.Daemon.Reconnect.Multiplier, 1.5);
  EXPECT_EQ(c.Daemon.ConnectionHealth.HeartbeatInterval, 1s);
  EXPECT_EQ(c.Daemon.LogFile, "");
  EXPECT_EQ(c.GetHTTPServerURL(MapEnv({})), "https://relay.example.net");
}

TEST_F(Load, GroupGivenInTheFileIsNotCompleted) {
  auto r = Run("daemon:\n  agent_password: pw\n");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().As<ConfigErrors>() != nullptr);
  EXPECT_EQ(r.error().Text(),
            "config invalid: 2 config problems:\n"
            "  1. daemon.connection_health.heartbeat_interval: non_positive (value=\"0s\") — "
            "heartbeat interval must be > 0 (e.g. 30s)\n"
            "  2. daemon.reconnect.initial_delay: non_positive (value=\"0s\") — initial_delay "
            "must be > 0");
}

TEST_F(Load, Repairs) {
  Config c = MustLoad("desktop_ui: {always_on_top: true}\nnotifications: {}\nchat: {coding_engine: off}\n");
  EXPECT_TRUE(c.DesktopUI.AlwaysOnTop);
  EXPECT_FALSE(c.DesktopUI.ShowFab);
  EXPECT_TRUE(c.DesktopUI.SoundEnabled);
  EXPECT_TRUE(c.DesktopUI.AutoConnect);
  EXPECT_EQ(c.DesktopUI.ConfirmBeforeQuit, "");
  EXPECT_TRUE(c.Notifications.Enabled);
  EXPECT_EQ(c.Chat.DefaultModel, "auto");
  EXPECT_EQ(c.Chat.CodingEngine, "off");

  c = MustLoad("notifications: {enabled: false}\ndesktop_ui: {sound_enabled: false}\n");
  EXPECT_FALSE(c.Notifications.Enabled);
  EXPECT_FALSE(c.DesktopUI.SoundEnabled);

  // The variable makes the key set, but decoding never reads it: the
  // group's default stays.
  c = MustLoad("", {{"TRELM_NOTIFICATIONS_ENABLED", "false"}});
  EXPECT_TRUE(c.Notifications.Enabled);

  c = MustLoad("servers:\n  dev: {http_port: 9000}\n  lab: {host: lab.example}\n");
  const ServerConfig& dev = c.Servers.at("dev");
  EXPECT_EQ(dev.Host, "127.0.0.1");
  EXPECT_EQ(dev.Port, 63142);
  EXPECT_EQ(dev.HTTPHost, "127.0.0.1");
  EXPECT_EQ(dev.HTTPPort, 9000);
  EXPECT_FALSE(dev.UseTLS);
  EXPECT_EQ(c.Servers.at("prod").HTTPPort, 63141);
  EXPECT_EQ(c.Servers.at("lab").Port, 0);

  c = MustLoad("chat: {default_model: ''}\n");
  EXPECT_EQ(c.Chat.DefaultModel, "");  // set in the file, so not replaced
  c = MustLoad("chat: {default_model: gpt-x}\n", {{"TRELM_DEFAULT_MODEL", "other"}});
  EXPECT_EQ(c.Chat.DefaultModel, "gpt-x");
}

TEST_F(Load, ModeAndPlatformEnvironment) {
  struct Case {
    const char* name;
    const char* yaml;
    std::map<std::string, std::string> env;
    const char* mode;
    const char* platform;
  };
  const Case cases[] = {
      {"variable trimmed", "", {{"TRELM_MODE", " dev "}}, "dev", "dev"},
      {"file platform kept", "platform_environment: prod\n", {{"TRELM_MODE", " dev "}}, "dev",
       "prod"},
      {"platform variable wins", "mode: dev\nplatform_environment: dev\n",
       {{"TRELM_MODE", "dev"}, {"TRELM_PLATFORM_ENVIRONMENT", " prod "}}, "dev", "prod"},
      {"automatic platform variable replaced by the mode", "",
       {{"TRELM_PLATFORM_ENVIRONMENT", ""}, {"TRELM_MODE", "dev"}}, "dev", "dev"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Config cfg = MustLoad(c.yaml, c.env);
    EXPECT_EQ(cfg.Mode, c.mode);
    EXPECT_EQ(cfg.PlatformEnvironment, c.platform);
    EXPECT_EQ(cfg.Daemon.Mode, c.mode);
  }
  // Blanks reach the record through the automatic variable and fail validation.
  auto r = Run("", {{"TRELM_MODE", "  "}});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Text().starts_with("config invalid: 2 config problems:\n  1. mode: "
                                           "unknown_mode (value=\"  \")"))
      << r.error().Text();
}

TEST_F(Load, EnvironmentOverrides) {
  // TRELM_LOG_LEVEL always counts (a registered key); a nested variable only
  // when the file gives its key.
  Config c = MustLoad("", {{"TRELM_LOG_LEVEL", "error"}, {"TRELM_DAEMON_START_DELAY", "1s"}});
  EXPECT_EQ(c.LogLevel, "error");
  EXPECT_EQ(c.Daemon.StartDelay, 30s);

  const std::string daemon =
      "daemon:\n  start_delay: 5s\n  reconnect: {initial_delay: 1s}\n"
      "  connection_health: {heartbeat_interval: 30s}\n";
  c = MustLoad(daemon, {{"TRELM_DAEMON_START_DELAY", "7s"},
                        {"TRELM_DAEMON_RECONNECT_INITIAL_DELAY", "250ms"}});
  EXPECT_EQ(c.Daemon.StartDelay, 7s);
  EXPECT_EQ(c.Daemon.Reconnect.InitialDelay, 250ms);

  // Bound variables, below the automatic ones.
  c = MustLoad("trelm_server_url: http://file:1\n", {{"TRELM_SERVER_URL", "http://bound:2"}});
  EXPECT_EQ(c.TrelmServerURL, "http://bound:2");
  c = MustLoad("", {{"TRELM_SERVER_URL", "http://bound:2"},
                    {"TRELM_TRELM_SERVER_URL", "http://auto:3"},
                    {"TRELM_GRPC_URL", "g:1"}});
  EXPECT_EQ(c.TrelmServerURL, "http://auto:3");
  EXPECT_EQ(c.TrelmGRPCURL, "g:1");

  // The agent password: the daemon group keeps its defaults around it.
  c = MustLoad("", {{"TRELM_AGENT_PASSWORD", "bound"}});
  EXPECT_EQ(c.Daemon.AgentPassword, "bound");
  EXPECT_EQ(c.Daemon.StartDelay, 30s);
  c = MustLoad(daemon + "  agent_password: file\n",
               {{"TRELM_AGENT_PASSWORD", "bound"}, {"TRELM_DAEMON_AGENT_PASSWORD", "auto"}});
  EXPECT_EQ(c.Daemon.AgentPassword, "auto");
  c = MustLoad(daemon + "  agent_password: file\n");
  EXPECT_EQ(c.Daemon.AgentPassword, "file");
}

TEST_F(Load, VoiceLanguageMigration) {
  const std::pair<const char*, const char*> cases[] = {
      {"Русский", "ru"}, {"Deutsch", "de"}, {"DE", "de"}, {" german ", "de"}, {"Klingon", "en"},
  };
  for (const auto& [legacy, code] : cases) {
    const Config c = MustLoad(std::string("voice:\n  rewrite_lang: ") + legacy + "\n");
    EXPECT_EQ(c.Voice.Language, code) << legacy;
  }
  EXPECT_EQ(migrateLegacyRewriteLang(""), "");
  EXPECT_EQ(migrateLegacyRewriteLang("日本語"), "ja");
}

TEST_F(Load, Unparseable) {
  const char* cases[] = {
      "mode: [unclosed\n",
      "mode: dev\nmode: prod\n",
      "- a\n- b\n",
      "welcomed: yes\n",
      "daemon: {start_delay: soon}\n",
      "servers: 5\n",
      "wexa3: {runs_retention_days: 1.5}\n",
      "daemon: &d {reconnect: *d}\n",
  };
  for (const char* yaml : cases) {
    SCOPED_TRACE(yaml);
    auto r = Run(yaml);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().Is(ErrConfigUnparseable()));
    EXPECT_TRUE(r.error().Text().starts_with("config file is unparseable: ")) << r.error().Text();
  }
  // A group given by a variable is text, not a group.
  auto r = Run("", {{"TRELM_DAEMON", "x"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(),
            "config file is unparseable: decoding \"daemon\": expected a map, got a scalar");
}

// A config.yaml that cannot be read as a configuration file fails at once:
// no blocking open of a FIFO, no endless read of a device, nothing larger
// than a configuration file ever is.
TEST_F(Load, UnreadableFile) {
  const std::filesystem::path file = dir.path() / "config.yaml";
  const std::string path = file.string();
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string want;
  };
  const Case cases[] = {
      {"directory", [&] { std::filesystem::create_directories(file); },
       "read " + path + ": is a directory"},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       "read " + path + ": not a regular file"},
      {"device", [&] { std::filesystem::create_symlink("/dev/zero", file); },
       "read " + path + ": not a regular file"},
      {"too large",
       [&] { trelm::testing::WriteFile(file, "log_level: error\n#" + std::string(1 << 20, 'x')); },
       "read " + path + ": file too large (over 1048576 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(file);
    c.make();
    auto r = loadConfig("dev", MapEnv({{"TRELM_CONFIG_DIR", dir.str()}}));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().Is(ErrConfigUnparseable()));
    EXPECT_EQ(r.error().Text(), "config file is unparseable: " + c.want);
  }
  std::filesystem::remove_all(file);
}

// Keys are looked up by an index: a file of many thousands of keys loads
// and keeps the lookup rules (case folding, duplicates refused).
TEST_F(Load, ManyKeys) {
  std::string yaml = "LOG_LEVEL: error\nunknown:\n";
  for (int i = 0; i < 40000; ++i) yaml += "  k" + std::to_string(i) + ": v\n";
  for (int i = 0; i < 30000; ++i) yaml += "top" + std::to_string(i) + ": v\n";
  const Config c = MustLoad(yaml);
  EXPECT_EQ(c.LogLevel, "error");

  auto dup = Run(yaml + "unknown: again\n");
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().Text(),
            "config file is unparseable: yaml: line 70003: mapping key \"unknown\" already defined");
}

TEST_F(Load, ConfigDirectory) {
  // A missing directory is a missing file, and so is a "directory" that is a
  // file (a HOME that is not a directory).
  auto r = loadConfig("dev", MapEnv({{"TRELM_CONFIG_DIR", (dir.path() / "nowhere").string()}}));
  EXPECT_TRUE(r.ok());
  trelm::testing::WriteFile(dir.path() / "file", "");
  r = loadConfig("dev", MapEnv({{"TRELM_CONFIG_DIR", (dir.path() / "file" / "trelm").string()}}));
  EXPECT_TRUE(r.ok()) << r.error().Text();
  // Blanks mean the per-user directory.
  EXPECT_EQ(GetConfigDir(MapEnv({{"TRELM_CONFIG_DIR", "  "}})), testing::UserConfigDir().string());
  trelm::testing::WriteFile(testing::UserConfigDir() / "config.yaml", "log_level: error\n");
  r = loadConfig("dev", MapEnv({{"TRELM_CONFIG_DIR", "  "}}));
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(r->LogLevel, "error");
}

TEST_F(Load, ActiveServer) {
  // Per-server files stay in the per-user directory whatever TRELM_CONFIG_DIR says.
  testing::WriteServerEntry("relay", "url: https://relay.example.net\nmachine_pin: '4321'\n");
  Config c = MustLoad("active_server: relay\n");
  EXPECT_EQ(c.Daemon.MachinePin, "4321");
  EXPECT_EQ(c.GetHTTPServerURL(MapEnv({})), "https://relay.example.net");

  c = MustLoad("active_server: gone\n");
  EXPECT_EQ(c.ActiveServer, "");

  auto r = Run("active_server: Relay\n");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(),
            "config invalid: active_server: invalid_slug (value=\"Relay\") — server slug "
            "\"Relay\": illegal char 'R'");
}

TEST_F(Load, TorrentByVersion) {
  trelm::testing::WriteFile(dir.path() / "config.yaml", "");
  const Env env = MapEnv({{"TRELM_CONFIG_DIR", dir.str()}});
  for (const char* v : {"dev", "", "unknown"}) {
    auto c = loadConfig(v, env);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->Torrent.Enabled, std::optional<bool>(true)) << v;
  }
  auto c = loadConfig("2.0.0", env);
  ASSERT_TRUE(c.ok());
  EXPECT_FALSE(c->Torrent.Enabled.has_value());
}

}  // namespace
}  // namespace trelm::config

namespace trelm::config {
namespace {

// The one-time clean-up runs first, and only when forced for this version.
TEST_F(Load, LegacyCleanupOnlyWhenForced) {
  trelm::testing::ScratchDir other;
  trelm::testing::WriteFile(dir.path() / "token_prod.json", "{}");
  std::map<std::string, std::string> vars{{"TRELM_HOME_OVERRIDE", other.str()},
                                          {"TRELM_CACHE_DIR", (other.path() / "cache").string()},
                                          {"TRELM_LOG_DIR", (other.path() / "log").string()}};
  for (const char* notForced : {"", "TRUE", " true"}) {
    auto v = vars;
    if (*notForced) v["TRELM_FORCE_LEGACY_WIPE"] = notForced;
    ASSERT_TRUE(Run("", v).ok());
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "token_prod.json")) << notForced;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / ".trelm_clean")) << notForced;
  }
  vars["TRELM_FORCE_LEGACY_WIPE"] = "true";
  auto forced = Run("", vars);
  ASSERT_TRUE(forced.ok()) << forced.error().Text();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "token_prod.json"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / ".trelm_clean"));
  // The configuration directory was moved aside next to itself.
  const std::string aside = dir.path().filename().string() + ".old-";
  for (const auto& e : std::filesystem::directory_iterator(dir.path().parent_path())) {
    if (e.path().filename().string().starts_with(aside)) std::filesystem::remove_all(e.path());
  }
}

}  // namespace
}  // namespace trelm::config
