#include "support/log_capture.h"

#include <mutex>

#include "internal/foundation/logging/sink.h"

namespace trelm::testing {

struct LogCapture::recorder final : foundation::logging::Sink {
  rt::Result<size_t> Write(std::string_view bytes) override {
    std::lock_guard lock(mu);
    events.emplace_back(bytes);
    return bytes.size();
  }
  mutable std::mutex mu;
  std::vector<std::string> events;
};

LogCapture::LogCapture() : rec_(std::make_shared<recorder>()) { foundation::logging::SetSink(rec_); }

LogCapture::~LogCapture() { foundation::logging::SetSink(nullptr); }

std::vector<std::string> LogCapture::Events() const {
  std::lock_guard lock(rec_->mu);
  return rec_->events;
}

int LogCapture::Count(const std::string& text) const {
  int n = 0;
  for (const std::string& e : Events()) n += e.find(text) != std::string::npos;
  return n;
}

}  // namespace trelm::testing
