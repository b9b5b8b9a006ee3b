// Runs a program as a child for black-box tests: an explicit environment,
// pipes on its standard streams, signals, and waits that never hang a test
// (a child still running at a timeout or at destruction is killed).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace trelm::testing {

using Env = std::map<std::string, std::string>;

// The named variables of this process's environment that are set.
Env InheritEnv(std::initializer_list<const char*> names);

// How the child finds its standard input and output: kNonBlocking hands them
// over in O_NONBLOCK mode, as event-loop parents do.
enum class StdioMode { kBlocking, kNonBlocking };

class Process {
 public:
  // Starts `program` with `args` (after the program name) and exactly `env`.
  // A failure to start is a test failure; started() then is false.
  Process(const std::string& program, const std::vector<std::string>& args, const Env& env,
          StdioMode mode = StdioMode::kBlocking);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Writes to the child's standard input; false once it no longer reads.
  bool Write(std::string_view bytes);
  void CloseStdin();

  // Takes up to `n` bytes of standard output, waiting until that many
  // arrived, the output ended, or `timeout` passed.
  std::string ReadStdout(size_t n, std::chrono::milliseconds timeout);
  // Takes everything until the output ends (or `timeout` passes).
  std::string ReadStdoutToEnd(std::chrono::milliseconds timeout);
  // Standard error collected so far; all of it once Wait returned.
  std::string Stderr() const;

  void Signal(int sig);

  // The exit status (128 + the signal number for a child a signal ended), or
  // nullopt when it was still running after `timeout`: it is killed then.
  std::optional<int> Wait(std::chrono::milliseconds timeout);

 private:
  void Drain(int fd, std::string& into);

  pid_t pid_ = -1;
  int stdin_ = -1;
  bool reaped_ = false;
  std::optional<int> status_;  // none when the child was killed at a timeout

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string out_;
  std::string err_;
  bool out_closed_ = false;
  std::thread out_reader_;
  std::thread err_reader_;
};

}  // namespace trelm::testing
