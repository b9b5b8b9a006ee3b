// Byte streams: a reader and a writer interface with implementations over
// file descriptors (stdin/stdout in production, pipes in tests) and a
// buffered reader on top of any reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/runtime/error.h"
#include "internal/runtime/result.h"

namespace trelm::rt {

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to `n` (> 0) bytes into `buf`: at least one byte, 0 at the end
  // of the input, or an error.
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of `data` or fails.
  virtual Error Write(std::string_view data) = 0;
};

// A file descriptor that it does not own. `name` appears in error texts the
// way Go's os.File names them: "read /dev/stdin: input/output error". On a
// non-blocking descriptor, reads and writes wait for readiness instead of
// failing with EAGAIN.
class FDReader final : public Reader {
 public:
  FDReader(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  Result<size_t> Read(char* buf, size_t n) override;
  int fd() const { return fd_; }

 private:
  int fd_;
  std::string name_;
};

// Writes with as many write(2) calls as it takes; a closed pipe is the error
// "write <name>: broken pipe" (SIGPIPE must be ignored by the process).
class FDWriter final : public Writer {
 public:
  FDWriter(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  Error Write(std::string_view data) override;

 private:
  int fd_;
  std::string name_;
};

// Reads `src` through a buffer of `size` bytes.
class BufReader final : public Reader {
 public:
  explicit BufReader(Reader& src, size_t size = 4096) : src_(src), buf_(size) {}

  size_t Size() const { return buf_.size(); }
  // The bytes read ahead and not taken yet.
  size_t Buffered() const { return end_ - begin_; }

  // Buffered bytes first; a read larger than the buffer bypasses it when the
  // buffer is empty.
  Result<size_t> Read(char* buf, size_t n) override;
  // The next byte, or none at the end of the input.
  Result<std::optional<uint8_t>> ReadByte();
  // Reads until `n` bytes are in `buf` or the input ends; returns how many
  // were read (fewer than `n` only at the end).
  Result<size_t> ReadFull(char* buf, size_t n);

 private:
  Error Fill();

  Reader& src_;
  std::vector<char> buf_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace trelm::rt
