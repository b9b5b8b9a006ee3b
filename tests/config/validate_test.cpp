/*
 * Tests for Validate, which checks a Config record and returns an rt::Error that is empty when
 * nothing is wrong and otherwise holds a ConfigErrors list. Each problem renders as path, code,
 * quoted value and hint. A single problem prints alone, while several get a count line and
 * numbered entries. Every table row starts from the defaults and changes one thing, so its
 * expected list shows exactly which checks that change trips. Validate also writes back: an
 * active_server slug whose per-server file is missing or unreadable is cleared rather than
 * reported.
 */
#include <gtest/gtest.h>

#include "config/config_env.h"
#include "internal/lifecycle/config/validate.h"

namespace trelm::config {
namespace {

using namespace std::chrono_literals;

// A record that passes every check.
Config Valid() {
  // Defaults are built against an empty MapEnv rather than the real environment.
  Config c = DefaultConfig(testing::MapEnv({}));
  return c;
}

// Returns the individual problems, or an empty list when Validate reports nothing. An error that
// is not a ConfigErrors fails the test and also yields an empty list, so the caller gets a failure
// instead of a null dereference.
std::vector<ConfigError> Problems(Config& c) {
  rt::Error e = Validate(&c);
  if (!e) return {};
  auto* list = e.As<ConfigErrors>();
  EXPECT_NE(list, nullptr);
  return list ? list->list() : std::vector<ConfigError>{};
}

TEST(Validate, DefaultsPass) {
  Config c = Valid();
  EXPECT_FALSE(Validate(&c));
}

TEST(Validate, NilRecord) {
  EXPECT_EQ(Validate(nullptr).Text(), "config: nil (value=\"\") — Config struct is nil");
}

// With two problems the text opens with a count line, then lists each problem indented and
// numbered from 1 in check order, mode before daemon settings. A zero duration prints as 0s.
TEST(Validate, TwoProblemsText) {
  Config c = Valid();
  c.Mode = "staging";
  c.Daemon.ConnectionHealth.HeartbeatInterval = 0s;
  EXPECT_EQ(Validate(&c).Text(),
            "2 config problems:\n"
            "  1. mode: unknown_mode (value=\"staging\") — expected \"dev\" or \"prod\"\n"
            "  2. daemon.connection_health.heartbeat_interval: non_positive (value=\"0s\") — "
            "heartbeat interval must be > 0 (e.g. 30s)");
}

// The mode match is case-sensitive, so "Dev" fails; a lone problem has no count line or numbering.
TEST(Validate, OneProblemHasNoCountLine) {
  Config c = Valid();
  c.Mode = "Dev";
  EXPECT_EQ(Validate(&c).Text(),
            "mode: unknown_mode (value=\"Dev\") — expected \"dev\" or \"prod\"");
}

// Stored values are cut to 80 bytes and marked with "…", so a 100-byte mode keeps its first 80
// x's.
TEST(Validate, ValuesCutTo80Bytes) {
  Config c = Valid();
  c.Mode = std::string(100, 'x');
  auto p = Problems(c);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].Value, std::string(80, 'x') + "…");
  // The cut counts bytes, so it may split a character; %q then escapes the
  // stray byte.
  EXPECT_EQ(cutValue(std::string(79, 'a') + "é"), std::string(79, 'a') + "\xc3…");
  // Exactly 80 bytes is not cut and gets no marker.
  EXPECT_EQ(cutValue(std::string(80, 'a')), std::string(80, 'a'));
  // 79 a's plus two 2-byte é's make 83 bytes. The cut keeps the 79 a's and the first byte of the
  // first é, and the rendered text shows that byte as \xc3.
  c.Mode = std::string(79, 'a') + "éé";
  EXPECT_EQ(Validate(&c).Text(), "mode: unknown_mode (value=\"" + std::string(79, 'a') +
                                     "\\xc3…\") — expected \"dev\" or \"prod\"");
}

// One check case: a change applied to a default Config and the Error() texts it must cause, empty
// when the change is valid.
struct Row {
  const char* name;
  std::function<void(Config&)> change;
  std::vector<std::string> texts;  // expected problem texts, in order
};

// Rules the rows fix: "none" is accepted as an active server. An unknown mode suppresses the
// servers checks, so clearing Servers adds no error. An empty ServerConfig trips host, http_host,
// port and http_port in that order. A zero max_delay or multiplier is accepted, while a 500ms
// max_delay counts as below the default initial_delay. Retention days accept 0 and 1..3650.
TEST(Validate, Checks) {
  const Row rows[] = {
      {"platform environment", [](Config& c) { c.PlatformEnvironment = "qa"; },
       {"platform_environment: unknown_platform_environment (value=\"qa\") — expected \"dev\" or "
        "\"prod\""}},
      {"slug with a slash", [](Config& c) { c.ActiveServer = "a/b"; },
       {"active_server: invalid_slug (value=\"a/b\") — server slug \"a/b\": path separator"}},
      {"hidden slug", [](Config& c) { c.ActiveServer = ".x"; },
       {"active_server: invalid_slug (value=\".x\") — server slug \".x\": reserved or hidden"}},
      {"none is local only", [](Config& c) { c.ActiveServer = "none"; }, {}},
      {"server url", [](Config& c) { c.TrelmServerURL = "ftp://x"; },
       {"trelm_server_url: invalid_url (value=\"ftp://x\") — unsupported scheme \"ftp\" — use "
        "http:// or https://"}},
      {"grpc without port", [](Config& c) { c.TrelmGRPCURL = "localhost:"; },
       {"trelm_grpc_url: invalid_host_port (value=\"localhost:\") — expected \"host:port\""}},
      {"grpc without host", [](Config& c) { c.TrelmGRPCURL = ":443"; },
       {"trelm_grpc_url: invalid_host_port (value=\":443\") — expected \"host:port\""}},
      {"grpc without colon", [](Config& c) { c.TrelmGRPCURL = "localhost"; },
       {"trelm_grpc_url: invalid_host_port (value=\"localhost\") — expected \"host:port\""}},
      {"bracketed grpc passes", [](Config& c) { c.TrelmGRPCURL = "[::1]:1"; }, {}},
      {"missing servers entry", [](Config& c) { c.Mode = "dev"; c.Servers.erase("dev"); },
       {"servers.dev: missing_entry (value=\"\") — delete config.yaml and relaunch to regenerate "
        "defaults — this entry should never be missing under normal use"}},
      {"unknown mode skips servers",
       [](Config& c) { c.Mode = "x"; c.Servers.clear(); },
       {"mode: unknown_mode (value=\"x\") — expected \"dev\" or \"prod\""}},
      {"empty server entry", [](Config& c) { c.Servers["prod"] = ServerConfig{}; },
       {"servers.prod.host: empty (value=\"\") — set servers.prod.host to a hostname or IP (e.g. "
        "\"127.0.0.1\")",
        "servers.prod.http_host: empty (value=\"\") — set servers.prod.http_host to a hostname or "
        "IP (e.g. \"127.0.0.1\")",
        "servers.prod.port: out_of_range (value=\"0\") — port must be in 1..65535",
        "servers.prod.http_port: out_of_range (value=\"0\") — port must be in 1..65535"}},
      {"port too high", [](Config& c) { c.Servers["prod"].HTTPPort = 65536; },
       {"servers.prod.http_port: out_of_range (value=\"65536\") — port must be in 1..65535"}},
      {"legacy alias", [](Config& c) { c.Chat.DefaultModel = "@fast"; },
       {"chat.default_model: legacy_alias (value=\"@fast\") — legacy alias is no longer "
        "supported; set chat.default_model: auto or a concrete model id"}},
      {"confirm before quit", [](Config& c) { c.DesktopUI.ConfirmBeforeQuit = "Smart"; },
       {"desktop_ui.confirm_before_quit: unknown_mode (value=\"Smart\") — must be \"smart\", "
        "\"always\", or \"never\""}},
      {"coding engine", [](Config& c) { c.Chat.CodingEngine = "vim"; },
       {"chat.coding_engine: unknown_engine (value=\"vim\") — must be \"auto\", \"off\", or "
        "\"claudecode\""}},
      {"initial delay", [](Config& c) { c.Daemon.Reconnect.InitialDelay = -1s; },
       {"daemon.reconnect.initial_delay: non_positive (value=\"-1s\") — initial_delay must be > "
        "0"}},
      {"max delay 0 accepted", [](Config& c) { c.Daemon.Reconnect.MaxDelay = 0s; }, {}},
      {"max delay below initial", [](Config& c) { c.Daemon.Reconnect.MaxDelay = 500ms; },
       {"daemon.reconnect.max_delay: out_of_order (value=\"500ms\") — max_delay must be >= "
        "initial_delay"}},
      {"multiplier 0 accepted", [](Config& c) { c.Daemon.Reconnect.Multiplier = 0; }, {}},
      {"multiplier below 1", [](Config& c) { c.Daemon.Reconnect.Multiplier = 0.5; },
       {"daemon.reconnect.multiplier: out_of_range (value=\"0.5\") — multiplier must be >= 1.0"}},
      {"tiny multiplier in %g form", [](Config& c) { c.Daemon.Reconnect.Multiplier = 1e-7; },
       {"daemon.reconnect.multiplier: out_of_range (value=\"1e-07\") — multiplier must be >= "
        "1.0"}},
      {"retention bounds", [](Config& c) { c.Wexa3 = {-1, 3650}; },
       {"wexa3.activity_retention_days: out_of_range (value=\"-1\") — must be 1..3650 (or 0 for "
        "default)"}},
      {"retention above", [](Config& c) { c.Wexa3 = {0, 3651}; },
       {"wexa3.runs_retention_days: out_of_range (value=\"3651\") — must be 1..3650 (or 0 for "
        "default)"}},
      {"torrent", [](Config& c) { c.Torrent.DownloadFolder = "Downloads"; c.Torrent.RateLimitBps = -1; },
       {"torrent.download_folder: not_absolute (value=\"Downloads\") — download_folder must be an "
        "absolute path (or empty for the OS Downloads dir)",
        "torrent.rate_limit_bps: negative (value=\"\") — rate_limit_bps must be >= 0 (0 = "
        "unlimited)"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh default record per row keeps one row's change from leaking into the next.
    Config c = Valid();
    row.change(c);
    std::vector<std::string> got;
    // Comparing Error() strings in sequence also checks the order in which problems are reported.
    for (const auto& p : Problems(c)) got.push_back(p.Error());
    EXPECT_EQ(got, row.texts);
  }
}

// Tests that depend on per-server entries written with testing::WriteServerEntry run under this
// fixture.
class ValidateActiveServer : public testing::UserConfigTest {};

// An active_server slug with no entry is not an error: Validate reports nothing and clears the
// field through the pointer it was given.
TEST_F(ValidateActiveServer, MissingFileClearsTheKey) {
  Config c = Valid();
  c.ActiveServer = "gone.example";
  EXPECT_FALSE(Validate(&c));
  EXPECT_EQ(c.ActiveServer, "");
}

// An entry whose YAML does not parse is handled like a missing one: no problem is reported and the
// slug is cleared.
TEST_F(ValidateActiveServer, BrokenFileClearsTheKey) {
  testing::WriteServerEntry("broken", "url: [unclosed");
  Config c = Valid();
  c.ActiveServer = "broken";
  EXPECT_FALSE(Validate(&c));
  EXPECT_EQ(c.ActiveServer, "");
}

// An entry that parses but has bad fields is reported under active_server.url or
// active_server.grpc_url, and the slug is kept. The url follows ParseServerURL's scheme rule, and
// grpc_url must be host:port.
TEST_F(ValidateActiveServer, EntryChecks) {
  const std::pair<const char*, const char*> cases[] = {
      {"tls: true\n",
       "active_server.url: empty (value=\"\") — the per-server YAML has no url field — re-run "
       "'trelm join <join-key> --server <url>' to recreate it"},
      {"url: ftp://relay\n",
       "active_server.url: invalid_url (value=\"ftp://relay\") — unsupported scheme \"ftp\" — use "
       "http:// or https://"},
      {"url: https://relay.example.net\ngrpc_url: relay\n",
       "active_server.grpc_url: invalid_host_port (value=\"relay\") — expected \"host:port\""},
      {"url: https://relay.example.net\ngrpc_url: relay:443\n", ""},
  };
  for (const auto& [yaml, text] : cases) {
    SCOPED_TRACE(yaml);
    // Each case overwrites the same relay entry before validating.
    testing::WriteServerEntry("relay", yaml);
    Config c = Valid();
    c.ActiveServer = "relay";
    // When nothing is reported, Text() is empty, which the last case relies on.
    EXPECT_EQ(Validate(&c).Text(), text);
    EXPECT_EQ(c.ActiveServer, "relay");
  }
}

}  // namespace
}  // namespace trelm::config
