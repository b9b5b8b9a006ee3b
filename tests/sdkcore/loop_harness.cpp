/*
 * Implements the service-loop test doubles declared in the harness header. Collector, FakeRelay
 * and Gate each guard their state with one mutex and signal every change on one condition
 * variable, so a test thread can wait on work running on the loop's threads. The Wait and
 * WaitStarted methods give up after kPatience and return false. Collector's Hold and Release let a
 * test park a write inside Write, and FakeRelay records each ask before running the test's
 * function.
 */
#include "sdkcore/loop_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

namespace trelm::sdkcore::testing {

rt::Result<size_t> MemReader::Read(char* buf, size_t n) {
  // Takes the smallest of the buffer, the chunk and what is left, so 10 bytes with chunk 4 read as
  // 4, 4, 2 and then 0, the end of input.
  size_t take = std::min({n, chunk_, data_.size() - pos_});
  std::memcpy(buf, data_.data() + pos_, take);
  pos_ += take;
  return take;
}

Pipe::Pipe() {
  // A failure is recorded in the current test rather than thrown.
  if (::pipe(fds_) != 0) ADD_FAILURE() << "pipe: " << std::strerror(errno);
  reader_ = rt::FDReader(fds_[0], "pipe");
}

Pipe::~Pipe() {
  Close();
  if (fds_[0] >= 0) ::close(fds_[0]);
}

void Pipe::Write(const std::string& bytes) {
  rt::FDWriter w(fds_[1], "pipe");
  if (rt::Error e = w.Write(bytes)) ADD_FAILURE() << e.Text();
}

void Pipe::Close() {
  // Sets the end to -1 so a later Close, including the one in the destructor, does not close it
  // twice.
  if (fds_[1] >= 0) ::close(fds_[1]);
  fds_[1] = -1;
}

rt::Error Collector::Write(std::string_view data) {
  std::unique_lock lock(mu_);
  // Sets holding_ and notifies before sleeping so WaitHolding sees the parked write; holding_ is
  // cleared once Release lets it go.
  if (held_) {
    holding_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return !held_; });
    holding_ = false;
  }
  // writes_ grows only when failing is configured, because && skips the increment otherwise; with
  // fail_from 2 the writes numbered 0 and 1 succeed and every later one fails without keeping its
  // bytes.
  if (fail_from_ >= 0 && writes_++ >= fail_from_) {
    ++failures_;
    cv_.notify_all();
    return rt::Error::New(FailureText());
  }
  bytes_.append(data);
  cv_.notify_all();
  return {};
}

trelm::testing::Unframed Collector::Output() {
  std::lock_guard lock(mu_);
  return trelm::testing::UnframeEnvelopes(bytes_);
}

bool Collector::WaitEnvelopes(size_t n) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, kPatience, [&] {
    return trelm::testing::UnframeEnvelopes(bytes_).envelopes.size() >= n;
  });
}

void Collector::Hold() {
  std::lock_guard lock(mu_);
  held_ = true;
}

void Collector::Release() {
  std::lock_guard lock(mu_);
  held_ = false;
  cv_.notify_all();
}

bool Collector::WaitHolding() {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, kPatience, [&] { return holding_; });
}

int Collector::Writes() {
  std::lock_guard lock(mu_);
  return writes_;
}

bool Collector::WaitFailure() {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, kPatience, [&] { return failures_ > 0; });
}

rt::Error FakeRelay::Ask(const rt::Context& ctx, const AskRequest& req, AskSink* sink) {
  {
    std::lock_guard lock(mu_);
    requests_.push_back(req);
    cv_.notify_all();
  }
  return ask_(ctx, req, sink);
}

rt::Result<generated::BootstrapInfo> FakeRelay::Bootstrap(const rt::Context& ctx) const {
  if (!bootstrap) return rt::Error::New("bootstrap not scripted");
  return bootstrap(ctx);
}

rt::Result<generated::MachineListSnapshot> FakeRelay::Machines(const rt::Context& ctx) const {
  if (!machines) return rt::Error::New("machines not scripted");
  return machines(ctx);
}

rt::Result<std::vector<generated::ChatMessage>> FakeRelay::Messages(const rt::Context& ctx,
                                                                    std::string_view machineID,
                                                                    std::string_view session,
                                                                    int32_t limit) const {
  if (!messages) return rt::Error::New("messages not scripted");
  return messages(ctx, machineID, session, limit);
}

int FakeRelay::started() {
  std::lock_guard lock(mu_);
  return static_cast<int>(requests_.size());
}

std::vector<AskRequest> FakeRelay::requests() {
  std::lock_guard lock(mu_);
  return requests_;
}

bool FakeRelay::WaitStarted(int n) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, kPatience, [&] { return static_cast<int>(requests_.size()) >= n; });
}

void Gate::Open() {
  std::lock_guard lock(mu_);
  open_ = true;
  cv_.notify_all();
}

bool Gate::Wait(const rt::Context& ctx) {
  // The callback takes the lock before notifying, so a context ending between the predicate check
  // and the sleep still wakes the wait; when both have happened the result is true.
  auto wake = ctx.OnDone([this] {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return open_ || ctx.Done(); });
  return open_;
}

rt::Error SendDone(AskSink* sink, const std::string& text) {
  frames::DoneFrame done;
  done.Type = "done";
  done.Success = true;
  done.Text = text;
  return sink->Done(done);
}

}  // namespace trelm::sdkcore::testing
