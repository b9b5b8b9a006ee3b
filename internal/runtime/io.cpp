#include "internal/runtime/io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace trelm::rt {
namespace {

// "op name: reason" with the reason lower-cased at its start, as Go spells
// system errors ("broken pipe", "bad file descriptor").
Error SysError(const char* op, const std::string& name, int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
  return Error::New(std::string(op) + " " + name + ": " + reason);
}

// A parent may hand over its pipes in non-blocking mode (event-loop runtimes
// do): EAGAIN then means "not yet", so wait until the descriptor is ready
// and try again, as a blocking descriptor would have waited. The wait ends
// on readiness, hang-up or error alike; the next call reports which.
// False (with errno set) when poll itself fails.
bool WaitReady(int fd, short events) {
  pollfd p{fd, events, 0};
  for (;;) {
    if (::poll(&p, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

}  // namespace

Result<size_t> FDReader::Read(char* buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno == EINTR) continue;
    if (WouldBlock(errno) && WaitReady(fd_, POLLIN)) continue;
    return SysError("read", name_, errno);
  }
}

Error FDWriter::Write(std::string_view data) {
  while (!data.empty()) {
    ssize_t put = ::write(fd_, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      if (WouldBlock(errno) && WaitReady(fd_, POLLOUT)) continue;
      return SysError("write", name_, errno);
    }
    data.remove_prefix(static_cast<size_t>(put));
  }
  return {};
}

Error BufReader::Fill() {
  begin_ = 0;
  end_ = 0;
  auto got = src_.Read(buf_.data(), buf_.size());
  if (!got.ok()) return got.error();
  end_ = *got;
  return {};
}

Result<size_t> BufReader::Read(char* buf, size_t n) {
  if (n == 0) return size_t{0};
  if (begin_ == end_) {
    if (n >= buf_.size()) return src_.Read(buf, n);
    if (Error e = Fill()) return e;
    if (end_ == 0) return size_t{0};
  }
  size_t take = std::min(n, end_ - begin_);
  std::memcpy(buf, buf_.data() + begin_, take);
  begin_ += take;
  return take;
}

Result<std::optional<uint8_t>> BufReader::ReadByte() {
  if (begin_ == end_) {
    if (Error e = Fill()) return e;
    if (end_ == 0) return std::optional<uint8_t>();
  }
  return std::optional<uint8_t>(static_cast<uint8_t>(buf_[begin_++]));
}

Result<size_t> BufReader::ReadFull(char* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    auto got = Read(buf + done, n - done);
    if (!got.ok()) return got.error();
    if (*got == 0) break;
    done += *got;
  }
  return done;
}

}  // namespace trelm::rt
