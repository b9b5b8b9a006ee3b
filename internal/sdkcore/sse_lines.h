// Line reading for the ask stream: lines are handed out as they arrive, in a
// buffer that starts small and grows to a fixed ceiling, so that one huge
// frame is accepted while a stream without line ends cannot exhaust memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "internal/runtime/http.h"
#include "internal/runtime/result.h"

namespace trelm::sdkcore {

class SSELineReader {
 public:
  static constexpr size_t kInitialBuffer = 64 * 1024;
  static constexpr size_t kMaxBuffer = 4 * 1024 * 1024;

  explicit SSELineReader(rt::Body& body) : body_(body) {}

  // The next line without its line feed and without a carriage return just
  // before it; the last line may end without a line feed. Nothing at the end
  // of the body. The view is valid until the next call. A line that does not
  // fit the buffer with its line end fails ("sse line too long"), and so
  // does a failed read of the body (its error unchanged).
  rt::Result<std::optional<std::string_view>> Next();

 private:
  rt::Body& body_;
  std::vector<char> buf_;
  size_t start_ = 0;    // first byte of the current line
  size_t end_ = 0;      // end of the bytes read
  size_t scanned_ = 0;  // bytes from start_ known to hold no line feed
  bool eof_ = false;
};

}  // namespace trelm::sdkcore
