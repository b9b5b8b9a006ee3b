// Waking one particular sleeping thread with as few system calls as it takes.
#pragma once

#include <atomic>
#include <cstdint>

#include "internal/platform/word_wait.h"

namespace trelm::sdkcore {

// A signal from one thread to one waiting thread: Wait returns once Hand was
// called (also when Hand came first), and consumes it. Whatever the handing
// thread wrote before Hand is visible to the waiter after Wait.
//
// A condition variable costs a hand-over to a sleeping thread three futex
// calls (the wake, the wait, and the wake when the woken thread releases the
// mutex, which it takes back marked as contended); this costs the wake and the
// wait, and no call at all when the waiter was not asleep yet.
class Handoff {
 public:
  void Hand() {
    if (state_.exchange(kHanded, std::memory_order_acq_rel) == kSleeping) {
      platform::WakeWord(state_);
    }
  }

  void Wait() {
    for (;;) {
      uint32_t seen = state_.load(std::memory_order_acquire);
      if (seen == kHanded) break;
      if (seen == kEmpty &&
          !state_.compare_exchange_strong(seen, kSleeping, std::memory_order_acquire)) {
        continue;  // handed meanwhile
      }
      // Returns at once unless the word still says kSleeping; spurious
      // returns and signals just go round again.
      platform::WaitWord(state_, kSleeping);
    }
    state_.store(kEmpty, std::memory_order_relaxed);
  }

 private:
  static constexpr uint32_t kEmpty = 0;
  static constexpr uint32_t kSleeping = 1;
  static constexpr uint32_t kHanded = 2;

  std::atomic<uint32_t> state_{kEmpty};
};

}  // namespace trelm::sdkcore
