#include "tests/support/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "internal/platform/platform.h"
#include "internal/runtime/spawn.h"

namespace trelm::testing {

Env InheritEnv(std::initializer_list<const char*> names) {
  Env env;
  for (const char* name : names)
    if (const char* v = std::getenv(name)) env[name] = v;
  return env;
}

Process::Process(const std::string& program, const std::vector<std::string>& args, const Env& env,
                 StdioMode mode) {
  // A write to a child that is gone must fail, not end the test program.
  std::signal(SIGPIPE, SIG_IGN);

  int in[2], out[2], err[2];
  if (platform::Pipe(in) != 0 || platform::Pipe(out) != 0 || platform::Pipe(err) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }

  // The flag belongs to the child's ends only: each end of a pipe is an open
  // file of its own, so this side keeps blocking.
  if (mode == StdioMode::kNonBlocking) {
    for (int fd : {in[0], out[1]}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  // The child starts with no blocked signals and default actions, and
  // nothing else of the test leaks in.
  rt::ChildSignalDefaults attr;
  if (const int rc = platform::InheritOnlyStdio(actions, *attr.get()); rc != 0) {
    ADD_FAILURE() << "spawn attributes: " << std::strerror(rc);
  }

  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s;
  for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  const int rc = posix_spawn(&pid_, program.c_str(), &actions, attr.get(), argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    ADD_FAILURE() << "spawn " << program << ": " << std::strerror(rc);
    pid_ = -1;
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return;
  }
  stdin_ = in[1];
  out_reader_ = std::thread([this, fd = out[0]] {
    Drain(fd, out_);
    std::lock_guard lock(mu_);
    out_closed_ = true;
    cv_.notify_all();
  });
  err_reader_ = std::thread([this, fd = err[0]] { Drain(fd, err_); });
}

Process::~Process() {
  if (started() && !reaped_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  CloseStdin();
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
}

void Process::Drain(int fd, std::string& into) {
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard lock(mu_);
    into.append(buf, static_cast<size_t>(n));
    cv_.notify_all();
  }
  close(fd);
}

bool Process::Write(std::string_view bytes) {
  while (!bytes.empty() && stdin_ >= 0) {
    const ssize_t n = write(stdin_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return bytes.empty();
}

void Process::CloseStdin() {
  if (stdin_ >= 0) close(stdin_);
  stdin_ = -1;
}

std::string Process::ReadStdout(size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, timeout, [&] { return out_.size() >= n || out_closed_; });
  std::string got = out_.substr(0, n);
  out_.erase(0, got.size());
  return got;
}

std::string Process::ReadStdoutToEnd(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, timeout, [&] { return out_closed_; });
  return std::exchange(out_, {});
}

std::string Process::Stderr() const {
  std::lock_guard lock(mu_);
  return err_;
}

void Process::Signal(int sig) {
  if (started() && !reaped_) kill(pid_, sig);
}

std::optional<int> Process::Wait(std::chrono::milliseconds timeout) {
  if (!started() || reaped_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  reaped_ = true;
  // The child's ends are closed now: the readers see the end of both streams.
  out_reader_.join();
  err_reader_.join();
  return status_;
}

}  // namespace trelm::testing
