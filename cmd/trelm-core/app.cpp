#include "cmd/trelm-core/app.h"

#include <csignal>
#include <pthread.h>
#include <thread>

#include "internal/runtime/gofmt.h"

namespace trelm::cmd {

std::pair<bool, int> handleArgs(const std::vector<std::string>& args, std::ostream& out,
                                std::ostream& err) {
  if (args.empty() || (args.size() == 1 && args[0] == "--stdio")) return {false, 0};
  if (args.size() == 1 && args[0] == "--version") {
    out << kVersion << '\n';
    out.flush();
    return {true, 0};
  }
  err << "trelm-core: unknown argument " << rt::Quote(args[0]) << '\n';
  err.flush();
  return {true, 2};
}

rt::Context WatchSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  auto [ctx, cancel] = rt::WithCancel(rt::Context::Background());
  std::thread([set, cancel = cancel] {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) == 0) cancel();  // repeated cancels are no-ops
    }
  }).detach();
  return ctx;
}

}  // namespace trelm::cmd
