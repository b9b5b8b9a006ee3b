#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cmd/trelm-core/app.h"
#include "internal/platform/platform.h"

int main(int argc, char** argv) {
  trelm::platform::TuneAllocator();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto [exit_now, status] = trelm::cmd::handleArgs(args, std::cout, std::cerr);
  if (exit_now) return status;

  trelm::rt::Context ctx = trelm::cmd::WatchSignals();
  if (trelm::rt::Error err = trelm::cmd::run(ctx)) {
    std::cerr << err.Text() << '\n';
    std::cerr.flush();
    std::_Exit(1);
  }
  std::cout.flush();
  std::_Exit(0);
}
