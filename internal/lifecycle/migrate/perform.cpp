#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "internal/lifecycle/migrate/log.h"
#include "internal/lifecycle/migrate/wipe.h"
#include "internal/platform/platform.h"
#include "internal/runtime/filepath.h"
#include "internal/runtime/files.h"
#include "internal/runtime/gofmt.h"
#include "internal/runtime/oserror.h"

namespace trelm::migrate {
namespace {

constexpr auto kBackupMaxAge = std::chrono::hours(24 * 30);

std::string baseName(const std::string& path) {
  const std::string clean = rt::CleanPath(path);
  size_t slash = clean.rfind('/');
  return slash == std::string::npos ? clean : clean.substr(slash + 1);
}

std::string parentDir(const std::string& path) {
  const std::string clean = rt::CleanPath(path);
  size_t slash = clean.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : clean.substr(0, slash);
}

bool validVersionChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

// Moves each directory aside once, skipping empty paths and paths that do
// not exist; a failure only costs that directory.
void moveAside(const std::string& dir, const std::string& suffix, std::set<std::string>& moved) {
  if (dir.empty() || moved.count(dir) != 0) return;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 && errno == ENOENT) return;
  const std::string to = dir + suffix;
  if (::rename(dir.c_str(), to.c_str()) != 0) {
    wipeLog().Warn().Err(rt::SysError("rename " + dir, to, errno)).Str("dir", dir)
        .Msg("rename legacy dir aside failed (best-effort)");
    return;
  }
  moved.insert(dir);
  wipeLog().Info().Str("from", dir).Str("to", to).Msg("moved legacy dir aside");
}

}  // namespace

std::string sanitizeVersion(std::string_view version) {
  std::string out;
  while (!version.empty()) {
    if (validVersionChar(version.front())) {
      out += version.front();
      version.remove_prefix(1);
      continue;
    }
    // One "_" per character, however many bytes it takes.
    rt::DecodedRune r = rt::DecodeRune(version);
    out += '_';
    version.remove_prefix(r.size);
  }
  return out;
}

bool isBackupName(std::string_view name, std::string_view base) {
  const std::string prefix = std::string(base) + ".old-";
  if (name.substr(0, prefix.size()) != prefix) return false;
  std::string_view rest = name.substr(prefix.size());
  size_t dash = rest.rfind('-');
  if (dash == std::string_view::npos) return false;
  std::string_view version = rest.substr(0, dash);
  std::string_view unixTime = rest.substr(dash + 1);
  if (unixTime.empty()) return false;
  for (char c : unixTime) {
    if (c < '0' || c > '9') return false;
  }
  for (char c : version) {
    if (!validVersionChar(c)) return false;
  }
  return true;
}

rt::Result<std::function<void()>> flockWipe(const std::string& path) {
  // A symbolic link planted at the lock's path must not make the clean-up
  // create or lock a file elsewhere.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return rt::Wrap("open wipe lock " + rt::Quote(path), rt::SysError("open", path, errno));
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    ::close(fd);
    return rt::Wrap("flock " + rt::Quote(path), rt::SysError("flock", path, err));
  }
  return std::function<void()>([fd] {
    ::flock(fd, LOCK_UN);
    ::close(fd);
  });
}

void pruneOldBackups(const wipePaths& p, std::chrono::system_clock::time_point now) {
  const auto cutoff = now - kBackupMaxAge;
  std::vector<std::string> roots = {p.dataDir, p.cacheDir, p.legacyDir};
  if (!p.dataIsConfig) roots.push_back(p.configDir);
  for (const std::string& root : roots) {
    if (root.empty()) continue;
    const std::string parent = parentDir(root);
    const std::string base = baseName(root);
    DIR* d = ::opendir(parent.c_str());
    if (d == nullptr) continue;
    std::vector<std::string> doomed;
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (!isBackupName(name, base)) continue;
      struct stat st;
      const std::string full = rt::JoinPath({parent, name});
      if (::lstat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      // Compared to the nanosecond, finer than system_clock counts on some
      // systems (microseconds with libc++): the cutoff converts exactly.
      const timespec mtime = platform::ModifiedTime(st);
      const std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds> modified{
          std::chrono::seconds(mtime.tv_sec) + std::chrono::nanoseconds(mtime.tv_nsec)};
      if (modified <= cutoff) doomed.push_back(full);
    }
    ::closedir(d);
    for (const std::string& dir : doomed) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
      if (ec) {
        wipeLog().Warn().Err(rt::SysError("unlinkat", dir, ec.value())).Str("dir", dir)
            .Msg("prune old backup (best-effort)");
      }
    }
  }
}

rt::Error performWipe(const std::string& version, const wipePaths& p, const WipeEnv& env) {
  if (rt::Error e = rt::MkdirAll(p.logDir, 0755)) return rt::Wrap("create log dir for lock", e);
  auto unlock = flockWipe(rt::JoinPath({p.logDir, ".trelm_clean.lock"}));
  if (!unlock.ok()) return rt::Wrap("acquire wipe lock", unlock.error());
  struct releaser {
    std::function<void()> fn;
    ~releaser() { fn(); }
  } release{*unlock};

  // Another process may have finished the clean-up while this one waited.
  if (!shouldWipe(version, p, env)) return {};

  const auto now = env.now();
  const int64_t unixNow = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  const std::string suffix = ".old-" + sanitizeVersion(version) + "-" + std::to_string(unixNow);

  pruneOldBackups(p, now);

  std::set<std::string> moved;
  moveAside(p.dataDir, suffix, moved);
  if (!p.dataIsConfig) moveAside(p.configDir, suffix, moved);
  moveAside(p.cacheDir, suffix, moved);
  moveAside(p.legacyDir, suffix, moved);

  clearKeychain(env);

  if (rt::Error e = rt::MkdirAll(p.configDir, 0755)) return rt::Wrap("recreate config dir", e);
  if (rt::Error e = rt::MkdirAll(p.dataDir, 0755)) return rt::Wrap("recreate data dir", e);
  if (rt::Error e = writeMarker(p.configDir, version, now)) return rt::Wrap("write clean marker", e);
  return {};
}

}  // namespace trelm::migrate
