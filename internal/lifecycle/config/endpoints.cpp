// Where the system's servers are: each answer is computed on demand from, in
// falling precedence, the environment, a configuration key, the active
// per-server entry and a per-mode built-in default. Nothing is cached.
#include <charconv>

#include "internal/foundation/envknob/envknob.h"
#include "internal/foundation/machinename/machinename.h"
#include "internal/foundation/netaddr/netaddr.h"
#include "internal/foundation/netaddr/urlhost.h"
#include "internal/foundation/paths/paths.h"
#include "internal/lifecycle/config/config.h"
#include "internal/lifecycle/config/decode.h"
#include "internal/lifecycle/config/server_url.h"
#include "internal/lifecycle/config/settings.h"
#include "internal/runtime/filepath.h"
#include "internal/runtime/files.h"
#include "internal/runtime/strings.h"

namespace trelm::config {
namespace {

namespace envknob = foundation::envknob;
namespace netaddr = foundation::netaddr;

constexpr std::string_view kLocalOnlySlug = "none";
constexpr std::string_view kCLISetupPath = "/private/cli/setup";

std::string TrimTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

std::string Trimmed(std::string_view s) { return std::string(rt::TrimSpace(s)); }

struct EndpointSet {
  std::string platform;
  std::string router;
  std::string origin;
};

EndpointSet EndpointsFor(std::string_view platformMode) {
  if (platformMode == kModeDev) {
    return {netaddr::LoopbackHTTP(8000), netaddr::LoopbackHTTP(8001), netaddr::LoopbackHTTP(3002)};
  }
  return {std::string(settings::kProdPlatformBaseURL), std::string(settings::kProdRouterBaseURL),
          std::string(settings::kProdMyOrigin)};
}

// A decimal port text as a number; nothing when it does not convert.
std::optional<int> PortNumber(std::string_view text) {
  int n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// The URL's port, or the scheme's default; 0 when it does not convert.
int defaultedPort(const foundation::netaddr::URLHost& u) {
  std::string port = u.port;
  if (port.empty()) port = u.scheme == "https" ? "443" : "80";
  return PortNumber(port).value_or(0);
}

// Host and port of a gRPC address, split at the last colon without any
// bracket handling.
void ApplyGRPCAddr(std::string_view addr, ServerConfig& out) {
  const size_t i = addr.rfind(':');
  if (addr.empty() || i == std::string_view::npos) return;
  out.Host = std::string(addr.substr(0, i));
  if (auto port = PortNumber(addr.substr(i + 1))) out.Port = *port;
}

ServerConfig serverConfigFromEntry(const ServerEntry& entry) {
  ServerConfig out;
  out.UseTLS = entry.TLS;
  if (!entry.URL.empty()) {
    if (auto u = netaddr::ParseURLHost(entry.URL); u && !u->hostport.empty()) {
      out.HTTPHost = u->hostname;
      out.UseTLS = u->scheme == "https";
      if (int port = defaultedPort(*u); port > 0) out.HTTPPort = port;
    }
  }
  ApplyGRPCAddr(grpcAddrFromEntry(&entry), out);
  return out;
}

}  // namespace

std::string rawActiveServerFromDisk(const std::string& dir) {
  auto data = rt::ReadFile(rt::JoinPath({dir, "config.yaml"}), rt::kMaxConfigFileSize);
  if (!data.ok()) return "";
  auto doc = ParseYAML(*data);
  if (!doc.ok() || doc->kind != Value::Kind::Map) return "";
  const Value* v = doc->Find("active_server");
  std::string slug;
  if (v == nullptr || v->IsNull() || decode::Into(*v, "active_server", slug)) return "";
  return slug;
}

std::string Config::ActiveServerSlug(const Env& env) const {
  if (!resolvedActiveServer.empty()) return resolvedActiveServer;
  if (auto v = envknob::String("TRELM_ACTIVE_SERVER", "", env); !v.empty()) return v;
  return Trimmed(ActiveServer);
}

std::string Config::LiveActiveServerSlug(const Env& env) const {
  if (!resolvedActiveServer.empty()) return resolvedActiveServer;
  if (auto v = envknob::String("TRELM_ACTIVE_SERVER", "", env); !v.empty()) return v;
  if (auto v = Trimmed(rawActiveServerFromDisk(foundation::paths::Paths().ConfigDir)); !v.empty()) {
    return v;
  }
  return Trimmed(ActiveServer);
}

void Config::SetResolvedActiveServer(std::string_view slug) { resolvedActiveServer = Trimmed(slug); }

bool Config::IsLocalOnly(const Env& env) const { return ActiveServerSlug(env) == kLocalOnlySlug; }

std::optional<ServerEntry> Config::activeServerEntry(const Env& env) const {
  const std::string slug = ActiveServerSlug(env);
  if (slug.empty() || slug == kLocalOnlySlug) return std::nullopt;
  auto entry = LoadServerEntry(slug);
  if (!entry.ok() || entry->URL.empty()) return std::nullopt;
  if (auto repaired = repairPublicPlaintextEntry(*entry)) return repaired;
  return std::move(*entry);
}

std::string Config::ActiveServerMachinePin(const Env& env) const {
  auto entry = activeServerEntry(env);
  return entry ? entry->MachinePin : "";
}

std::optional<std::array<uint8_t, 32>> Config::ActiveServerSPKIPin(const Env& env) const {
  auto entry = activeServerEntry(env);
  if (!entry || entry->SPKIPin.size() != 64) return std::nullopt;
  std::array<uint8_t, 32> pin{};
  for (size_t i = 0; i < pin.size(); ++i) {
    const char* p = entry->SPKIPin.data() + 2 * i;
    auto [end, ec] = std::from_chars(p, p + 2, pin[i], 16);
    if (ec != std::errc() || end != p + 2) return std::nullopt;
  }
  return pin;
}

bool Config::RequiresAuthForActiveServer(const Env& env) const {
  if (ActiveServerSlug(env) == kLocalOnlySlug) return false;
  if (auto entry = activeServerEntry(env)) return entry->RequiresAuth();
  return !netaddr::IsLoopbackTarget(GetServerAddress(env));
}

config::Mode Config::effectiveServerMode(const Env& env) const {
  if (auto mode = ModeForBuiltinSlug(ActiveServerSlug(env))) return *mode;
  return Mode;
}

config::Mode Config::PlatformEnvironmentMode() const {
  for (const auto& m : {PlatformEnvironment, Mode}) {
    if (m == kModeDev || m == kModeProd) return m;
  }
  return config::Mode(kModeProd);
}

std::string Config::GetHTTPServerURL(const Env& env) const {
  if (auto entry = activeServerEntry(env); entry && !entry->URL.empty()) return entry->URL;
  if (auto base = TrelmServerBaseURL(env); !base.empty()) return base;
  ServerConfig s;
  if (auto it = Servers.find(effectiveServerMode(env)); it != Servers.end()) s = it->second;
  return netaddr::HTTPURL(s.HTTPHost, s.HTTPPort, s.UseTLS);
}

std::string Config::TrelmServerBaseURL(const Env& env) const {
  if (auto v = envknob::String("TRELM_SERVER_URL", "", env); !v.empty()) {
    return TrimTrailingSlashes(v);
  }
  if (!TrelmServerURL.empty()) return TrimTrailingSlashes(TrelmServerURL);
  if (auto entry = activeServerEntry(env)) return TrimTrailingSlashes(entry->URL);
  return BuiltinServerURL(effectiveServerMode(env));
}

std::string Config::TrelmLLMGatewayURL(const Env& env) const {
  const std::string base = TrelmServerBaseURL(env);
  return base.empty() ? "" : base + "/v1";
}

bool Config::TrelmUseTLS(const Env& env) const {
  return TrelmServerBaseURL(env).starts_with("https://");
}

std::string Config::TrelmGRPCAddress(const Env& env) const {
  if (auto v = envknob::String("TRELM_GRPC_URL", "", env); !v.empty()) return v;
  if (!TrelmGRPCURL.empty()) return TrelmGRPCURL;
  auto entry = activeServerEntry(env);
  if (auto addr = grpcAddrFromEntry(entry ? &*entry : nullptr); !addr.empty()) return addr;
  if (auto base = TrelmServerBaseURL(env); !base.empty()) return grpcAddrFromURL(base);
  return "";
}

std::string Config::GetServerAddress(const Env& env) const {
  if (auto addr = TrelmGRPCAddress(env); !addr.empty()) return addr;
  ServerConfig s;
  if (auto it = Servers.find(effectiveServerMode(env)); it != Servers.end()) s = it->second;
  return netaddr::HostPort(s.Host, s.Port);
}

std::optional<ServerConfig> Config::effectiveServerFromTrelmURL(const Env& env) const {
  const std::string base = TrelmServerBaseURL(env);
  const std::string grpc = TrelmGRPCAddress(env);
  if (base.empty() && grpc.empty()) return std::nullopt;
  ServerConfig out;
  if (auto u = netaddr::ParseURLHost(base); u && !u->hostport.empty()) {
    out.HTTPHost = u->hostname;
    out.UseTLS = u->scheme == "https";
    if (int port = defaultedPort(*u); port > 0) out.HTTPPort = port;
  }
  ApplyGRPCAddr(grpc, out);
  return out;
}

ServerConfig Config::GetServerConfig(const Env& env) const {
  if (auto entry = activeServerEntry(env)) return serverConfigFromEntry(*entry);
  if (auto fromURL = effectiveServerFromTrelmURL(env)) return *fromURL;
  if (auto it = Servers.find(effectiveServerMode(env)); it != Servers.end()) return it->second;
  return {};
}

std::string Config::GetHTTPAddress(const Env& env) const {
  const ServerConfig s = GetServerConfig(env);
  return netaddr::HostPort(s.HTTPHost, s.HTTPPort);
}

std::string Config::PlatformBaseURL(const Env& env) const {
  if (auto v = envknob::String("TRELM_API_BASE_URL", "", env); !v.empty()) {
    return TrimTrailingSlashes(v);
  }
  if (!TelemetryBaseURL.empty()) return TrimTrailingSlashes(TelemetryBaseURL);
  return TrimTrailingSlashes(EndpointsFor(PlatformEnvironmentMode()).platform);
}

std::string Config::TrelmRouterBaseURL(const Env& env) const {
  if (auto v = envknob::String("TRELM_ROUTER_URL", TrelmRouterURL, env); !v.empty()) {
    return TrimTrailingSlashes(v);
  }
  return EndpointsFor(PlatformEnvironmentMode()).router;
}

std::string Config::MyOrigin(const Env& env) const {
  if (auto v = envknob::String("TRELM_MY_ORIGIN", TrelmMyOrigin, env); !v.empty()) {
    return TrimTrailingSlashes(v);
  }
  return EndpointsFor(PlatformEnvironmentMode()).origin;
}

std::string Config::CLISetupURL(const Env& env) const {
  return MyOrigin(env) + std::string(kCLISetupPath);
}

std::string Config::TelemetryIngestBaseURL(const Env& env) const {
  if (auto v = envknob::String("TRELM_TELEMETRY_URL", "", env); !v.empty()) {
    return TrimTrailingSlashes(v);
  }
  return PlatformBaseURL(env);
}

bool Config::IsTelemetryEnabled(const Env& env) const {
  return envknob::Bool("TRELM_TELEMETRY", Telemetry.Enabled.value_or(true), env);
}

ResolvedEndpoints Config::ResolveEndpoints(const Env& env) const {
  ResolvedEndpoints r;
  r.Mode = PlatformEnvironmentMode();
  r.RawMode = r.Mode;
  r.Relay = GetHTTPServerURL(env);
  r.Router = TrelmRouterBaseURL(env);
  r.Platform = PlatformBaseURL(env);
  r.My = MyOrigin(env);
  r.CLISetup = r.My + std::string(kCLISetupPath);
  r.RouterKeyConfigured = !envknob::String("TRELM_ROUTER_API_KEY", "", env).empty();
  return r;
}

bool Config::IsAdmin(std::string_view email) const {
  if (email.empty()) return false;
  const std::string e = rt::ToLower(email);
  for (const auto& p : SystemEmails) {
    const std::string pattern = rt::ToLower(p);
    if (pattern == e) return true;
    if (pattern.starts_with("*@") && e.ends_with(std::string_view(pattern).substr(1))) return true;
  }
  return false;
}

std::string Config::EffectiveMachineDisplayName(const Env& env) const {
  std::string raw = Trimmed(Machine.DisplayName);
  if (raw.empty()) raw = envknob::String("TRELM_MACHINE_NAME", "", env);
  if (raw.empty()) raw = foundation::paths::GetHostname();
  return foundation::machinename::FallbackDisplay(raw, "");
}

std::string Config::ResolvedTorrentFolder() const {
  return Torrent.DownloadFolder.empty() ? foundation::paths::DownloadsDir() : Torrent.DownloadFolder;
}

}  // namespace trelm::config
