// Child processes started with posix_spawn.
#pragma once

#include <spawn.h>

namespace trelm::rt {

// Spawn attributes that start the child with no blocked signals and every
// signal at its default action. The bridge blocks SIGINT and SIGTERM and
// ignores SIGPIPE; without these attributes both would outlive the exec.
class ChildSignalDefaults {
 public:
  ChildSignalDefaults();
  ~ChildSignalDefaults();
  ChildSignalDefaults(const ChildSignalDefaults&) = delete;
  ChildSignalDefaults& operator=(const ChildSignalDefaults&) = delete;

  const posix_spawnattr_t* get() const { return &attr_; }
  posix_spawnattr_t* get() { return &attr_; }  // to add to, as platform::InheritOnlyStdio does

 private:
  posix_spawnattr_t attr_;
};

}  // namespace trelm::rt
