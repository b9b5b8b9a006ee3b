#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "internal/platform/platform.h"
#include "internal/platform/wake_fd.h"

#if defined(TRELM_PLATFORM_LINUX)
#include <sys/eventfd.h>
#endif

namespace trelm::platform {

#if !defined(TRELM_PLATFORM_LINUX)
namespace {

int AddFlag(int fd, int get, int set, int flag) {
  const int flags = ::fcntl(fd, get);
  return flags < 0 ? -1 : ::fcntl(fd, set, flags | flag);
}

// Closes both descriptors, keeping the errno of the failure before.
int CloseBoth(int fds[2]) {
  const int err = errno;
  ::close(fds[0]);
  ::close(fds[1]);
  fds[0] = fds[1] = -1;
  errno = err;
  return -1;
}

// Makes both descriptors close-on-exec, or closes them.
int CloseOnExecOrClose(int fds[2]) {
  if (AddFlag(fds[0], F_GETFD, F_SETFD, FD_CLOEXEC) != 0 ||
      AddFlag(fds[1], F_GETFD, F_SETFD, FD_CLOEXEC) != 0) {
    return CloseBoth(fds);
  }
  return 0;
}

}  // namespace
#endif

int Pipe(int fds[2]) {
#if defined(TRELM_PLATFORM_LINUX)
  return ::pipe2(fds, O_CLOEXEC);
#else
  if (::pipe(fds) != 0) return -1;
  return CloseOnExecOrClose(fds);
#endif
}

int CloseOnExecSocket(int domain, int type, int protocol) {
#if defined(TRELM_PLATFORM_LINUX)
  return ::socket(domain, type | SOCK_CLOEXEC, protocol);
#else
  const int fd = ::socket(domain, type, protocol);
  if (fd >= 0 && AddFlag(fd, F_GETFD, F_SETFD, FD_CLOEXEC) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
#endif
}

int CloseOnExecSocketPair(int domain, int type, int protocol, int fds[2]) {
#if defined(TRELM_PLATFORM_LINUX)
  return ::socketpair(domain, type | SOCK_CLOEXEC, protocol, fds);
#else
  if (::socketpair(domain, type, protocol, fds) != 0) return -1;
  return CloseOnExecOrClose(fds);
#endif
}

ssize_t SendNoSigPipe(int fd, const void* data, size_t size) {
#if defined(TRELM_PLATFORM_LINUX)
  return ::send(fd, data, size, MSG_NOSIGNAL);
#else
#if defined(SO_NOSIGPIPE)
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on) == 0) {
    return ::send(fd, data, size, 0);
  }
#endif
  // A send to a closed peer raises SIGPIPE for the sending thread: blocked
  // here, it stays pending and is taken before the mask is restored. One
  // that was pending already is not this send's and is left alone.
  //
  // The limit: sigpending reports the thread's and the process's pending
  // signals as one set. When a process-directed SIGPIPE is already pending
  // (every thread blocks it), this send's own cannot be told from it, and is
  // left pending as well. POSIX offers no way to tell the two apart.
  sigset_t pipe_only, saved, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &saved);
  sigpending(&pending);
  const bool pending_before = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t n = ::send(fd, data, size, 0);
  const int err = errno;
  if (n < 0 && err == EPIPE && !pending_before) {
    // Pending unless the system dropped it as ignored: sigwait cannot block.
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
      int sig = 0;
      sigwait(&pipe_only, &sig);
    }
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  errno = err;
  return n;
#endif
}

bool WakeFd::Open() {
#if defined(TRELM_PLATFORM_LINUX)
  read_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return read_fd_ >= 0;
#else
  int fds[2];
  if (Pipe(fds) != 0) return false;
  if (AddFlag(fds[0], F_GETFL, F_SETFL, O_NONBLOCK) != 0 ||
      AddFlag(fds[1], F_GETFL, F_SETFL, O_NONBLOCK) != 0) {
    CloseBoth(fds);
    return false;
  }
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  return true;
#endif
}

WakeFd::~WakeFd() {
  if (read_fd_ >= 0) ::close(read_fd_);
#if !defined(TRELM_PLATFORM_LINUX)
  if (write_fd_ >= 0) ::close(write_fd_);
#endif
}

}  // namespace trelm::platform
