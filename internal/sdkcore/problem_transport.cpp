/*
 * Rewrites any error answer that is not already problem+json into a minimal problem body, so that
 * later stages read one error shape.
 */
#include "internal/sdkcore/problem_transport.h"

#include <string>

#include "internal/runtime/json.h"
#include "internal/sdkcore/errors.h"

namespace trelm::sdkcore {
namespace {

constexpr int kErrorStatusThreshold = 400;
constexpr std::string_view kProblemMediaType = "application/problem+json";

}  // namespace

rt::Result<rt::Response> problemNormalizingTransport::RoundTrip(const rt::Context& ctx, const rt::Request& req) {
  auto resp = next->Do(ctx, req);
  // Transport failures and statuses below 400 pass through untouched.
  if (!resp.ok() || resp->status < kErrorStatusThreshold) return resp;
  if (resp->header.Get("Content-Type").starts_with(kProblemMediaType)) return resp;

  rt::Drain(*resp->body);  // lets the connection be reused
  resp->body->Close();

  rt::json::Writer w;
  w.ObjStart();
  w.Field("status");
  w.Int(resp->status);
  w.Field("title");
  w.Str(statusText(resp->status));
  w.ObjEnd();
  std::string body = w.Take();

  resp->header.Set("Content-Type", std::string(kProblemMediaType));
  // The old Content-Length described the drained body, so it is replaced with the new body's
  // length.
  resp->header.Set("Content-Length", std::to_string(body.size()));
  resp->body = rt::StringBody(std::move(body));
  return resp;
}

}  // namespace trelm::sdkcore
