#include <google/protobuf/stubs/logging.h>

#include <cstdlib>

#include "cmd/trelm-core/app.h"
#include "internal/runtime/curl_client.h"
#include "internal/runtime/io.h"
#include "internal/sdkcore/discovery.h"
#include "internal/sdkcore/http_relay.h"
#include "internal/sdkcore/service.h"

namespace trelm::cmd {
namespace {

// An unset variable reads as the empty text; trimming is discovery's business.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

rt::Error run(const rt::Context& ctx) {
  // The protobuf library writes its own lines on stderr (an envelope string
  // that is not valid UTF-8, for one); the bridge's stderr carries exactly
  // one line of its own on failure, and the failure itself is reported there.
  google::protobuf::SetLogHandler(nullptr);
  const std::shared_ptr<rt::Doer> client = rt::DefaultClient();
  auto found = sdkcore::Discover(ctx, client, env("TRELM_BASE_URL"), env("TRELM_TOKEN"));
  if (!found.ok()) return found.error();
  auto relay = sdkcore::NewHTTPRelay(found->BaseURL, found->Token, client);
  if (!relay.ok()) return relay.error();

  rt::FDReader in(0, "/dev/stdin");
  rt::FDWriter out(1, "/dev/stdout");
  return sdkcore::NewService(*relay).Run(ctx, in, out);
}

}  // namespace trelm::cmd
