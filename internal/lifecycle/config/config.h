// The per-user configuration record with its groups, their defaults, the
// built-in servers and the voice-language table. Fields start at their zero
// values (false, 0, empty, absent) because the loader decodes into a zero
// record; the defaults come only from DefaultConfig and its helpers.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/foundation/envknob/envknob.h"
#include "internal/lifecycle/config/endpoints.h"
#include "internal/lifecycle/config/server_entry.h"

namespace trelm::config {

using Duration = std::chrono::nanoseconds;
// Where the configuration reads its environment from; the process
// environment unless a test hands in its own.
using Env = foundation::envknob::Lookup;

// The environment of an installation or of the platform: "dev" or "prod".
using Mode = std::string;
inline constexpr std::string_view kModeDev = "dev";
inline constexpr std::string_view kModeProd = "prod";

// The relay's REST and gRPC ports (the π-pair) as texts.
inline constexpr std::string_view kRelayRESTPortText = "63141";
inline constexpr std::string_view kRelayGRPCPortText = "63142";

struct DesktopUIConfig {
  bool AlwaysOnTop = false;
  bool ShowFab = false;
  bool SoundEnabled = false;
  bool OnboardingComplete = false;
  bool AutoConnect = false;
  std::string ConfirmBeforeQuit;  // "smart", "always", "never" or empty
};

struct NotificationsConfig {
  bool Enabled = false;
};

struct AskTrelmConfig {
  std::optional<bool> Enabled;
  std::string Hotkey;

  // Absent counts as enabled.
  bool IsEnabled() const { return Enabled.value_or(true); }
};

struct ChatConfig {
  std::string DefaultModel;
  std::string ToolsProfile;
  std::string ChatStyle;
  std::string CodingEngine;  // "auto", "off", "claudecode" or empty
  AskTrelmConfig AskTrelm;
  // Only in the default record; never read from or written to the file.
  int MaxHistoryMessages = 0;
  Duration SessionTimeout{0};
  int MaxSessions = 0;
};

struct PermissionsConfig {
  bool Enabled = false;
  std::string RulesPath;
  std::string AuditPath;
};

struct MachineConfig {
  std::string DisplayName;
};

struct MachineCareConfig {
  bool BetaEnabled = false;
};

// Retention of activity and runs in days; 0 means the default.
struct Wexa3Config {
  int ActivityRetentionDays = 0;
  int RunsRetentionDays = 0;
};

struct VoiceConfig {
  bool PttEnabled = false;
  std::string PttKey;
  std::string Language;  // a code of the voice-language table
  std::string WhisperModel;
  std::string RewriteLang;  // legacy, read only to migrate it into Language
  std::string MicDeviceID;
  std::optional<bool> LlmNormalize;
  std::string LlmPromptAddendum;
};

struct TelemetryConfig {
  std::optional<bool> Enabled;
  std::optional<bool> IncludeNetwork;
};

struct TorrentConfig {
  std::optional<bool> Enabled;
  std::string DownloadFolder;  // absolute; empty means the user's Downloads
  int64_t RateLimitBps = 0;    // bytes per second; 0 means unlimited
};

struct ExternalLink {
  std::string Label;
  std::string URL;
  std::string Tooltip;
};

struct TrayMenuConfig {
  std::vector<ExternalLink> ExternalLinks;
  bool ShowAutostart = false;
  bool ShowWebsite = false;
  bool ShowPowerBlocker = false;
};

// One per-mode fallback server: gRPC host and port, HTTP host and port, TLS.
struct ServerConfig {
  std::string Host;
  int Port = 0;
  std::string HTTPHost;
  int HTTPPort = 0;
  bool UseTLS = false;
};

struct ReconnectConfig {
  Duration InitialDelay{0};
  Duration MaxDelay{0};
  double Multiplier = 0;
  double Jitter = 0;
  int MaxAttempts = 0;
  Duration RetryDelay{0};
};

struct ConnectionHealthConfig {
  Duration HeartbeatInterval{0};
  Duration ReceiveTimeout{0};
  int MaxHeartbeatFailures = 0;
  Duration KeepaliveTime{0};
  Duration KeepaliveTimeout{0};
};

struct LogRotationConfig {
  int MaxSize = 0;
  int MaxBackups = 0;
  int MaxAge = 0;
  bool Compress = false;
};

struct AutoUpdateConfig {
  bool Enabled = false;
  Duration CheckInterval{0};
  bool AutoApply = false;
  bool NotifyOnly = false;
};

struct DaemonConfig {
  config::Mode Mode;
  Duration StartDelay{0};
  ReconnectConfig Reconnect;
  ConnectionHealthConfig ConnectionHealth;
  std::string PIDFile;
  std::string LogFile;
  std::string LogLevel;
  LogRotationConfig LogRotation;
  bool PowerBlocker = false;
  AutoUpdateConfig AutoUpdate;
  std::string AgentPassword;
  std::string MachinePin;
  int DoklemWebhookPort = 0;
};

struct Config {
  config::Mode Mode;
  config::Mode PlatformEnvironment;
  std::string LogLevel;
  std::optional<bool> PowerBlocker;
  bool Welcomed = false;
  DesktopUIConfig DesktopUI;
  NotificationsConfig Notifications;
  ChatConfig Chat;
  PermissionsConfig Permissions;
  MachineConfig Machine;
  MachineCareConfig MachineCare;
  Wexa3Config Wexa3;
  VoiceConfig Voice;
  TelemetryConfig Telemetry;
  TorrentConfig Torrent;
  std::string TrelmServerURL;
  std::string TrelmGRPCURL;
  std::string TrelmRouterURL;
  std::string TrelmMyOrigin;
  std::string TelemetryBaseURL;
  std::string ActiveServer;  // slug of a per-server entry; "none" means local only
  std::vector<std::string> SystemEmails;
  std::map<std::string, ServerConfig> Servers;  // keyed by mode
  std::string LogFormat;
  DaemonConfig Daemon;
  TrayMenuConfig TrayMenu;
  std::string WelcomeURL;

  // Absent counts as enabled.
  bool IsPowerBlockerEnabled() const { return PowerBlocker.value_or(true); }

  // Active server (endpoints.cpp).
  std::string ActiveServerSlug(const Env& env = foundation::envknob::ProcessEnv) const;
  std::string LiveActiveServerSlug(const Env& env = foundation::envknob::ProcessEnv) const;
  // Fixes the active slug in memory (trimmed); it then wins over everything.
  // Must not run concurrently with readers of the same record.
  void SetResolvedActiveServer(std::string_view slug);
  bool IsLocalOnly(const Env& env = foundation::envknob::ProcessEnv) const;
  std::optional<ServerEntry> activeServerEntry(
      const Env& env = foundation::envknob::ProcessEnv) const;
  std::string ActiveServerMachinePin(const Env& env = foundation::envknob::ProcessEnv) const;
  std::optional<std::array<uint8_t, 32>> ActiveServerSPKIPin(
      const Env& env = foundation::envknob::ProcessEnv) const;
  bool RequiresAuthForActiveServer(const Env& env = foundation::envknob::ProcessEnv) const;

  // Modes.
  config::Mode effectiveServerMode(const Env& env = foundation::envknob::ProcessEnv) const;
  config::Mode PlatformEnvironmentMode() const;

  // Daemon and server addresses.
  std::string GetHTTPServerURL(const Env& env = foundation::envknob::ProcessEnv) const;
  std::string TrelmServerBaseURL(const Env& env = foundation::envknob::ProcessEnv) const;
  std::string TrelmLLMGatewayURL(const Env& env = foundation::envknob::ProcessEnv) const;
  bool TrelmUseTLS(const Env& env = foundation::envknob::ProcessEnv) const;
  std::string TrelmGRPCAddress(const Env& env = foundation::envknob::ProcessEnv) const;
  std::string GetServerAddress(const Env& env = foundation::envknob::ProcessEnv) const;
  ServerConfig GetServerConfig(const Env& env = foundation::envknob::ProcessEnv) const;
  std::string GetHTTPAddress(const Env& env = foundation::envknob::ProcessEnv) const;
  std::optional<ServerConfig> effectiveServerFromTrelmURL(
      const Env& env = foundation::envknob::ProcessEnv) const;

  // Platform endpoints.
  std::string PlatformBaseURL(const Env& env = foundation::envknob::ProcessEnv) const;
  std::string TrelmRouterBaseURL(const Env& env = foundation::envknob::ProcessEnv) const;
  std::string MyOrigin(const Env& env = foundation::envknob::ProcessEnv) const;
  std::string CLISetupURL(const Env& env = foundation::envknob::ProcessEnv) const;
  std::string TelemetryIngestBaseURL(const Env& env = foundation::envknob::ProcessEnv) const;
  bool IsTelemetryEnabled(const Env& env = foundation::envknob::ProcessEnv) const;
  ResolvedEndpoints ResolveEndpoints(const Env& env = foundation::envknob::ProcessEnv) const;

  // Other settings.
  bool IsAdmin(std::string_view email) const;
  // A showable name from machine.display_name, TRELM_MACHINE_NAME or the
  // host name, whichever is first not blank.
  std::string EffectiveMachineDisplayName(const Env& env = foundation::envknob::ProcessEnv) const;
  bool IsTorrentEnabled() const { return Torrent.Enabled.value_or(false); }
  std::string ResolvedTorrentFolder() const;

 private:
  std::string resolvedActiveServer;
};

// A new default record: every group at its default, both built-in servers.
Config DefaultConfig(const Env& env = foundation::envknob::ProcessEnv);
// The chat defaults; reads TRELM_DEFAULT_MODEL on every call.
ChatConfig DefaultChatConfig(const Env& env = foundation::envknob::ProcessEnv);
// The daemon defaults; the PID and log files come from the per-user paths.
DaemonConfig DefaultDaemonConfig();

// The built-in server's URL of a mode ("dev" or "prod"); empty otherwise.
std::string BuiltinServerURL(std::string_view mode);
// The slug of the built-in server of "dev" or "prod"; empty for anything else.
std::string BuiltinDefaultSlugForMode(std::string_view mode);
// The mode whose built-in slug is `slug`, when exactly one mode has it.
std::optional<config::Mode> ModeForBuiltinSlug(std::string_view slug);

struct VoiceLanguage {
  std::string_view Code;
  std::string_view Name;
  std::string_view NativeName;
};
extern const std::array<VoiceLanguage, 15> voiceLanguages;

}  // namespace trelm::config
