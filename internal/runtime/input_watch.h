// One more descriptor for a thread that waits in the HTTP client to watch.
// The service loop serves a request on the thread that reads its input, and
// that thread must still see the next request arrive while it waits for the
// daemon.
#pragma once

#include <functional>

#include "internal/runtime/context.h"

namespace trelm::rt {

struct InputWatch {
  int fd = -1;
  // Called on the waiting thread when `fd` is readable; false ends the watch.
  std::function<bool()> ready;
};

// A context that carries `watch`, which must outlive every use of it.
Context WithInputWatch(const Context& ctx, const InputWatch* watch);
// The watch that `ctx` carries, or null.
const InputWatch* InputWatchOf(const Context& ctx);

}  // namespace trelm::rt
