/*
 * Validates a decoded configuration and reports every problem at once. Validate runs its checks in
 * a fixed order and appends each problem, as a ConfigError, to one vector. Only if that vector is
 * non-empty does it wrap the list in a single ConfigErrors, whose Text shows one problem as is, or
 * several as a numbered list. validateServerEntry, validateHostPort and validateTorrent return
 * problems for Validate to append. cutValue limits every reported value to a bounded length. The
 * one change Validate makes to the configuration is clearing an active_server whose per-server
 * entry cannot be loaded.
 */
#include "internal/lifecycle/config/validate.h"

#include <charconv>
#include <cmath>

#include "internal/foundation/modelalias/modelalias.h"
#include "internal/lifecycle/config/server_url.h"
#include "internal/runtime/gofmt.h"

namespace trelm::config {
namespace {

constexpr size_t kMaxValueBytes = 80;

bool IsMode(std::string_view m) { return m == kModeDev || m == kModeProd; }

std::string ServersField(std::string_view mode, std::string_view suffix) {
  return "servers." + std::string(mode) + std::string(suffix);
}

}  // namespace

std::string cutValue(std::string_view value) {
  if (value.size() <= kMaxValueBytes) return std::string(value);
  // A 100-byte value is reported as its first 80 bytes followed by "…".
  return std::string(value.substr(0, kMaxValueBytes)) + "…";
}

std::string ConfigError::Error() const {
  std::string s = Field + ": " + Reason + " (value=" + rt::Quote(Value) + ")";
  if (!Hint.empty()) s += " — " + Hint;
  return s;
}

std::string ConfigErrors::Text() const {
  if (list_.empty()) return "";
  if (list_.size() == 1) return list_[0].Error();
  // With two problems, the text is "2 config problems:", then "\n  1. " and "\n  2. ", each
  // followed by one problem's Error text.
  std::string s = std::to_string(list_.size()) + " config problems:";
  for (size_t i = 0; i < list_.size(); ++i) {
    s += "\n  " + std::to_string(i + 1) + ". " + list_[i].Error();
  }
  return s;
}

std::optional<LooseHostPort> splitHostPortLoose(std::string_view text) {
  // The split is at the last colon, so "::1:80" gives host "::1" and port "80". The port is not
  // checked to be numeric, so "a:b" passes, while ":80" and "host:" fail.
  const size_t i = text.rfind(':');
  if (i == std::string_view::npos || i == 0 || i + 1 == text.size()) return std::nullopt;
  return LooseHostPort{std::string(text.substr(0, i)), std::string(text.substr(i + 1))};
}

std::optional<ConfigError> validateHostPort(std::string_view field, std::string_view value) {
  if (splitHostPortLoose(value)) return std::nullopt;
  return ConfigError{std::string(field), cutValue(value), "invalid_host_port",
                     "expected \"host:port\""};
}

std::optional<ConfigError> validateServerEntry(const ServerEntry& entry) {
  // An empty URL is tested first so the report can carry the recreate hint instead of the parser's
  // generic message.
  if (entry.URL.empty()) {
    return ConfigError{"active_server.url", "", "empty",
                       "the per-server YAML has no url field — re-run 'trelm join <join-key> "
                       "--server <url>' to recreate it"};
  }
  // The parse is used only as a check; its notes and canonical form are discarded.
  if (auto parsed = ParseServerURL(entry.URL); !parsed.ok()) {
    return ConfigError{"active_server.url", cutValue(entry.URL), "invalid_url",
                       parsed.error().Text()};
  }
  // At most one problem is reported per entry: a URL problem returns before grpc_url is looked at.
  if (!entry.GRPCURL.empty()) return validateHostPort("active_server.grpc_url", entry.GRPCURL);
  return std::nullopt;
}

std::vector<ConfigError> validateTorrent(const Config& cfg) {
  std::vector<ConfigError> out;
  const auto& folder = cfg.Torrent.DownloadFolder;
  // Only a leading '/' counts as absolute, so "~/Downloads" and relative paths are rejected.
  if (!folder.empty() && folder[0] != '/') {
    out.push_back({"torrent.download_folder", cutValue(folder), "not_absolute",
                   "download_folder must be an absolute path (or empty for the OS Downloads dir)"});
  }
  if (cfg.Torrent.RateLimitBps < 0) {
    out.push_back({"torrent.rate_limit_bps", "", "negative",
                   "rate_limit_bps must be >= 0 (0 = unlimited)"});
  }
  return out;
}

rt::Error Validate(Config* cfg) {
  if (cfg == nullptr) {
    return rt::MakeError<ConfigErrors>(
        std::vector<ConfigError>{{"config", "", "nil", "Config struct is nil"}});
  }
  std::vector<ConfigError> errs;
  const auto add = [&](std::string field, std::string_view value, std::string reason,
                       std::string hint) {
    errs.push_back({std::move(field), cutValue(value), std::move(reason), std::move(hint)});
  };

  // Mode and platform_environment are checked separately, so both can be reported in one run.
  if (!IsMode(cfg->Mode)) add("mode", cfg->Mode, "unknown_mode", "expected \"dev\" or \"prod\"");
  if (!IsMode(cfg->PlatformEnvironment)) {
    add("platform_environment", cfg->PlatformEnvironment, "unknown_platform_environment",
        "expected \"dev\" or \"prod\"");
  }

  // The raw key is checked, not TRELM_ACTIVE_SERVER. An entry that cannot be
  // loaded is forgotten rather than reported.
  if (const std::string slug = cfg->ActiveServer; !slug.empty() && slug != "none") {
    // A malformed slug is reported and never used to build a path; the load below runs only for a
    // slug that passed.
    if (rt::Error e = validateSlug(slug)) {
      add("active_server", slug, "invalid_slug", e.Text());
    } else if (auto entry = LoadServerEntry(slug); !entry.ok()) {
      // This changes the caller's configuration, so later code sees no active server. Not-found
      // and parse failures are handled the same way.
      cfg->ActiveServer.clear();
    } else if (auto problem = validateServerEntry(*entry)) {
      errs.push_back(*problem);
    }
  }

  if (!cfg->TrelmServerURL.empty()) {
    if (auto parsed = ParseServerURL(cfg->TrelmServerURL); !parsed.ok()) {
      add("trelm_server_url", cfg->TrelmServerURL, "invalid_url", parsed.error().Text());
    }
  }
  if (!cfg->TrelmGRPCURL.empty()) {
    if (auto problem = validateHostPort("trelm_grpc_url", cfg->TrelmGRPCURL)) {
      errs.push_back(*problem);
    }
  }

  // The servers block is checked only under a known mode, so a bad mode yields just unknown_mode,
  // with no missing_entry as well.
  if (IsMode(cfg->Mode)) {
    const std::string& mode = cfg->Mode;
    auto it = cfg->Servers.find(mode);
    if (it == cfg->Servers.end()) {
      add(ServersField(mode, ""), "", "missing_entry",
          "delete config.yaml and relaunch to regenerate defaults — this entry should never be "
          "missing under normal use");
    } else {
      const ServerConfig& s = it->second;
      if (s.Host.empty()) {
        add(ServersField(mode, ".host"), "", "empty",
            "set servers." + mode + ".host to a hostname or IP (e.g. \"127.0.0.1\")");
      }
      if (s.HTTPHost.empty()) {
        add(ServersField(mode, ".http_host"), "", "empty",
            "set servers." + mode + ".http_host to a hostname or IP (e.g. \"127.0.0.1\")");
      }
      // The range check is inclusive, so 0 and 65536 are rejected while 1 and 65535 pass.
      if (s.Port < 1 || s.Port > 65535) {
        add(ServersField(mode, ".port"), std::to_string(s.Port), "out_of_range",
            "port must be in 1..65535");
      }
      if (s.HTTPPort < 1 || s.HTTPPort > 65535) {
        add(ServersField(mode, ".http_port"), std::to_string(s.HTTPPort), "out_of_range",
            "port must be in 1..65535");
      }
    }
  }

  const ChatConfig& chat = cfg->Chat;
  // An empty default model is allowed; only a set value that is a legacy alias is flagged.
  if (!chat.DefaultModel.empty() && foundation::modelalias::IsLegacyAlias(chat.DefaultModel)) {
    add("chat.default_model", chat.DefaultModel, "legacy_alias",
        "legacy alias is no longer supported; set chat.default_model: auto or a concrete model id");
  }
  // The allowed words are compared exactly and case-sensitively; an empty value is accepted.
  if (const auto& q = cfg->DesktopUI.ConfirmBeforeQuit;
      !q.empty() && q != "smart" && q != "always" && q != "never") {
    add("desktop_ui.confirm_before_quit", q, "unknown_mode",
        "must be \"smart\", \"always\", or \"never\"");
  }
  if (const auto& e = chat.CodingEngine;
      !e.empty() && e != "auto" && e != "off" && e != "claudecode") {
    add("chat.coding_engine", e, "unknown_engine", "must be \"auto\", \"off\", or \"claudecode\"");
  }

  const DaemonConfig& d = cfg->Daemon;
  // Zero is rejected as well as negative durations, because the test is <=.
  if (d.ConnectionHealth.HeartbeatInterval <= Duration::zero()) {
    add("daemon.connection_health.heartbeat_interval",
        rt::FormatDuration(d.ConnectionHealth.HeartbeatInterval), "non_positive",
        "heartbeat interval must be > 0 (e.g. 30s)");
  }
  const ReconnectConfig& r = d.Reconnect;
  if (r.InitialDelay <= Duration::zero()) {
    add("daemon.reconnect.initial_delay", rt::FormatDuration(r.InitialDelay), "non_positive",
        "initial_delay must be > 0");
  }
  // A max_delay of zero or less skips this check; only a positive cap below initial_delay is
  // flagged, e.g. initial 5s with max 2s.
  if (r.MaxDelay > Duration::zero() && r.MaxDelay < r.InitialDelay) {
    add("daemon.reconnect.max_delay", rt::FormatDuration(r.MaxDelay), "out_of_order",
        "max_delay must be >= initial_delay");
  }
  // A multiplier of exactly 0 is exempt; 0.5 is flagged, and 1.0 or more passes.
  if (r.Multiplier != 0 && r.Multiplier < 1.0) {
    add("daemon.reconnect.multiplier", rt::FormatV(r.Multiplier), "out_of_range",
        "multiplier must be >= 1.0");
  }

  const auto retention = [&](const char* field, int days) {
    // 0 means the default; otherwise the value must be 1..3650, so -1 and 4000 are both reported.
    if (days != 0 && (days < 1 || days > 3650)) {
      add(field, std::to_string(days), "out_of_range", "must be 1..3650 (or 0 for default)");
    }
  };
  retention("wexa3.activity_retention_days", cfg->Wexa3.ActivityRetentionDays);
  retention("wexa3.runs_retention_days", cfg->Wexa3.RunsRetentionDays);

  // Torrent problems come last, after all the checks above.
  for (auto& problem : validateTorrent(*cfg)) errs.push_back(std::move(problem));

  // An empty rt::Error means success, which is how callers test it in `if (rt::Error e = …)`.
  if (errs.empty()) return {};
  return rt::MakeError<ConfigErrors>(std::move(errs));
}

}  // namespace trelm::config
