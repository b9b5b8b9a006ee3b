#include "internal/foundation/logging/sink.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace trelm::foundation::logging {
namespace {

// The installed sink. Almost always there is none, so a write first reads
// `present` and takes the lock only when a sink is there to copy.
struct Installed {
  std::mutex mu;
  std::shared_ptr<Sink> sink;
  std::atomic<bool> present{false};
};

Installed& installed() {
  static Installed i;
  return i;
}

}  // namespace

void SetSink(std::shared_ptr<Sink> sink) {
  Installed& in = installed();
  std::lock_guard lock(in.mu);
  in.present = sink != nullptr;
  // The sink it replaces is released after the lock, in case its destructor
  // writes an event.
  std::swap(in.sink, sink);
}

rt::Result<size_t> liveWriter::Write(std::string_view bytes) const {
  Installed& in = installed();
  if (in.present) {
    std::shared_ptr<Sink> sink;
    {
      std::lock_guard lock(in.mu);
      sink = in.sink;
    }
    if (sink) return sink->Write(bytes);
  }
  // The process-wide fallback logger is silenced: whatever reaches it is
  // dropped, and the whole input counts as written.
  return bytes.size();
}

}  // namespace trelm::foundation::logging
