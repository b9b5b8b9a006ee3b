#include "internal/foundation/paths/paths.h"

#include <limits.h>
#include <unistd.h>

#include "internal/foundation/paths/home.h"
#include "internal/runtime/filepath.h"

namespace trelm::foundation::paths {

PlatformPaths buildPlatformPaths(std::string_view home) {
  PlatformPaths p;
  p.ConfigDir = rt::JoinPath({home, "Library", "Application Support", "trelm"});
  p.DataDir = p.ConfigDir;
  p.CacheDir = rt::JoinPath({home, "Library", "Caches", "trelm"});
  p.StateDir = p.ConfigDir;
  p.LogDir = rt::JoinPath({home, "Library", "Logs", "trelm"});
  p.PIDDir = p.ConfigDir;
  p.RunDir = rt::JoinPath({home, ".trelm", "run"});
  p.BrowserDir = rt::JoinPath({p.DataDir, "browser"});
  p.MonitorDir = rt::JoinPath({p.DataDir, "monitor"});
  p.PluginsDir = rt::JoinPath({p.DataDir, "plugins"});
  p.SkillsDir = rt::JoinPath({p.DataDir, "skills"});
  p.SkillEnvsDir = rt::JoinPath({p.DataDir, "skill-envs"});
  p.TriggersDir = rt::JoinPath({p.DataDir, "triggers"});
  return p;
}

PlatformPaths Paths() {
  // Initialised once; concurrent first callers wait for it.
  static const PlatformPaths cached = buildPlatformPaths(GetHomeDir());
  return cached;
}

std::string GetHomeDir() { return GetHomeDir(ProcessHomeSources()); }

std::string GetHostname() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "unknown";
  return name;
}

std::string RuntimePIDFile(const PlatformPaths& p) { return rt::JoinPath({p.RunDir, "agent.pid"}); }
std::string RuntimePIDFile() { return RuntimePIDFile(Paths()); }

std::string LogFile(const PlatformPaths& p) { return rt::JoinPath({p.LogDir, "trelm.log"}); }
std::string LogFile() { return LogFile(Paths()); }

std::string ServersDir(const PlatformPaths& p) { return rt::JoinPath({p.ConfigDir, "servers"}); }
std::string ServersDir() { return ServersDir(Paths()); }

std::string ServerFile(const PlatformPaths& p, std::string_view slug) {
  return rt::JoinPath({ServersDir(p), std::string(slug) + ".yaml"});
}
std::string ServerFile(std::string_view slug) { return ServerFile(Paths(), slug); }

std::string DownloadsDir() { return rt::JoinPath({GetHomeDir(), "Downloads"}); }

}  // namespace trelm::foundation::paths
