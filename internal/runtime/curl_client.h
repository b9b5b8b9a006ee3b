// The platform's HTTP client: each libcurl transfer is driven by the thread
// that asked for it (then by the reader of its body), so a request costs no
// hand-off between threads; connections are kept with pooled lanes and
// reused by whichever caller takes the lane next, response bodies stream
// with back-pressure, and a cancelled context aborts a transfer at once.
#pragma once

#include <memory>

#include "internal/runtime/http.h"
#include "internal/runtime/proxy.h"

namespace trelm::rt {

// A client with its own connection pool, taking proxies from `proxy`. Safe
// for concurrent use; the pool lives as long as the client or any body it
// returned. A body is read by one thread at a time; a context cancelled
// meanwhile ends a blocked read.
std::shared_ptr<Doer> NewCurlClient(const ProxyConfig& proxy);

// The process-wide default client; its proxies come from the environment as
// it stands at the first call.
std::shared_ptr<Doer> DefaultClient();

}  // namespace trelm::rt
