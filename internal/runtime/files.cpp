/*
 * File helpers built on POSIX calls: bounded reads of regular files, recursive directory creation,
 * and replacing a file's content through a temporary file beside it. ReplaceFile names its
 * temporary from a pattern whose last "*" becomes 16 hex digits. RemoveStaleTemps deletes the
 * files in a directory that have that same shape, so the two must be given the same pattern.
 * Failures come back as SysError values carrying the operation, the path and errno.
 */
#include "internal/runtime/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <utility>

#include "internal/runtime/oserror.h"

namespace trelm::rt {
namespace {

// "a/b" gives "a", "b" gives ".", "/b" gives "/". The temporary lives there so that rename stays
// within one file system.
std::string dirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

constexpr size_t kRandomTextSize = 16;

// The name only has to be unlikely to collide; O_EXCL catches the rest.
std::string randomText() {
  thread_local std::mt19937_64 gen{std::random_device{}()};
  char buf[kRandomTextSize + 1];
  // %016llx zero-pads, so the text is always exactly kRandomTextSize lowercase hex digits, the
  // shape isTempName checks for.
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(gen()));
  return buf;
}

// The parts of a temporary file's name before and after its random text.
std::pair<std::string_view, std::string_view> tempAffixes(std::string_view pattern) {
  size_t star = pattern.rfind('*');
  // Without a "*" the random text goes at the end; with several, only the last one is replaced.
  if (star == std::string_view::npos) return {pattern, {}};
  return {pattern.substr(0, star), pattern.substr(star + 1)};
}

std::string tempName(const std::string& dir, std::string_view pattern) {
  auto [prefix, suffix] = tempAffixes(pattern);
  return dir + "/" + std::string(prefix) + randomText() + std::string(suffix);
}

// `name` is one that tempName gives for `pattern`.
bool isTempName(std::string_view name, std::string_view pattern) {
  auto [prefix, suffix] = tempAffixes(pattern);
  // Example: pattern "cfg-*.tmp" accepts only "cfg-" plus 16 hex digits plus ".tmp", 24 bytes in
  // all.
  if (name.size() != prefix.size() + kRandomTextSize + suffix.size()) return false;
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  for (char c : name.substr(prefix.size(), kRandomTextSize)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Error writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    // write may take fewer bytes than asked, so the loop sends the rest; EINTR retries the same
    // bytes.
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("write", path, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

Result<std::string> ReadFile(const std::string& path, size_t maxBytes) {
  // Non-blocking, so that opening a FIFO without a writer returns at once and
  // the kind check below can refuse it.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return SysError("open", path, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return SysError("stat", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return SysError("read", path, EISDIR);
    return Error::New("read " + path + ": not a regular file");
  }
  const auto tooLarge = [&] {
    ::close(fd);
    return Error::New("read " + path + ": file too large (over " + std::to_string(maxBytes) +
                      " bytes)");
  };
  // An early refusal based on the size fstat reports; the loop below still enforces the cap.
  if (static_cast<uint64_t>(st.st_size) > maxBytes) return tooLarge();
  // The file may grow while it is read: reading stops one byte past the cap.
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[16384];
  for (;;) {
    // Asking for at most maxBytes + 1 - out.size() bytes caps out at maxBytes + 1, enough to see
    // that the file grew without reading the rest of it.
    const size_t want = std::min(sizeof buf, maxBytes + 1 - out.size());
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return SysError("read", path, err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > maxBytes) return tooLarge();
  }
  ::close(fd);
  return out;
}

bool IsMissing(const Error& e) {
  // ENOTDIR counts as missing too, since a path through a regular file, like "file/x", cannot
  // exist.
  const int err = ErrnoOf(e);
  return err == ENOENT || err == ENOTDIR;
}

Error MkdirAll(const std::string& path, mode_t mode) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return SysError("mkdir", path, ENOTDIR);
  }
  // Trailing slashes are ignored when finding the parent, so "a/b/" has parent "a".
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return {};  // "/" or ""
  size_t slash = path.rfind('/', end);
  // slash == 0 means the parent is "/", which is never created.
  if (slash != std::string::npos && slash > 0) {
    if (Error e = MkdirAll(path.substr(0, slash), mode)) return e;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    int err = errno;
    // Someone else may have created it meanwhile.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return SysError("mkdir", path, err);
  }
  return {};
}

std::optional<ReplaceFailure> ReplaceFile(const std::string& path, std::string_view data,
                                          std::string_view pattern, mode_t mode) {
  const std::string dir = dirOf(path);
  std::string tmp;
  int fd = -1;
  // Up to 100 names are tried. Only EEXIST moves on to a new name; any other open error ends at
  // once.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = tempName(dir, pattern);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) {
      return ReplaceFailure{ReplaceFailure::Step::Create, "", SysError("open", tmp, errno)};
    }
  }
  // Every attempt collided, so the failure is reported as EEXIST on the last name tried.
  if (fd < 0) return ReplaceFailure{ReplaceFailure::Step::Create, "", SysError("open", tmp, EEXIST)};

  Error err = writeAll(fd, data, tmp);
  // The data reaches storage before the rename makes it visible under path.
  if (!err && ::fsync(fd) != 0) err = SysError("sync", tmp, errno);
  // close runs even after a failure, but its error is reported only when nothing failed before it.
  if (::close(fd) != 0 && !err) err = SysError("close", tmp, errno);
  if (err) {
    ::unlink(tmp.c_str());
    return ReplaceFailure{ReplaceFailure::Step::Write, tmp, err};
  }
  // rename replaces path in one step, so readers see either the old content or the new, never a
  // mix.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    Error cause = SysError("rename " + tmp, path, errno);
    ::unlink(tmp.c_str());
    return ReplaceFailure{ReplaceFailure::Step::Rename, tmp, cause};
  }
  // Make the rename itself durable; the new content is already in place.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return std::nullopt;
}

void RemoveStaleTemps(const std::string& dir, std::string_view pattern) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  // Matching files are unlinked one by one and unlink errors are ignored. "." and ".." cannot
  // match the fixed-length hex shape.
  while (const dirent* e = ::readdir(d)) {
    if (isTempName(e->d_name, pattern)) ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

}  // namespace trelm::rt
