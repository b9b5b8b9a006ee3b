#include "internal/runtime/spawn.h"

#include <signal.h>

namespace trelm::rt {

ChildSignalDefaults::ChildSignalDefaults() {
  posix_spawnattr_init(&attr_);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr_, &none);
  posix_spawnattr_setsigdefault(&attr_, &all);
  posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

ChildSignalDefaults::~ChildSignalDefaults() { posix_spawnattr_destroy(&attr_); }

}  // namespace trelm::rt
