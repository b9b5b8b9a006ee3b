// Records the events of every component logger while it lives.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace trelm::testing {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The events written so far, one JSON line each.
  std::vector<std::string> Events() const;
  // How many events hold `text` (for example a message or a field).
  int Count(const std::string& text) const;

 private:
  struct recorder;
  std::shared_ptr<recorder> rec_;
};

}  // namespace trelm::testing
