// The platform layer: every call that one operating system has and another
// lacks lives here, each beside its POSIX fallback. The rest of the code uses
// only C++20, POSIX and these functions (and those of word_wait.h and
// wake_fd.h, which are inline because they are on the hot path).
//
// Linux's own calls are used on Linux unless the build selects the POSIX
// fallbacks (TRELM_POSIX, so that the fallbacks are built and tested on
// Linux too); macOS's own calls stand beside Linux's where POSIX has nothing.
//
// Where a fallback makes a descriptor close-on-exec by fcntl after making it,
// a child spawned by another thread in between inherits it; Linux's calls
// make it so atomically.
#pragma once

#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>

#if defined(__linux__) && !defined(TRELM_POSIX)
#define TRELM_PLATFORM_LINUX 1
#endif

// Set where a spawn can close every descriptor but those its file actions
// name: glibc 2.34's closefrom action on Linux, the close-on-exec-by-default
// flag on macOS. Elsewhere InheritOnlyStdio relies on close-on-exec alone.
#if (defined(TRELM_PLATFORM_LINUX) && defined(__GLIBC__) && \
     (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))) || \
    defined(__APPLE__)
#define TRELM_PLATFORM_SPAWN_CLOSES_OTHERS 1
#endif

namespace trelm::platform {

// The absolute path of the running executable, or nothing when the system
// cannot tell it.
std::optional<std::string> ExecutablePath();

// The user and system CPU time that the process `pid` (this one, or a child
// still running) has used so far, in seconds; nothing where the system
// cannot tell it.
std::optional<double> ProcessCpuSeconds(pid_t pid);

// Tunes the C library's allocator for the bridge's load, where it has such a
// knob (glibc); elsewhere nothing.
void TuneAllocator();

// Makes a child spawned with `actions` and `attr` inherit no descriptor but
// 0, 1 and 2, which `actions` must give it. Where the system cannot
// (TRELM_PLATFORM_SPAWN_CLOSES_OTHERS unset), it relies on every other
// descriptor being close-on-exec. 0 or an errno.
int InheritOnlyStdio(posix_spawn_file_actions_t& actions, posix_spawnattr_t& attr);

// pipe(2) with both ends close-on-exec; 0, or -1 and errno.
int Pipe(int fds[2]);

// socket(2) and socketpair(2) giving close-on-exec descriptors; as those
// (-1 and errno on failure).
int CloseOnExecSocket(int domain, int type, int protocol);
int CloseOnExecSocketPair(int domain, int type, int protocol, int fds[2]);

// send(2) on a stream socket whose reading end may be gone: that fails with
// EPIPE and raises no SIGPIPE, whatever the process does with SIGPIPE.
ssize_t SendNoSigPipe(int fd, const void* data, size_t size);

// A stat's modification time, to the nanosecond where the file system keeps
// it (POSIX's st_mtim, which macOS names st_mtimespec).
inline timespec ModifiedTime(const struct stat& st) {
#if defined(__APPLE__)
  return st.st_mtimespec;
#else
  return st.st_mtim;
#endif
}

}  // namespace trelm::platform
