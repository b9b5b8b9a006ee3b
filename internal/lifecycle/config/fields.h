// The key of every record field that the configuration files carry, in one
// place for decoding and encoding alike. `v(key, field)` is called per field;
// fields without a key (defaults-only values) are not listed.
#pragma once

#include "internal/lifecycle/config/config.h"
#include "internal/lifecycle/config/server_entry.h"

namespace trelm::config::fields {

// Each key is the YAML name of the field after it, and one list drives both reading and writing,
// so renaming a key changes the file format both ways and an existing file's value under the old
// key is no longer picked up. Keys must stay lower case because LayeredReader folds every file key
// to lower case before the tree is decoded.
template <class V>
void Fields(V& v, DesktopUIConfig& c) {
  v("always_on_top", c.AlwaysOnTop);
  v("show_fab", c.ShowFab);
  v("sound_enabled", c.SoundEnabled);
  v("onboarding_complete", c.OnboardingComplete);
  // auto_connect and sound_enabled are put back to their defaults by ensureDesktopUIDefaults when
  // the file's desktop_ui group leaves them out, because a group given in the file replaces the
  // default group as a whole.
  v("auto_connect", c.AutoConnect);
  v("confirm_before_quit", c.ConfirmBeforeQuit);
}

template <class V>
void Fields(V& v, NotificationsConfig& c) {
  // loadConfig resets notifications.enabled to its default when no variable or file sets exactly
  // this path.
  v("enabled", c.Enabled);
}

template <class V>
void Fields(V& v, AskTrelmConfig& c) {
  v("enabled", c.Enabled);
  v("hotkey", c.Hotkey);
}

template <class V>
void Fields(V& v, ChatConfig& c) {
  // ensureChatDefaults fills default_model and tools_profile from the chat defaults when unset,
  // but a non-empty decoded default_model is kept.
  v("default_model", c.DefaultModel);
  v("tools_profile", c.ToolsProfile);
  v("chat_style", c.ChatStyle);
  v("coding_engine", c.CodingEngine);
  // A nested group, so its automatic variable names carry both levels, for example
  // TRELM_CHAT_ASK_TRELM_ENABLED.
  v("ask_trelm", c.AskTrelm);
}

template <class V>
void Fields(V& v, PermissionsConfig& c) {
  v("enabled", c.Enabled);
  v("rules_path", c.RulesPath);
  v("audit_path", c.AuditPath);
}

template <class V>
void Fields(V& v, MachineConfig& c) {
  v("display_name", c.DisplayName);
}

template <class V>
void Fields(V& v, MachineCareConfig& c) {
  v("beta_enabled", c.BetaEnabled);
}

template <class V>
void Fields(V& v, Wexa3Config& c) {
  v("activity_retention_days", c.ActivityRetentionDays);
  v("runs_retention_days", c.RunsRetentionDays);
}

template <class V>
void Fields(V& v, VoiceConfig& c) {
  v("ptt_enabled", c.PttEnabled);
  v("ptt_key", c.PttKey);
  v("language", c.Language);
  v("whisper_model", c.WhisperModel);
  // rewrite_lang is only a legacy source: when language is empty, loadConfig maps it to a language
  // code, and "en" is used if that gives nothing.
  v("rewrite_lang", c.RewriteLang);
  v("mic_device_id", c.MicDeviceID);
  v("llm_normalize", c.LlmNormalize);
  v("llm_prompt_addendum", c.LlmPromptAddendum);
}

template <class V>
void Fields(V& v, TelemetryConfig& c) {
  v("enabled", c.Enabled);
  v("include_network", c.IncludeNetwork);
}

template <class V>
void Fields(V& v, TorrentConfig& c) {
  v("enabled", c.Enabled);
  v("download_folder", c.DownloadFolder);
  v("rate_limit_bps", c.RateLimitBps);
}

template <class V>
void Fields(V& v, ServerConfig& c) {
  v("host", c.Host);
  v("port", c.Port);
  v("http_host", c.HTTPHost);
  v("http_port", c.HTTPPort);
  v("use_tls", c.UseTLS);
}

template <class V>
void Fields(V& v, ReconnectConfig& c) {
  v("initial_delay", c.InitialDelay);
  v("max_delay", c.MaxDelay);
  v("multiplier", c.Multiplier);
  v("jitter", c.Jitter);
  v("max_attempts", c.MaxAttempts);
  v("retry_delay", c.RetryDelay);
}

template <class V>
void Fields(V& v, ConnectionHealthConfig& c) {
  v("heartbeat_interval", c.HeartbeatInterval);
  v("receive_timeout", c.ReceiveTimeout);
  v("max_heartbeat_failures", c.MaxHeartbeatFailures);
  v("keepalive_time", c.KeepaliveTime);
  v("keepalive_timeout", c.KeepaliveTimeout);
}

template <class V>
void Fields(V& v, LogRotationConfig& c) {
  v("max_size", c.MaxSize);
  v("max_backups", c.MaxBackups);
  v("max_age", c.MaxAge);
  v("compress", c.Compress);
}

template <class V>
void Fields(V& v, AutoUpdateConfig& c) {
  v("enabled", c.Enabled);
  v("check_interval", c.CheckInterval);
  v("auto_apply", c.AutoApply);
  v("notify_only", c.NotifyOnly);
}

template <class V>
void Fields(V& v, DaemonConfig& c) {
  // Both mode and log_level here are overwritten after decoding: log_level always takes the
  // top-level log_level, and mode takes the top-level mode when that is non-empty.
  v("mode", c.Mode);
  v("start_delay", c.StartDelay);
  v("reconnect", c.Reconnect);
  v("connection_health", c.ConnectionHealth);
  v("pid_file", c.PIDFile);
  v("log_file", c.LogFile);
  v("log_level", c.LogLevel);
  v("log_rotation", c.LogRotation);
  // Replaced after decoding by the result of Config::IsPowerBlockerEnabled.
  v("power_blocker", c.PowerBlocker);
  v("auto_update", c.AutoUpdate);
  // Also fed by TRELM_AGENT_PASSWORD, which is bound to this path but checked after
  // TRELM_DAEMON_AGENT_PASSWORD.
  v("agent_password", c.AgentPassword);
  // Replaced by the active server entry's machine_pin whenever that entry has a non-empty one.
  v("machine_pin", c.MachinePin);
  v("doklem_webhook_port", c.DoklemWebhookPort);
}

template <class V>
void Fields(V& v, Config& c) {
  v("mode", c.Mode);
  v("platform_environment", c.PlatformEnvironment);
  v("log_level", c.LogLevel);
  v("power_blocker", c.PowerBlocker);
  v("welcomed", c.Welcomed);
  v("desktop_ui", c.DesktopUI);
  v("notifications", c.Notifications);
  v("chat", c.Chat);
  v("permissions", c.Permissions);
  v("machine", c.Machine);
  v("machine_care", c.MachineCare);
  v("wexa3", c.Wexa3);
  v("voice", c.Voice);
  v("telemetry", c.Telemetry);
  v("torrent", c.Torrent);
  v("trelm_server_url", c.TrelmServerURL);
  v("trelm_grpc_url", c.TrelmGRPCURL);
  v("trelm_router_url", c.TrelmRouterURL);
  v("trelm_my_origin", c.TrelmMyOrigin);
  v("telemetry_base_url", c.TelemetryBaseURL);
  v("active_server", c.ActiveServer);
  // Completed after decoding: modes missing here are copied from the defaults, and empty hosts or
  // zero ports in a listed mode are filled from that mode's default.
  v("servers", c.Servers);
  v("log_format", c.LogFormat);
  v("daemon", c.Daemon);
}

template <class V>
void Fields(V& v, AuthEntry& c) {
  v("access_token", c.AccessToken);
  v("refresh_token", c.RefreshToken);
  v("expires_at", c.ExpiresAt);
  v("user_id", c.UserID);
  v("user_email", c.UserEmail);
  v("workspace_id", c.WorkspaceID);
  v("workspace_name", c.WorkspaceName);
  v("has_token", c.HasToken);
}

template <class V>
void Fields(V& v, ServerEntry& c) {
  v("url", c.URL);
  v("grpc_url", c.GRPCURL);
  v("tls", c.TLS);
  v("kind", c.Kind);
  v("display_name", c.DisplayName);
  v("auth", c.Auth);
  v("last_login", c.LastLogin);
  v("allow_anonymous", c.AllowAnonymous);
  v("spki_pin", c.SPKIPin);
  v("machine_pin", c.MachinePin);
}

}  // namespace trelm::config::fields
