#include "internal/trelmserver/bearer_doer.h"

#include "internal/runtime/curl_client.h"

namespace trelm::trelmserver {

rt::Result<rt::Response> BearerDoer::RoundTrip(const rt::Context& ctx, const rt::Request& req) {
  const std::shared_ptr<rt::Doer> fallback = Next ? nullptr : rt::DefaultClient();
  rt::Doer& next = Next ? *Next : *fallback;
  if (Token.empty()) return next.Do(ctx, req);
  if (!rt::ValidHeaderValue(Token)) return rt::Error::New("invalid header field value for \"Authorization\"");
  rt::Request withAuth = req;
  withAuth.header.Set("Authorization", "Bearer " + Token);
  return next.Do(ctx, withAuth);
}

}  // namespace trelm::trelmserver
