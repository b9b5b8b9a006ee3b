#include "internal/security/secretstore/tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "internal/platform/platform.h"
#include "internal/runtime/oserror.h"
#include "internal/runtime/spawn.h"

extern char** environ;

namespace trelm::secretstore {
namespace {

// The child's standard input and output: each either a file opened by name
// or one end of a descriptor the parent holds.
struct ChildIO {
  int stdinFd = -1;   // -1: /dev/null
  int outFd = -1;     // -1: /dev/null; otherwise both stdout and stderr
};

rt::Error spawn(const std::vector<std::string>& argv, const ChildIO& io, pid_t& pid) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (io.stdinFd < 0) {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&fa, io.stdinFd, 0);
  }
  if (io.outFd < 0) {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
  } else {
    posix_spawn_file_actions_adddup2(&fa, io.outFd, 1);
    posix_spawn_file_actions_adddup2(&fa, io.outFd, 2);
  }
  rt::ChildSignalDefaults attr;
  // Only stdio reaches the tool: where close-on-exec is set after a pipe is
  // made, a tool spawned meanwhile by another thread could otherwise hold
  // another tool's output open and keep its reader waiting.
  int rc = platform::InheritOnlyStdio(fa, *attr.get());
  if (rc == 0) rc = posix_spawn(&pid, args[0], &fa, attr.get(), args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return rt::SysError("fork/exec", argv[0], rc);
  return {};
}

rt::Error waitExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return rt::SysError("wait", "", errno);
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return rt::Error::New("exit status " + std::to_string(WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) {
    std::string name = strsignal(WTERMSIG(status));
    if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    return rt::Error::New("signal: " + name);
  }
  return rt::Error::New("exit status unknown");
}

}  // namespace

ToolRun runToolCombined(const std::vector<std::string>& argv) {
  int fds[2];
  if (platform::Pipe(fds) != 0) return {rt::SysError("pipe", "", errno), ""};
  pid_t pid = 0;
  rt::Error err = spawn(argv, ChildIO{-1, fds[1]}, pid);
  ::close(fds[1]);
  if (err) {
    ::close(fds[0]);
    return {err, ""};
  }
  ToolRun run;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.output.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  run.err = waitExit(pid);
  return run;
}

rt::Error runToolWithInput(const std::vector<std::string>& argv, std::string_view input) {
  // A socket rather than a pipe: a tool that exits without reading its input
  // must give a write error here, not a SIGPIPE for the whole process.
  int sv[2];
  if (platform::CloseOnExecSocketPair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
    return rt::SysError("socketpair", "", errno);
  }
  pid_t pid = 0;
  rt::Error err = spawn(argv, ChildIO{sv[1], -1}, pid);
  ::close(sv[1]);
  if (err) {
    ::close(sv[0]);
    return err;
  }
  rt::Error writeErr;
  while (!input.empty()) {
    ssize_t n = platform::SendNoSigPipe(sv[0], input.data(), input.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      writeErr = rt::SysError("write", "|1", errno);
      break;
    }
    input.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(sv[0]) != 0 && !writeErr) writeErr = rt::SysError("close", "|1", errno);
  rt::Error exitErr = waitExit(pid);
  return writeErr ? writeErr : exitErr;
}

}  // namespace trelm::secretstore
