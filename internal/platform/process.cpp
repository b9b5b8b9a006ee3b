#include <spawn.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "internal/platform/platform.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__APPLE__)
#include <libproc.h>
#include <mach/mach_time.h>
#endif

namespace trelm::platform {

std::optional<double> ProcessCpuSeconds([[maybe_unused]] pid_t pid) {
#if defined(__linux__)
  // As ExecutablePath: /proc is the only way there, POSIX or not.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  // Fields after the command name, which ends at the last ')': state is the
  // first, utime the 12th and stime the 13th, in clock ticks.
  std::istringstream rest(text.substr(name_end + 1));
  std::string field;
  double ticks = 0;
  int i = 0;
  while (i < 13 && rest >> field) {
    if (++i >= 12) ticks += std::stod(field);
  }
  if (i < 13) return std::nullopt;
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
#elif defined(__APPLE__)
  proc_taskinfo info;
  if (proc_pidinfo(pid, PROC_PIDTASKINFO, 0, &info, sizeof info) != static_cast<int>(sizeof info)) {
    return std::nullopt;
  }
  // Mach absolute time units, which are nanoseconds on Intel only.
  mach_timebase_info_data_t base;
  if (mach_timebase_info(&base) != KERN_SUCCESS) return std::nullopt;
  const double units = static_cast<double>(info.pti_total_user + info.pti_total_system);
  return units * base.numer / base.denom / 1e9;
#else
  return std::nullopt;
#endif
}

void TuneAllocator() {
#if defined(__GLIBC__)
  // Where the bridge runs on glibc's allocator (builds without mimalloc):
  // each request allocates and frees an answer's worth of memory on a worker
  // thread, and by default glibc hands the freed top of that thread's heap
  // back to the kernel every time (madvise) and faults it in again for the
  // next request, which cost more than the request's own work; freed memory
  // up to this size is kept for reuse instead. Under mimalloc this is inert.
  // A tuning of glibc, not a Linux call: the POSIX build keeps it too.
  mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif
}

int InheritOnlyStdio([[maybe_unused]] posix_spawn_file_actions_t& actions,
                     [[maybe_unused]] posix_spawnattr_t& attr) {
#if defined(TRELM_PLATFORM_SPAWN_CLOSES_OTHERS) && defined(TRELM_PLATFORM_LINUX)
  return posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#elif defined(TRELM_PLATFORM_SPAWN_CLOSES_OTHERS) && defined(__APPLE__)
  // Every descriptor that no file action names is closed.
  short flags = 0;
  if (const int rc = posix_spawnattr_getflags(&attr, &flags); rc != 0) return rc;
  return posix_spawnattr_setflags(&attr, static_cast<short>(flags | POSIX_SPAWN_CLOEXEC_DEFAULT));
#else
  return 0;
#endif
}

}  // namespace trelm::platform
