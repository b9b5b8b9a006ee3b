#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "cmd/trelm-core/app.h"

namespace trelm::cmd {
namespace {

using namespace std::chrono_literals;

// Runs in a child process of its own: the watcher changes the signal
// dispositions of the whole process.
TEST(WatchSignals, FirstSignalCancelsAndNoSignalEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const rt::Context ctx = WatchSignals();
        kill(getpid(), SIGINT);
        const bool cancelled = ctx.WaitFor(10s) && ctx.Err().Is(rt::ErrCanceled());
        // Neither a later signal nor a write to a closed pipe ends the process.
        kill(getpid(), SIGTERM);
        kill(getpid(), SIGINT);
        int fds[2];
        const bool piped = pipe(fds) == 0 && close(fds[0]) == 0 && write(fds[1], "x", 1) == -1 && errno == EPIPE;
        std::this_thread::sleep_for(50ms);
        std::_Exit(cancelled && piped ? 7 : 1);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace trelm::cmd
