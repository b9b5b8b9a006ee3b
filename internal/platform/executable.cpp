#include "internal/platform/platform.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif
#include <unistd.h>

namespace trelm::platform {

std::optional<std::string> ExecutablePath() {
#if defined(__linux__)
  // /proc names the executable even when it was started by a relative path
  // or through a link; this is no Linux fast path but the only way there.
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return std::nullopt;
  return std::string(buf, static_cast<size_t>(n));
#elif defined(__APPLE__)
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);  // tells the size it needs
  std::string path(size, '\0');
  if (_NSGetExecutablePath(path.data(), &size) != 0) return std::nullopt;
  path.resize(path.find('\0'));
  // The path may hold "." and ".." steps or a link: resolve it as /proc does.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
#else
  return std::nullopt;
#endif
}

}  // namespace trelm::platform
