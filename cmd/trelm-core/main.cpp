#include <malloc.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cmd/trelm-core/app.h"

int main(int argc, char** argv) {
  // Where the bridge runs on glibc's allocator (builds without mimalloc):
  // each request allocates and frees an answer's worth of memory on a worker
  // thread, and by default glibc hands the freed top of that thread's heap
  // back to the kernel every time (madvise) and faults it in again for the
  // next request, which cost more than the request's own work; freed memory
  // up to this size is kept for reuse instead. Under mimalloc this is inert.
  mallopt(M_TRIM_THRESHOLD, 32 << 20);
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
