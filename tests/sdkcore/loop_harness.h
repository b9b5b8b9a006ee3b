// Test doubles for the service loop: byte sources, a collecting writer that
// can fail, and a relay whose asks run test code.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "internal/runtime/io.h"
#include "internal/sdkcore/relay.h"
#include "support/envelopes.h"

namespace trelm::sdkcore::testing {

using namespace std::chrono_literals;
inline constexpr auto kPatience = 10s;  // a bound for hangs, not a timing claim

// Bytes in memory, handed out at most `chunk` bytes per read.
class MemReader final : public rt::Reader {
 public:
  explicit MemReader(std::string data, size_t chunk = 4096) : data_(std::move(data)), chunk_(chunk) {}
  rt::Result<size_t> Read(char* buf, size_t n) override;

 private:
  std::string data_;
  size_t chunk_;
  size_t pos_ = 0;
};

// A pipe whose read end the loop reads; the test writes and closes the
// write end.
class Pipe {
 public:
  Pipe();
  ~Pipe();
  rt::Reader& reader() { return reader_; }
  void Write(const std::string& bytes);  // blocks while the pipe is full
  void Close();                          // the loop then sees the end of input

 private:
  int fds_[2] = {-1, -1};
  rt::FDReader reader_{-1, "pipe"};
};

// Keeps every byte written; fails every write from the `fail_from`-th on
// (0-based, -1 never) with "write /dev/stdout: broken pipe".
class Collector final : public rt::Writer {
 public:
  explicit Collector(int fail_from = -1) : fail_from_(fail_from) {}
  rt::Error Write(std::string_view data) override;

  trelm::testing::Unframed Output();
  // Waits until `n` whole envelopes were written; false after kPatience.
  bool WaitEnvelopes(size_t n);
  // Waits until a write has failed; false after kPatience.
  bool WaitFailure();
  // The writes tried so far, failed ones included (counted when fail_from
  // is set).
  int Writes();
  // While held, a write waits (inside Write, as on a full pipe) until
  // released; Holding tells whether one is waiting so.
  void Hold();
  void Release();
  bool WaitHolding();
  static const char* FailureText() { return "write /dev/stdout: broken pipe"; }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string bytes_;
  int writes_ = 0;
  int failures_ = 0;
  bool held_ = false;
  bool holding_ = false;
  int fail_from_;
};

// A relay whose Ask runs `ask`, counting and recording the calls; the other
// operations run the functions set on it (a failure when none is set).
class FakeRelay final : public Relay {
 public:
  using AskFn = std::function<rt::Error(const rt::Context&, const AskRequest&, AskSink*)>;
  explicit FakeRelay(AskFn ask) : ask_(std::move(ask)) {}

  std::function<rt::Result<generated::BootstrapInfo>(const rt::Context&)> bootstrap;
  std::function<rt::Result<generated::MachineListSnapshot>(const rt::Context&)> machines;
  std::function<rt::Result<std::vector<generated::ChatMessage>>(
      const rt::Context&, std::string_view, std::string_view, int32_t)>
      messages;

  rt::Error Ask(const rt::Context& ctx, const AskRequest& req, AskSink* sink) override;
  rt::Result<generated::BootstrapInfo> Bootstrap(const rt::Context& ctx) const override;
  rt::Result<generated::MachineListSnapshot> Machines(const rt::Context& ctx) const override;
  rt::Result<std::vector<generated::ChatMessage>> Messages(const rt::Context& ctx,
                                                           std::string_view machineID,
                                                           std::string_view session,
                                                           int32_t limit) const override;

  int started();
  std::vector<AskRequest> requests();
  // Waits until `n` asks have started; false after kPatience.
  bool WaitStarted(int n);

 private:
  AskFn ask_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<AskRequest> requests_;
};

// Holds asks until opened or until their context is done.
class Gate {
 public:
  void Open();
  // True when opened; false when `ctx` ended the wait.
  bool Wait(const rt::Context& ctx);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// A done frame with `text`, written through `sink`.
rt::Error SendDone(AskSink* sink, const std::string& text);

}  // namespace trelm::sdkcore::testing
