#include <cstdlib>

#include "cmd/trelm-core/app.h"

namespace trelm::cmd {

rt::Error run(const rt::Context&) {
  return rt::Error::New("the daemon relay is not built yet");
}

}  // namespace trelm::cmd
