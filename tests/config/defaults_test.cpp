#include <gtest/gtest.h>

#include "config/config_env.h"
#include "internal/foundation/paths/paths.h"
#include "internal/lifecycle/config/config.h"

namespace trelm::config {
namespace {

using namespace std::chrono_literals;
using testing::MapEnv;

TEST(Defaults, Record) {
  const Config c = DefaultConfig(MapEnv({}));
  EXPECT_EQ(c.Mode, "prod");
  EXPECT_EQ(c.PlatformEnvironment, "prod");
  EXPECT_EQ(c.LogLevel, "warn");
  EXPECT_FALSE(c.PowerBlocker.has_value());
  EXPECT_TRUE(c.IsPowerBlockerEnabled());
  EXPECT_TRUE(c.DesktopUI.ShowFab);
  EXPECT_TRUE(c.DesktopUI.SoundEnabled);
  EXPECT_TRUE(c.DesktopUI.AutoConnect);
  EXPECT_EQ(c.DesktopUI.ConfirmBeforeQuit, "smart");
  EXPECT_TRUE(c.Notifications.Enabled);
  EXPECT_EQ(c.Chat.DefaultModel, "auto");
  EXPECT_EQ(c.Chat.MaxHistoryMessages, 20);
  EXPECT_EQ(c.Chat.SessionTimeout, 30min);
  EXPECT_EQ(c.Chat.MaxSessions, 100);
  EXPECT_TRUE(c.Chat.AskTrelm.IsEnabled());
  EXPECT_TRUE(c.Permissions.Enabled);
  EXPECT_EQ(c.Wexa3.ActivityRetentionDays, 7);
  EXPECT_EQ(c.Wexa3.RunsRetentionDays, 30);
  EXPECT_EQ(c.Voice.LlmNormalize, std::optional<bool>(false));
  EXPECT_EQ(c.Voice.Language, "");
  EXPECT_EQ(c.Voice.PttKey, "right_command");
  EXPECT_FALSE(c.Torrent.Enabled.has_value());
  EXPECT_FALSE(c.IsTorrentEnabled());
  EXPECT_EQ(c.LogFormat, "console");
  EXPECT_EQ(c.SystemEmails.size(), 2u);
  for (const char* mode : {"dev", "prod"}) {
    const ServerConfig& s = c.Servers.at(mode);
    EXPECT_EQ(s.Host, "127.0.0.1");
    EXPECT_EQ(s.Port, 63142);
    EXPECT_EQ(s.HTTPHost, "127.0.0.1");
    EXPECT_EQ(s.HTTPPort, 63141);
    EXPECT_FALSE(s.UseTLS);
  }
  EXPECT_TRUE(c.TrayMenu.ShowAutostart && c.TrayMenu.ShowWebsite && c.TrayMenu.ShowPowerBlocker);

  const DaemonConfig& d = c.Daemon;
  EXPECT_EQ(d.Mode, "prod");
  EXPECT_EQ(d.StartDelay, 30s);
  EXPECT_EQ(d.Reconnect.InitialDelay, 1s);
  EXPECT_EQ(d.Reconnect.MaxDelay, 30s);
  EXPECT_EQ(d.Reconnect.Multiplier, 2.0);
  EXPECT_EQ(d.Reconnect.Jitter, 0.1);
  EXPECT_EQ(d.Reconnect.MaxAttempts, 0);
  EXPECT_EQ(d.Reconnect.RetryDelay, 100ms);
  EXPECT_EQ(d.ConnectionHealth.HeartbeatInterval, 30s);
  EXPECT_EQ(d.ConnectionHealth.ReceiveTimeout, 180s);
  EXPECT_EQ(d.ConnectionHealth.MaxHeartbeatFailures, 3);
  EXPECT_EQ(d.ConnectionHealth.KeepaliveTime, 10s);
  EXPECT_EQ(d.ConnectionHealth.KeepaliveTimeout, 5s);
  EXPECT_EQ(d.PIDFile, foundation::paths::Paths().RunDir + "/agent.pid");
  EXPECT_EQ(d.LogFile, foundation::paths::Paths().LogDir + "/trelm.log");
  EXPECT_EQ(d.LogLevel, "info");
  EXPECT_EQ(d.LogRotation.MaxSize, 100);
  EXPECT_EQ(d.LogRotation.MaxBackups, 3);
  EXPECT_EQ(d.LogRotation.MaxAge, 28);
  EXPECT_TRUE(d.LogRotation.Compress);
  EXPECT_TRUE(d.PowerBlocker);
  EXPECT_TRUE(d.AutoUpdate.Enabled);
  EXPECT_EQ(d.AutoUpdate.CheckInterval, 1h);
  EXPECT_TRUE(d.AutoUpdate.AutoApply);
  EXPECT_FALSE(d.AutoUpdate.NotifyOnly);
  EXPECT_EQ(d.AgentPassword, "");
  EXPECT_EQ(d.MachinePin, "");
  EXPECT_EQ(d.DoklemWebhookPort, 0);
}

TEST(Defaults, RecordsAreNotShared) {
  Config a = DefaultConfig(MapEnv({}));
  a.Servers["prod"].HTTPPort = 1;
  a.SystemEmails.clear();
  const Config b = DefaultConfig(MapEnv({}));
  EXPECT_EQ(b.Servers.at("prod").HTTPPort, 63141);
  EXPECT_EQ(b.SystemEmails.size(), 2u);
}

TEST(Defaults, ChatModelFromEnvironment) {
  EXPECT_EQ(DefaultChatConfig(MapEnv({{"TRELM_DEFAULT_MODEL", "   "}})).DefaultModel, "auto");
  EXPECT_EQ(DefaultChatConfig(MapEnv({{"TRELM_DEFAULT_MODEL", " gpt-x "}})).DefaultModel, "gpt-x");
}

TEST(Defaults, BuiltinSlugs) {
  EXPECT_EQ(BuiltinDefaultSlugForMode("prod"), "127-0-0-1_63141");
  EXPECT_EQ(BuiltinDefaultSlugForMode("dev"), "127-0-0-1_63141");
  for (const char* other : {"", "PROD", "Dev", "staging"}) {
    EXPECT_EQ(BuiltinDefaultSlugForMode(other), "") << other;
  }
  // Both modes share the slug, so it names neither.
  EXPECT_FALSE(ModeForBuiltinSlug("127-0-0-1_63141").has_value());
  EXPECT_FALSE(ModeForBuiltinSlug("").has_value());
  EXPECT_FALSE(ModeForBuiltinSlug("relay.lan").has_value());
}

}  // namespace
}  // namespace trelm::config
