#include <gtest/gtest.h>

#include "config/config_env.h"
#include "internal/foundation/paths/paths.h"
#include "internal/lifecycle/config/config.h"
#include "support/scratch.h"

namespace trelm::config {
namespace {

using testing::MapEnv;

class Endpoints : public testing::UserConfigTest {
 protected:
  Config cfg = DefaultConfig(MapEnv({}));
  Env none = MapEnv({});
};

TEST_F(Endpoints, NothingConfigured) {
  EXPECT_EQ(cfg.GetHTTPServerURL(none), "http://127.0.0.1:63141");
  EXPECT_EQ(cfg.TrelmServerBaseURL(none), "http://127.0.0.1:63141");
  EXPECT_EQ(cfg.TrelmLLMGatewayURL(none), "http://127.0.0.1:63141/v1");
  EXPECT_EQ(cfg.TrelmGRPCAddress(none), "127.0.0.1:63142");
  EXPECT_EQ(cfg.GetServerAddress(none), "127.0.0.1:63142");
  EXPECT_EQ(cfg.GetHTTPAddress(none), "127.0.0.1:63141");
  EXPECT_FALSE(cfg.TrelmUseTLS(none));
  EXPECT_FALSE(cfg.RequiresAuthForActiveServer(none));
  EXPECT_FALSE(cfg.IsLocalOnly(none));
  EXPECT_FALSE(cfg.activeServerEntry(none).has_value());
}

TEST_F(Endpoints, HTTPServerURLPrecedence) {
  testing::WriteServerEntry("relay", "url: https://relay.example.net/\n");
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    const char* activeServer;
    const char* key;
    const char* httpURL;
    const char* baseURL;
  };
  const Case cases[] = {
      {"entry wins for the daemon, variable for the base", {{"TRELM_SERVER_URL", "http://env:1//"}},
       "relay", "", "https://relay.example.net/", "http://env:1"},
      {"entry keeps its slash, base loses it", {}, "relay", "http://key:2",
       "https://relay.example.net/", "http://key:2"},
      {"entry alone", {}, "relay", "", "https://relay.example.net/", "https://relay.example.net"},
      {"variable names the entry", {{"TRELM_ACTIVE_SERVER", " relay "}}, "", "",
       "https://relay.example.net/", "https://relay.example.net"},
      {"variable over key", {{"TRELM_SERVER_URL", " http://env:1/ "}}, "", "http://key:2/",
       "http://env:1", "http://env:1"},
      {"key", {}, "", "http://key:2/", "http://key:2", "http://key:2"},
      {"none is local only", {{"TRELM_SERVER_URL", "  "}}, "none", "", "http://127.0.0.1:63141",
       "http://127.0.0.1:63141"},
      {"missing entry falls back", {}, "gone", "", "http://127.0.0.1:63141",
       "http://127.0.0.1:63141"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Config k = cfg;
    k.ActiveServer = c.activeServer;
    k.TrelmServerURL = c.key;
    const Env env = MapEnv(c.env);
    EXPECT_EQ(k.GetHTTPServerURL(env), c.httpURL);
    EXPECT_EQ(k.TrelmServerBaseURL(env), c.baseURL);
  }
}

TEST_F(Endpoints, ModeDefaultsAndServersMap) {
  cfg.Mode = "staging";  // no built-in server for it
  EXPECT_EQ(cfg.TrelmServerBaseURL(none), "");
  EXPECT_EQ(cfg.TrelmLLMGatewayURL(none), "");
  EXPECT_EQ(cfg.TrelmGRPCAddress(none), "");
  cfg.Servers["staging"] = {"g.example", 7, "h.example", 8, true};
  EXPECT_EQ(cfg.GetHTTPServerURL(none), "https://h.example:8");
  EXPECT_EQ(cfg.GetServerAddress(none), "g.example:7");
  EXPECT_TRUE(cfg.RequiresAuthForActiveServer(none));
}

TEST_F(Endpoints, RepairedEntry) {
  testing::WriteServerEntry("pub", "url: http://203.0.113.7:63141\ngrpc_url: 203.0.113.7:63142\n");
  cfg.ActiveServer = "pub";
  EXPECT_EQ(cfg.GetHTTPServerURL(none), "https://203.0.113.7");
  EXPECT_EQ(cfg.TrelmGRPCAddress(none), "203.0.113.7:443");
  const ServerConfig s = cfg.GetServerConfig(none);
  EXPECT_EQ(s.HTTPHost, "203.0.113.7");
  EXPECT_EQ(s.HTTPPort, 443);
  EXPECT_TRUE(s.UseTLS);
  EXPECT_EQ(s.Host, "203.0.113.7");
  EXPECT_EQ(s.Port, 443);
}

TEST_F(Endpoints, GRPCAddressPrecedence) {
  testing::WriteServerEntry("lan", "url: http://10.0.0.5:63141\ngrpc_url: 10.0.0.5:7000\n");
  EXPECT_EQ(cfg.TrelmGRPCAddress(MapEnv({{"TRELM_GRPC_URL", " e:1 "}})), "e:1");
  cfg.TrelmGRPCURL = "k:2";
  EXPECT_EQ(cfg.TrelmGRPCAddress(none), "k:2");
  cfg.TrelmGRPCURL = "";
  cfg.ActiveServer = "lan";
  EXPECT_EQ(cfg.TrelmGRPCAddress(none), "10.0.0.5:7000");
  const ServerConfig s = cfg.GetServerConfig(none);
  EXPECT_EQ(s.HTTPHost, "10.0.0.5");
  EXPECT_EQ(s.HTTPPort, 63141);
  EXPECT_FALSE(s.UseTLS);
  EXPECT_EQ(s.Port, 7000);
  EXPECT_EQ(cfg.GetHTTPAddress(none), "10.0.0.5:63141");
  EXPECT_TRUE(cfg.RequiresAuthForActiveServer(none));
  cfg.ActiveServer = "";
  cfg.TrelmServerURL = "https://relay.example.net";
  EXPECT_EQ(cfg.TrelmGRPCAddress(none), "relay.example.net:443");
  EXPECT_TRUE(cfg.TrelmUseTLS(none));
}

TEST_F(Endpoints, ActiveSlugs) {
  cfg.ActiveServer = " file-slug ";
  EXPECT_EQ(cfg.ActiveServerSlug(none), "file-slug");
  EXPECT_EQ(cfg.ActiveServerSlug(MapEnv({{"TRELM_ACTIVE_SERVER", " env "}})), "env");
  cfg.SetResolvedActiveServer("  fixed ");
  EXPECT_EQ(cfg.ActiveServerSlug(MapEnv({{"TRELM_ACTIVE_SERVER", "env"}})), "fixed");

  Config live = DefaultConfig(none);
  live.ActiveServer = "record";
  EXPECT_EQ(live.LiveActiveServerSlug(none), "record");
  trelm::testing::WriteFile(testing::UserConfigDir() / "config.yaml",
                            "active_server: ' on-disk '\nother: [1, 2]\n");
  EXPECT_EQ(live.LiveActiveServerSlug(none), "on-disk");
  EXPECT_EQ(live.LiveActiveServerSlug(MapEnv({{"TRELM_ACTIVE_SERVER", "env"}})), "env");
  trelm::testing::WriteFile(testing::UserConfigDir() / "config.yaml", "active_server: [bad\n");
  EXPECT_EQ(live.LiveActiveServerSlug(none), "record");
}

TEST_F(Endpoints, Pins) {
  testing::WriteServerEntry("p", "url: https://relay.example.net\nmachine_pin: '1234'\nspki_pin: " +
                                     std::string(64, 'A') + "\n");
  cfg.ActiveServer = "p";
  EXPECT_EQ(cfg.ActiveServerMachinePin(none), "1234");
  auto pin = cfg.ActiveServerSPKIPin(none);
  ASSERT_TRUE(pin.has_value());
  EXPECT_EQ((*pin)[0], 0xAA);
  for (const std::string& bad : {std::string(62, 'a'), std::string(63, 'a') + "g", std::string()}) {
    testing::WriteServerEntry("p", "url: https://relay.example.net\nspki_pin: '" + bad + "'\n");
    EXPECT_FALSE(cfg.ActiveServerSPKIPin(none).has_value()) << bad;
  }
  cfg.ActiveServer = "none";
  EXPECT_EQ(cfg.ActiveServerMachinePin(none), "");
  EXPECT_TRUE(cfg.IsLocalOnly(none));
  EXPECT_FALSE(cfg.RequiresAuthForActiveServer(none));
}

TEST_F(Endpoints, PlatformEndpoints) {
  EXPECT_EQ(cfg.PlatformEnvironmentMode(), "prod");
  cfg.PlatformEnvironment = "qa";
  cfg.Mode = "dev";
  EXPECT_EQ(cfg.PlatformEnvironmentMode(), "dev");
  EXPECT_EQ(cfg.PlatformBaseURL(none), "http://127.0.0.1:8000");
  EXPECT_EQ(cfg.TrelmRouterBaseURL(none), "http://127.0.0.1:8001");
  EXPECT_EQ(cfg.MyOrigin(none), "http://127.0.0.1:3002");
  EXPECT_EQ(cfg.CLISetupURL(none), "http://127.0.0.1:3002/private/cli/setup");
  cfg.Mode = "x";
  EXPECT_EQ(cfg.PlatformEnvironmentMode(), "prod");
  cfg.Mode = "prod";

  const Env env = MapEnv({{"TRELM_API_BASE_URL", "https://api.test//"},
                          {"TRELM_ROUTER_URL", "https://router.test///"},
                          {"TRELM_MY_ORIGIN", "https://my.test/"},
                          {"TRELM_TELEMETRY_URL", "https://t.test/"},
                          {"TRELM_ROUTER_API_KEY", " k "}});
  EXPECT_EQ(cfg.PlatformBaseURL(env), "https://api.test");
  EXPECT_EQ(cfg.TrelmRouterBaseURL(env), "https://router.test");
  EXPECT_EQ(cfg.MyOrigin(env), "https://my.test");
  EXPECT_EQ(cfg.TelemetryIngestBaseURL(env), "https://t.test");
  cfg.TelemetryBaseURL = "https://key.test/";
  cfg.TrelmRouterURL = "https://router-key.test/";
  cfg.TrelmMyOrigin = "https://my-key.test//";
  EXPECT_EQ(cfg.PlatformBaseURL(none), "https://key.test");
  EXPECT_EQ(cfg.TelemetryIngestBaseURL(none), "https://key.test");
  EXPECT_EQ(cfg.TrelmRouterBaseURL(none), "https://router-key.test");
  EXPECT_EQ(cfg.MyOrigin(none), "https://my-key.test");
  EXPECT_EQ(cfg.MyOrigin(env), "https://my.test");

  const ResolvedEndpoints r = cfg.ResolveEndpoints(env);
  EXPECT_EQ(r.Mode, "prod");
  EXPECT_EQ(r.ModeDisplay(), "prod");
  EXPECT_EQ(r.Relay, "http://127.0.0.1:63141");
  EXPECT_EQ(r.CLISetup, "https://my.test/private/cli/setup");
  EXPECT_TRUE(r.RouterKeyConfigured);
  EXPECT_FALSE(cfg.ResolveEndpoints(none).RouterKeyConfigured);
  ResolvedEndpoints raw;
  raw.Mode = "dev";
  raw.RawMode = "prod";
  EXPECT_EQ(raw.ModeDisplay(), "prod (effective: dev)");
}

TEST_F(Endpoints, OtherSettings) {
  EXPECT_TRUE(cfg.IsTelemetryEnabled(none));
  cfg.Telemetry.Enabled = false;
  EXPECT_FALSE(cfg.IsTelemetryEnabled(none));
  EXPECT_TRUE(cfg.IsTelemetryEnabled(MapEnv({{"TRELM_TELEMETRY", " Yes "}})));
  EXPECT_FALSE(cfg.IsTelemetryEnabled(MapEnv({{"TRELM_TELEMETRY", "maybe"}})));

  cfg.SystemEmails = {"*@Example.com", "Boss@Other.org"};
  EXPECT_TRUE(cfg.IsAdmin("alice@EXAMPLE.com"));
  EXPECT_FALSE(cfg.IsAdmin("alice@sub.example.com"));
  EXPECT_FALSE(cfg.IsAdmin(""));
  EXPECT_TRUE(cfg.IsAdmin("boss@other.ORG"));
  EXPECT_FALSE(cfg.IsAdmin("x-boss@other.org"));

  EXPECT_EQ(cfg.EffectiveMachineDisplayName(MapEnv({{"TRELM_MACHINE_NAME", " Mac\tStudio "}})),
            "Mac-Studio");
  cfg.Machine.DisplayName = "  Studio   One ";
  EXPECT_EQ(cfg.EffectiveMachineDisplayName(MapEnv({{"TRELM_MACHINE_NAME", "other"}})),
            "Studio One");
  cfg.Machine.DisplayName = "";
  EXPECT_FALSE(cfg.EffectiveMachineDisplayName(none).empty());

  EXPECT_EQ(cfg.ResolvedTorrentFolder(), foundation::paths::GetHomeDir() + "/Downloads");
  cfg.Torrent.DownloadFolder = "/data";
  EXPECT_EQ(cfg.ResolvedTorrentFolder(), "/data");
}

}  // namespace
}  // namespace trelm::config
