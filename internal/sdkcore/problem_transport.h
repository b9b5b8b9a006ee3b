// The API client's transport stage that makes every error answer a
// problem-details answer, so that the client always reports an error status
// as a status result, whatever body the daemon or a proxy sent with it.
#pragma once

#include <memory>

#include "internal/runtime/http.h"

namespace trelm::sdkcore {

class problemNormalizingTransport final : public rt::Doer {
 public:
  explicit problemNormalizingTransport(std::shared_ptr<rt::Doer> next) : next(std::move(next)) {}

  // Answers below 400 and answers whose Content-Type begins with
  // "application/problem+json" pass unchanged; any other answer gets the body
  // {"status":N,"title":"<reason phrase>"} with that Content-Type, after its
  // own body (at most 64 KiB of it) was read and closed.
  rt::Result<rt::Response> RoundTrip(const rt::Context& ctx, const rt::Request& req);
  rt::Result<rt::Response> Do(const rt::Context& ctx, const rt::Request& req) override {
    return RoundTrip(ctx, req);
  }

  const std::shared_ptr<rt::Doer> next;
};

}  // namespace trelm::sdkcore
