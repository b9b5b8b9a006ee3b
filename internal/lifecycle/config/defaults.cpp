#include <chrono>

#include "internal/foundation/envknob/envknob.h"
#include "internal/foundation/netaddr/netaddr.h"
#include "internal/foundation/paths/paths.h"
#include "internal/lifecycle/config/config.h"
#include "internal/lifecycle/config/settings.h"

namespace trelm::config {

using namespace std::chrono_literals;
namespace netaddr = foundation::netaddr;

const std::array<VoiceLanguage, 15> voiceLanguages{{
    {"en", "English", "English"},
    {"ru", "Russian", "Русский"},
    {"uk", "Ukrainian", "Українська"},
    {"de", "German", "Deutsch"},
    {"fr", "French", "Français"},
    {"es", "Spanish", "Español"},
    {"it", "Italian", "Italiano"},
    {"pt", "Portuguese", "Português"},
    {"nl", "Dutch", "Nederlands"},
    {"pl", "Polish", "Polski"},
    {"tr", "Turkish", "Türkçe"},
    {"ar", "Arabic", "العربية"},
    {"zh", "Chinese", "中文"},
    {"ja", "Japanese", "日本語"},
    {"ko", "Korean", "한국어"},
}};

std::string BuiltinServerURL(std::string_view mode) {
  // Both modes talk to the relay on this machine.
  if (mode == kModeDev || mode == kModeProd) return netaddr::LoopbackHTTP(netaddr::kRelayRESTPort);
  return "";
}

std::string BuiltinDefaultSlugForMode(std::string_view mode) {
  const std::string url = BuiltinServerURL(mode);
  return url.empty() ? "" : foundation::paths::SanitizeServerSlug(url);
}

std::optional<config::Mode> ModeForBuiltinSlug(std::string_view slug) {
  if (slug.empty()) return std::nullopt;
  const bool prod = slug == BuiltinDefaultSlugForMode(kModeProd);
  const bool dev = slug == BuiltinDefaultSlugForMode(kModeDev);
  if (prod == dev) return std::nullopt;  // neither, or both share the slug
  return config::Mode(prod ? kModeProd : kModeDev);
}

ChatConfig DefaultChatConfig(const Env& env) {
  ChatConfig c;
  c.DefaultModel = foundation::envknob::String("TRELM_DEFAULT_MODEL", "auto", env);
  c.MaxHistoryMessages = 20;
  c.SessionTimeout = 30min;
  c.MaxSessions = 100;
  return c;
}

DaemonConfig DefaultDaemonConfig() {
  DaemonConfig d;
  d.Mode = kModeProd;
  d.StartDelay = 30s;
  d.Reconnect = {1s, 30s, 2.0, 0.1, 0, 100ms};
  d.ConnectionHealth = {30s, 180s, 3, 10s, 5s};
  d.PIDFile = foundation::paths::RuntimePIDFile();
  d.LogFile = foundation::paths::LogFile();
  d.LogLevel = "info";
  d.LogRotation = {100, 3, 28, true};
  d.PowerBlocker = true;
  d.AutoUpdate = {true, 1h, true, false};
  return d;
}

Config DefaultConfig(const Env& env) {
  Config c;
  c.Mode = kModeProd;
  c.PlatformEnvironment = kModeProd;
  c.LogLevel = "warn";
  c.DesktopUI = {false, true, true, false, true, "smart"};
  c.Notifications.Enabled = true;
  c.Chat = DefaultChatConfig(env);
  c.Permissions.Enabled = true;
  c.Wexa3 = {7, 30};
  c.Voice.PttKey = "right_command";
  c.Voice.LlmNormalize = false;
  for (auto pattern : settings::kSystemEmailPatterns) c.SystemEmails.emplace_back(pattern);
  const ServerConfig builtin{std::string(netaddr::kLoopbackHost), netaddr::kRelayGRPCPort,
                             std::string(netaddr::kLoopbackHost), netaddr::kRelayRESTPort, false};
  c.Servers[std::string(kModeDev)] = builtin;
  c.Servers[std::string(kModeProd)] = builtin;
  c.LogFormat = "console";
  c.Daemon = DefaultDaemonConfig();
  c.TrayMenu.ShowAutostart = true;
  c.TrayMenu.ShowWebsite = true;
  c.TrayMenu.ShowPowerBlocker = true;
  c.WelcomeURL = settings::kWelcomeURL;
  return c;
}

}  // namespace trelm::config
