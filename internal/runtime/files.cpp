#include "internal/runtime/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "internal/runtime/oserror.h"

namespace trelm::rt {
namespace {

std::string dirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The name only has to be unlikely to collide; O_EXCL catches the rest.
std::string randomText() {
  thread_local std::mt19937_64 gen{std::random_device{}()};
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(gen()));
  return buf;
}

std::string tempName(const std::string& dir, std::string_view pattern) {
  std::string name(pattern);
  size_t star = name.rfind('*');
  if (star == std::string::npos) {
    name += randomText();
  } else {
    name.replace(star, 1, randomText());
  }
  return dir + "/" + name;
}

Error writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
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

Result<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SysError("open", path, errno);
  std::string out;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return SysError("read", path, err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Error MkdirAll(const std::string& path, mode_t mode) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return SysError("mkdir", path, ENOTDIR);
  }
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return {};  // "/" or ""
  size_t slash = path.rfind('/', end);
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
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = tempName(dir, pattern);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) {
      return ReplaceFailure{ReplaceFailure::Step::Create, "", SysError("open", tmp, errno)};
    }
  }
  if (fd < 0) return ReplaceFailure{ReplaceFailure::Step::Create, "", SysError("open", tmp, EEXIST)};

  Error err = writeAll(fd, data, tmp);
  if (!err && ::fsync(fd) != 0) err = SysError("sync", tmp, errno);
  if (::close(fd) != 0 && !err) err = SysError("close", tmp, errno);
  if (err) {
    ::unlink(tmp.c_str());
    return ReplaceFailure{ReplaceFailure::Step::Write, tmp, err};
  }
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

}  // namespace trelm::rt
