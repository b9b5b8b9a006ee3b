// config.yaml loading on arbitrary bytes: the whole load (reading, layering,
// decoding, repairs, validation) never crashes, and a failure is either an
// unparseable file or a validation problem.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "internal/lifecycle/config/load.h"
#include "internal/lifecycle/config/validate.h"

namespace {

std::string& ConfigDir() {
  static std::string dir;
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A home and a configuration directory of the fuzzer's own.
  char tmpl[] = "/tmp/trelm-fuzz-config-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) abort();
  setenv("HOME", tmpl, 1);
  ConfigDir() = tmpl;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream f(ConfigDir() + "/config.yaml", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  const std::string dir = ConfigDir();
  const trelm::config::Env env = [&](const std::string& name) -> std::optional<std::string> {
    if (name == "TRELM_CONFIG_DIR") return dir;
    return std::nullopt;
  };
  auto cfg = trelm::config::loadConfig("dev", env);
  if (!cfg.ok()) {
    const trelm::rt::Error& e = cfg.error();
    if (!e.Is(trelm::config::ErrConfigUnparseable()) &&
        e.As<trelm::config::ConfigErrors>() == nullptr) {
      abort();
    }
    return 0;
  }
  (void)cfg->GetHTTPServerURL(env);
  return 0;
}
