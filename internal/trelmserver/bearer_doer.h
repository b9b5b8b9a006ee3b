// The bearer stage of the bridge's HTTP clients: puts the bridge's token on
// every request that passes through it.
#pragma once

#include <memory>
#include <string>

#include "internal/runtime/http.h"

namespace trelm::trelmserver {

class BearerDoer final : public rt::Doer {
 public:
  BearerDoer(std::string token, std::shared_ptr<rt::Doer> next)
      : Token(std::move(token)), Next(std::move(next)) {}

  // With a non-empty Token, sets Authorization to "Bearer <Token>" (replacing
  // any value) and passes the request on to Next, or to the platform's default
  // client when Next is none. A token holding CR, LF or NUL is refused before
  // anything is sent: it would end the header early and smuggle others in.
  rt::Result<rt::Response> RoundTrip(const rt::Context& ctx, const rt::Request& req);
  rt::Result<rt::Response> Do(const rt::Context& ctx, const rt::Request& req) override {
    return RoundTrip(ctx, req);
  }

  const std::string Token;
  const std::shared_ptr<rt::Doer> Next;
};

}  // namespace trelm::trelmserver
