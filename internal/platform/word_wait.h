// Sleeping on a 32-bit word until another thread wakes it: Linux's futex, or
// else C++20's atomic wait, which is built on the system's own such call.
#pragma once

#include <atomic>
#include <cstdint>

#include "internal/platform/platform.h"

#if defined(TRELM_PLATFORM_LINUX)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace trelm::platform {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

// Sleeps while `word` holds `expected`, until WakeWord; returns at once when
// it holds another value. It may also return for no reason (a signal, on
// Linux), so the caller looks at the word again.
inline void WaitWord(std::atomic<uint32_t>& word, uint32_t expected) {
#if defined(TRELM_PLATFORM_LINUX)
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr,
          nullptr, 0);
#else
  word.wait(expected, std::memory_order_relaxed);
#endif
}

// Wakes one thread sleeping in WaitWord on `word`; the caller changes the
// word first.
inline void WakeWord(std::atomic<uint32_t>& word) {
#if defined(TRELM_PLATFORM_LINUX)
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr,
          0);
#else
  word.notify_one();
#endif
}

}  // namespace trelm::platform
