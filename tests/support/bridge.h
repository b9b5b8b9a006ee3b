// Black-box harness: build/trelm-core run as a child against the stub daemon,
// spoken to the way a client library does (framed envelopes on its standard
// streams), with a scratch HOME and nothing of the test's own environment.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "pkg/proto/sdkcorev2/contract.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/stub_daemon.h"

namespace trelm::testing {

inline constexpr std::chrono::milliseconds kWait{10000};

class Bridge {
 public:
  // Starts the bridge with `env` added to HOME and PATH (TRELM_BASE_URL and
  // TRELM_TOKEN are only those given).
  explicit Bridge(const Env& env, StdioMode mode = StdioMode::kBlocking);

  Process& proc() { return *proc_; }
  // False once the bridge no longer reads.
  bool Send(const corev2::Envelope& env);
  // The next envelope on standard output, or none when the output ended or
  // nothing whole arrived in time.
  std::optional<corev2::Envelope> Next(std::chrono::milliseconds timeout = kWait);
  // Closes standard input and returns the exit status.
  std::optional<int> Finish();

 private:
  ScratchDir home_;
  std::unique_ptr<Process> proc_;
};

// The environment of a bridge that talks to `stub` with the token `token`.
Env StubEnv(const StubDaemon& stub, const std::string& token = "tok");

// Request envelopes.
corev2::Envelope BootstrapRequest(uint64_t id);
corev2::Envelope MachinesRequest(uint64_t id);
corev2::Envelope MessagesRequest(uint64_t id, const std::string& machine);
corev2::Envelope AskRequest(uint64_t id, const std::string& machine, const std::string& prompt);

// Answers of the stub.
Reply JSONReply(int status, std::string body);
Reply SSEReply(std::string body);

// "code message http_status retryable" of an error envelope, for one-line checks.
std::string ErrorLine(const corev2::Envelope& env);

// Reads `count` envelopes from the bridge and gives each one's ErrorLine by
// request id (answers to concurrent requests arrive in any order); a missing
// envelope reads "no answer".
std::map<uint64_t, std::string> ErrorLinesById(Bridge& b, int count);

}  // namespace trelm::testing
