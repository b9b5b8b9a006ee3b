// A descriptor that another thread makes readable, to end a wait in poll(2)
// beside other descriptors: Linux's eventfd, or else a pipe.
#pragma once

#include <unistd.h>

#include <cstdint>

#include "internal/platform/platform.h"

namespace trelm::platform {

// Readable from the first Signal until Drain; non-blocking and close-on-exec.
class WakeFd {
 public:
  WakeFd() = default;
  ~WakeFd();
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;

  // Makes the descriptor; false, with errno, when it cannot be made.
  bool Open();

  // What to poll for POLLIN.
  int PollFd() const { return read_fd_; }

  // From any thread; never blocks.
  void Signal() const {
#if defined(TRELM_PLATFORM_LINUX)
    const uint64_t one = 1;
    // A full counter is readable already.
    [[maybe_unused]] const ssize_t n = ::write(read_fd_, &one, sizeof one);
#else
    const char one = 1;
    // A full pipe is readable already.
    [[maybe_unused]] const ssize_t n = ::write(write_fd_, &one, sizeof one);
#endif
  }

  // Takes back every Signal made so far.
  void Drain() const {
#if defined(TRELM_PLATFORM_LINUX)
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(read_fd_, &count, sizeof count);
#else
    // A read that does not fill the buffer has emptied the pipe.
    char buf[64];
    while (::read(read_fd_, buf, sizeof buf) == static_cast<ssize_t>(sizeof buf)) {
    }
#endif
  }

 private:
  int read_fd_ = -1;  // the eventfd itself on Linux
#if !defined(TRELM_PLATFORM_LINUX)
  int write_fd_ = -1;
#endif
};

}  // namespace trelm::platform
