#include "internal/sdkcore/sse_lines.h"

#include <algorithm>
#include <cstring>

namespace trelm::sdkcore {
namespace {

std::string_view dropCR(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

rt::Result<std::optional<std::string_view>> SSELineReader::Next() {
  for (;;) {
    const char* begin = buf_.data() + start_;
    const size_t avail = end_ - start_;
    // Nothing to scan before the first read, when the buffer is not even
    // allocated: memchr must not see its null pointer.
    const void* nl = avail > scanned_ ? std::memchr(begin + scanned_, '\n', avail - scanned_) : nullptr;
    if (nl != nullptr) {
      const size_t len = static_cast<const char*>(nl) - begin;
      start_ += len + 1;
      scanned_ = 0;
      return std::optional(dropCR(std::string_view(begin, len)));
    }
    scanned_ = avail;
    if (eof_) {
      if (avail == 0) return std::optional<std::string_view>();
      start_ = end_;
      scanned_ = 0;
      return std::optional(dropCR(std::string_view(begin, avail)));
    }

    // Make room: move the partial line to the front, then grow if still full.
    if (start_ > 0) {
      std::memmove(buf_.data(), begin, avail);
      start_ = 0;
      end_ = avail;
    }
    if (end_ == buf_.size()) {
      if (buf_.size() >= kMaxBuffer) return rt::Error::New("sse line too long");
      buf_.resize(buf_.empty() ? kInitialBuffer : std::min(buf_.size() * 2, kMaxBuffer));
    }
    auto n = body_.Read(buf_.data() + end_, buf_.size() - end_);
    if (!n.ok()) return n.error();
    if (*n == 0) eof_ = true;
    end_ += *n;
  }
}

}  // namespace trelm::sdkcore
