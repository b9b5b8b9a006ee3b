// A child process spoken to over its standard streams the way a client
// library speaks to the bridge: frames written to its stdin, and its stdout
// read on the calling thread through a buffer, with no helper thread between.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/platform.h"
#include "internal/runtime/spawn.h"

namespace trelm::bench {

class PipeChild {
 public:
  PipeChild(const std::string& program, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env) {
    int in[2], out[2];
    if (platform::Pipe(in) != 0 || platform::Pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> argv_s{program};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s;
    for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    rt::ChildSignalDefaults attr;
    if (posix_spawn(&pid_, program.c_str(), &fa, attr.get(), argv.data(), envp.data()) != 0) std::abort();
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }

  ~PipeChild() {
    Finish();
    close(stdout_);
  }

  bool Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = write(stdin_, bytes.data(), bytes.size());
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // The body of the next varint-framed message on stdout; none at its end.
  std::optional<std::string> ReadFrame() {
    uint64_t len = 0;
    for (int shift = 0;; shift += 7) {
      if (!Fill(1) || shift > 63) return std::nullopt;
      const auto byte = static_cast<unsigned char>(buf_[pos_++]);
      len |= static_cast<uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) break;
    }
    if (!Fill(len)) return std::nullopt;
    std::string body = buf_.substr(pos_, len);
    pos_ += len;
    return body;
  }

  // User and system CPU time the child has used so far, in seconds; nothing
  // where the system cannot tell.
  std::optional<double> CpuSeconds() const { return platform::ProcessCpuSeconds(pid_); }

  // Closes stdin and waits for the exit status.
  int Finish() {
    if (stdin_ >= 0) {
      close(stdin_);
      stdin_ = -1;
    }
    if (pid_ > 0) {
      waitpid(pid_, &status_, 0);
      pid_ = -1;
    }
    return status_;
  }

 private:
  // Makes `n` bytes available from pos_ on.
  bool Fill(size_t n) {
    if (pos_ > 0 && buf_.size() - pos_ < n) {
      buf_.erase(0, pos_);
      pos_ = 0;
    }
    char chunk[65536];
    while (buf_.size() - pos_ < n) {
      const ssize_t got = read(stdout_, chunk, sizeof chunk);
      if (got <= 0) return false;
      buf_.append(chunk, static_cast<size_t>(got));
    }
    return true;
  }

  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1;
  int status_ = -1;
  std::string buf_;
  size_t pos_ = 0;
};

}  // namespace trelm::bench
