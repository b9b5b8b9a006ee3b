#include "internal/foundation/logging/sink.h"

#include <atomic>

namespace trelm::foundation::logging {
namespace {

std::atomic<std::shared_ptr<Sink>>& installed() {
  static std::atomic<std::shared_ptr<Sink>> sink;
  return sink;
}

}  // namespace

void SetSink(std::shared_ptr<Sink> sink) { installed().store(std::move(sink)); }

rt::Result<size_t> liveWriter::Write(std::string_view bytes) const {
  if (auto sink = installed().load()) return sink->Write(bytes);
  // The process-wide fallback logger is silenced: whatever reaches it is
  // dropped, and the whole input counts as written.
  return bytes.size();
}

}  // namespace trelm::foundation::logging
