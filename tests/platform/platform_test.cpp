// The platform layer, whichever implementation the build selected: Linux's
// own calls, or the POSIX fallbacks (TRELM_POSIX) that other systems run.
#include "internal/platform/platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/platform/wake_fd.h"
#include "internal/platform/word_wait.h"
#include "support/scratch.h"

extern char** environ;

namespace trelm::platform {
namespace {

using namespace std::chrono_literals;

// Started again as a child by InheritOnlyStdio's test: says on stdout
// whether the descriptor it names ("fd:inode") is open in the child, as the
// same file (another file may have taken the number since), and ends there.
[[maybe_unused]] const int kChildMode = [] {
  if (const char* named = std::getenv("TRELM_PLATFORM_TEST_FD")) {
    char* colon = nullptr;
    const long fd = std::strtol(named, &colon, 10);
    struct stat st {};
    const bool open = ::fstat(static_cast<int>(fd), &st) == 0 &&
                      std::to_string(st.st_ino) == std::string(colon + 1);
    const std::string says = open ? "open" : "closed";
    [[maybe_unused]] const ssize_t n = ::write(1, says.data(), says.size());
    std::_Exit(0);
  }
  return 0;
}();

bool CloseOnExec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

bool Readable(int fd, int timeout_ms = 0) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) == 1 && (p.revents & POLLIN) != 0;
}

bool SigPipeBlocked() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGPIPE) == 1;
}

bool SigPipePending() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

TEST(WakeFd, SignalledTwiceThenDrainedIsQuiet) {
  WakeFd wake;
  ASSERT_TRUE(wake.Open()) << std::strerror(errno);
  EXPECT_FALSE(Readable(wake.PollFd()));
  wake.Drain();  // nothing to take: returns at once
  wake.Signal();
  wake.Signal();
  EXPECT_TRUE(Readable(wake.PollFd()));
  wake.Drain();
  EXPECT_FALSE(Readable(wake.PollFd()));
  wake.Signal();
  EXPECT_TRUE(Readable(wake.PollFd()));
}

TEST(WakeFd, IsCloseOnExecAndNonBlocking) {
  WakeFd wake;
  ASSERT_TRUE(wake.Open());
  EXPECT_TRUE(CloseOnExec(wake.PollFd()));
  EXPECT_NE(::fcntl(wake.PollFd(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(WakeFd, SignalsBeyondWhatItHoldsNeverBlock) {
  WakeFd wake;
  ASSERT_TRUE(wake.Open());
  for (int i = 0; i < 200000; ++i) wake.Signal();  // more than a pipe holds
  EXPECT_TRUE(Readable(wake.PollFd()));
  wake.Drain();
  EXPECT_FALSE(Readable(wake.PollFd()));
}

TEST(WakeFd, ASignalFromAnotherThreadEndsAPoll) {
  WakeFd wake;
  ASSERT_TRUE(wake.Open());
  std::thread signaller([&] {
    std::this_thread::sleep_for(20ms);
    wake.Signal();
  });
  EXPECT_TRUE(Readable(wake.PollFd(), 10000));
  signaller.join();
}

TEST(WordWait, ReturnsAtOnceWhenTheWordHoldsAnotherValue) {
  std::atomic<uint32_t> word{1};
  WaitWord(word, 0);
}

TEST(WordWait, WakeHandsOverToASleepingThread) {
  std::atomic<uint32_t> word{0};
  std::string box;
  std::thread sleeper([&] {
    while (word.load(std::memory_order_acquire) == 0) WaitWord(word, 0);
    EXPECT_EQ(box, "handed");  // written before the word changed
  });
  std::this_thread::sleep_for(20ms);  // asleep by now, most likely
  box = "handed";
  word.store(1, std::memory_order_release);
  WakeWord(word);
  sleeper.join();
}

TEST(WordWait, ManyHandOversBackAndForthLoseNone) {
  // Odd values are the other thread's turn, even ones this thread's; either
  // may be asleep or not yet when its turn comes. A lost wake-up hangs here.
  constexpr uint32_t kRounds = 20000;
  std::atomic<uint32_t> word{0};
  const auto awaitValue = [&](uint32_t want) {
    for (uint32_t seen; (seen = word.load(std::memory_order_acquire)) != want;) WaitWord(word, seen);
  };
  std::thread other([&] {
    for (uint32_t i = 0; i < kRounds; ++i) {
      awaitValue(2 * i + 1);
      word.store(2 * i + 2, std::memory_order_release);
      WakeWord(word);
    }
  });
  for (uint32_t i = 0; i < kRounds; ++i) {
    word.store(2 * i + 1, std::memory_order_release);
    WakeWord(word);
    awaitValue(2 * i + 2);
  }
  other.join();
  EXPECT_EQ(word.load(), 2 * kRounds);
}

TEST(Pipe, BothEndsAreCloseOnExec) {
  int fds[2];
  ASSERT_EQ(Pipe(fds), 0) << std::strerror(errno);
  EXPECT_TRUE(CloseOnExec(fds[0]));
  EXPECT_TRUE(CloseOnExec(fds[1]));
  ASSERT_EQ(::write(fds[1], "ab", 2), 2);
  char buf[2];
  EXPECT_EQ(::read(fds[0], buf, 2), 2);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(Sockets, AreCloseOnExec) {
  const int fd = CloseOnExecSocket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  EXPECT_TRUE(CloseOnExec(fd));
  ::close(fd);

  int sv[2];
  ASSERT_EQ(CloseOnExecSocketPair(AF_UNIX, SOCK_STREAM, 0, sv), 0) << std::strerror(errno);
  EXPECT_TRUE(CloseOnExec(sv[0]));
  EXPECT_TRUE(CloseOnExec(sv[1]));
  ::close(sv[0]);
  ::close(sv[1]);
}

// A connected pair whose reading end is closed, with SIGPIPE at its default
// action (which ends the process) while it lasts.
class ClosedPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::signal(SIGPIPE, SIG_DFL);
    ASSERT_EQ(CloseOnExecSocketPair(AF_UNIX, SOCK_STREAM, 0, sv_), 0);
    ::close(sv_[1]);
  }
  void TearDown() override {
    ::close(sv_[0]);
    std::signal(SIGPIPE, old_);
  }
  int fd() const { return sv_[0]; }

 private:
  int sv_[2] = {-1, -1};
  void (*old_)(int) = SIG_DFL;
};

TEST_F(ClosedPeer, SendFailsWithEPipeAndRaisesNoSignal) {
  errno = 0;
  EXPECT_EQ(SendNoSigPipe(fd(), "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  EXPECT_FALSE(SigPipePending());
  EXPECT_FALSE(SigPipeBlocked());
}

TEST_F(ClosedPeer, ASigPipePendingBeforeIsLeftPending) {
  sigset_t pipe_only, before;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &pipe_only, &before), 0);
  ASSERT_EQ(pthread_kill(pthread_self(), SIGPIPE), 0);

  EXPECT_EQ(SendNoSigPipe(fd(), "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  EXPECT_TRUE(SigPipeBlocked());
  EXPECT_TRUE(SigPipePending());

  int sig = 0;
  sigwait(&pipe_only, &sig);
  EXPECT_FALSE(SigPipePending());
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TEST(SendNoSigPipe, DeliversToALivePeer) {
  int sv[2];
  ASSERT_EQ(CloseOnExecSocketPair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  EXPECT_EQ(SendNoSigPipe(sv[0], "hello", 5), 5);
  char buf[5];
  ASSERT_EQ(::read(sv[1], buf, 5), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  ::close(sv[0]);
  ::close(sv[1]);
}

// The child is shown an inheritable descriptor (a plain pipe, not
// close-on-exec). Where the layer can close it, the child must not have it;
// in the fallback nothing closes it, and the child has it: the fallback's
// known limit, which the code that spawns covers by making its own
// descriptors close-on-exec.
TEST(InheritOnlyStdio, TheChildGetsItsStdioAndNoneOfTheParentsDescriptors) {
#if defined(TRELM_PLATFORM_SPAWN_CLOSES_OTHERS)
  const std::string want = "closed";
#else
  const std::string want = "open";
#endif
  const std::optional<std::string> self = ExecutablePath();
  ASSERT_TRUE(self);
  int out[2], kept[2];
  ASSERT_EQ(Pipe(out), 0);
  ASSERT_EQ(::pipe(kept), 0);
  ASSERT_FALSE(CloseOnExec(kept[1]));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  EXPECT_EQ(InheritOnlyStdio(actions, attr), 0);

  struct stat st {};
  ASSERT_EQ(::fstat(kept[1], &st), 0);
  const std::string env =
      "TRELM_PLATFORM_TEST_FD=" + std::to_string(kept[1]) + ":" + std::to_string(st.st_ino);
  std::vector<char*> argv{const_cast<char*>(self->c_str()), nullptr};
  std::vector<char*> envp{const_cast<char*>(env.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, self->c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(out[1]);
  ::close(kept[0]);
  ::close(kept[1]);
  ASSERT_EQ(rc, 0) << std::strerror(rc);

  std::string said;
  char buf[64];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(said, want);
}

TEST(ModifiedTime, IsToTheNanosecond) {
  testing::ScratchDir dir;
  const std::string file = (dir.path() / "f").string();
  testing::WriteFile(file, "x");
  const timespec times[2] = {{1700000000, 0}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << std::strerror(errno);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  const timespec got = ModifiedTime(st);
  EXPECT_EQ(got.tv_sec, 1700000000);
  EXPECT_EQ(got.tv_nsec, 123456789);
}

// A child that spins: its count grows past a fifth of a second. (A child,
// not this process: under qemu-user a process's own counters read zero.)
TEST(ProcessCpuSeconds, CountsWhatAProcessSpends) {
  if (!ProcessCpuSeconds(::getpid())) GTEST_SKIP() << "this system does not tell";
  pid_t pid = 0;
  char sh[] = "/bin/sh", c[] = "-c", spin[] = "while :; do :; done";
  char* argv[] = {sh, c, spin, nullptr};
  ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ), 0);
  std::optional<double> spent;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  do {
    std::this_thread::sleep_for(20ms);
    spent = ProcessCpuSeconds(pid);
  } while (spent && *spent < 0.2 && std::chrono::steady_clock::now() < deadline);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(spent);
  EXPECT_GE(*spent, 0.2);
  EXPECT_LT(*spent, 60);
}

TEST(ProcessCpuSeconds, NothingForAProcessThatIsGone) {
  pid_t pid = 0;
  char sh[] = "/bin/sh", c[] = "-c", exit0[] = "exit 0";
  char* argv[] = {sh, c, exit0, nullptr};
  ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_FALSE(ProcessCpuSeconds(pid));
}

TEST(ExecutablePath, NamesThisProgram) {
  const std::optional<std::string> path = ExecutablePath();
  ASSERT_TRUE(path);
  EXPECT_EQ(path->front(), '/');
  EXPECT_TRUE(path->ends_with("/test_platform")) << *path;
}

}  // namespace
}  // namespace trelm::platform
