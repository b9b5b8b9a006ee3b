// The platform's HTTP client: libcurl transfers driven by one I/O thread that
// owns a multi handle, so connections are reused across every caller thread,
// response bodies stream with back-pressure and a cancelled context aborts a
// transfer at once.
#pragma once

#include <memory>

#include "internal/runtime/http.h"
#include "internal/runtime/proxy.h"

namespace trelm::rt {

// A client with its own connection pool and I/O thread, taking proxies from
// `proxy`. Safe for concurrent use; the pool lives as long as the client or
// any body it returned.
std::shared_ptr<Doer> NewCurlClient(const ProxyConfig& proxy);

// The process-wide default client; its proxies come from the environment as
// it stands at the first call.
std::shared_ptr<Doer> DefaultClient();

}  // namespace trelm::rt
