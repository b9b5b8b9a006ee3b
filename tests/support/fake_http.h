// In-memory HTTP for unit tests: a doer that records every request and
// answers from a handler, and bodies that arrive in scripted pieces.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/runtime/http.h"

namespace trelm::testing {

// A body handing out `chunks` one Read at a time (each Read returns at most
// one chunk), then `end`: the end of the body when it is no error, else that
// failure. `closed` (when given) is set by Close.
class ScriptedBody final : public rt::Body {
 public:
  // `read`, when given, counts the bytes handed out where a test can still
  // look after the body is gone.
  ScriptedBody(std::vector<std::string> chunks, rt::Error end = {}, std::shared_ptr<std::atomic<int>> closed = {},
               std::shared_ptr<std::atomic<size_t>> read = {})
      : chunks_(std::move(chunks)), end_(std::move(end)), closed_(std::move(closed)), read_(std::move(read)) {}
  rt::Result<size_t> Read(char* buf, size_t n) override;
  void Close() override;
  // Bytes handed out so far.
  size_t consumed() const { return consumed_; }

 private:
  std::vector<std::string> chunks_;
  size_t next_ = 0, offset_ = 0, consumed_ = 0;
  rt::Error end_;
  std::shared_ptr<std::atomic<int>> closed_;
  std::shared_ptr<std::atomic<size_t>> read_;
};

// A body that never ends: every Read fills the buffer with blanks. Past
// `ceiling` bytes it fails instead, so that a reader without a bound fails
// a test rather than hanging it. What it handed out and how often it was
// closed are kept in `tally`, which outlives the body.
class EndlessBody final : public rt::Body {
 public:
  struct Tally {
    std::atomic<size_t> read{0};
    std::atomic<int> closed{0};
  };
  static constexpr size_t kCeiling = size_t{256} << 20;

  explicit EndlessBody(std::shared_ptr<Tally> tally) : tally_(std::move(tally)) {}
  rt::Result<size_t> Read(char* buf, size_t n) override;
  void Close() override { ++tally_->closed; }

 private:
  std::shared_ptr<Tally> tally_;
};

// An answer with a status, an optional Content-Type and a body.
rt::Response MakeResponse(int status, std::string contentType, std::unique_ptr<rt::Body> body);
rt::Response MakeResponse(int status, std::string contentType, std::string body);

class FakeDoer final : public rt::Doer {
 public:
  using Handler = std::function<rt::Result<rt::Response>(const rt::Context&, const rt::Request&)>;
  explicit FakeDoer(Handler handler) : handler_(std::move(handler)) {}

  rt::Result<rt::Response> Do(const rt::Context& ctx, const rt::Request& req) override;
  std::vector<rt::Request> requests() const;

 private:
  Handler handler_;
  mutable std::mutex mu_;
  std::vector<rt::Request> requests_;
};

}  // namespace trelm::testing
