// Per-user directories and files, the home directory (that of the invoking
// user when running as root through sudo, doas or pkexec), the host name and
// the slug that names a server's file. Computes paths only: creates nothing.
#pragma once

#include <string>
#include <string_view>

namespace trelm::foundation::paths {

// The per-user directory set. One layout on every platform: the
// "Library" tree of the home directory, and a hidden run directory.
struct PlatformPaths {
  std::string ConfigDir;     // ~/Library/Application Support/trelm
  std::string DataDir;       // same as ConfigDir
  std::string CacheDir;      // ~/Library/Caches/trelm
  std::string StateDir;      // same as ConfigDir
  std::string LogDir;        // ~/Library/Logs/trelm
  std::string PIDDir;        // same as ConfigDir
  std::string RunDir;        // ~/.trelm/run
  std::string BrowserDir;    // DataDir/browser
  std::string MonitorDir;    // DataDir/monitor
  std::string PluginsDir;    // DataDir/plugins
  std::string SkillsDir;     // DataDir/skills
  std::string SkillEnvsDir;  // DataDir/skill-envs
  std::string TriggersDir;   // DataDir/triggers

  friend bool operator==(const PlatformPaths&, const PlatformPaths&) = default;
};

// The process's directory set, computed from GetHomeDir on the first call
// and never again (later changes of HOME or of the user are not seen).
// Every caller gets its own copy.
PlatformPaths Paths();

// The directory set under `home`, computed afresh; for components and tests
// that work on a home directory of their own.
PlatformPaths buildPlatformPaths(std::string_view home);

// The home directory of the process; never empty (see home.h).
std::string GetHomeDir();

// The host name, or "unknown" when it cannot be read or is empty.
std::string GetHostname();

// RunDir/agent.pid, LogDir/trelm.log, ConfigDir/servers and
// ConfigDir/servers/<slug>.yaml, of the process's directory set or of `p`.
// The slug is not checked here: callers pass validated slugs.
std::string RuntimePIDFile();
std::string RuntimePIDFile(const PlatformPaths& p);
std::string LogFile();
std::string LogFile(const PlatformPaths& p);
std::string ServersDir();
std::string ServersDir(const PlatformPaths& p);
std::string ServerFile(std::string_view slug);
std::string ServerFile(const PlatformPaths& p, std::string_view slug);

// GetHomeDir/Downloads, from the home directory as it is now.
std::string DownloadsDir();

// The file-name slug of a server URL: host (IP addresses with "." and ":"
// as "-"), "_" and the port unless it is the scheme's default, every other
// character than a-z, 0-9, ".", "-" and "_" as "_". Never empty: "unknown"
// when no host can be found.
std::string SanitizeServerSlug(std::string_view serverURL);

}  // namespace trelm::foundation::paths
