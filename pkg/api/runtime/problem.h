// The results that problem-details answers give: ErrorModelStatusCode for
// every status that an operation with a default answer does not declare.
#pragma once

#include <string>
#include <string_view>

#include "internal/runtime/http.h"
#include "internal/runtime/result.h"
#include "pkg/api/generated/core.gen.h"
#include "pkg/api/runtime/response.h"

namespace trelm::generated {

struct ErrorModelStatusCode {
  int StatusCode = 0;
  ErrorModel Response;

  int GetStatusCode() const { return StatusCode; }
  const ErrorModel& GetResponse() const { return Response; }
  void SetStatusCode(int v) { StatusCode = v; }
  void SetResponse(ErrorModel v) { Response = std::move(v); }
  // ErrorModel's rules on Response, reported under the entry "Response".
  rt::Error Validate() const;

  friend bool operator==(const ErrorModelStatusCode&, const ErrorModelStatusCode&) = default;
};

// The default branch: a validated problem body in "application/problem+json";
// every failure is wrapped "default (code %d)".
rt::Result<ErrorModelStatusCode> DecodeDefaultAnswer(rt::Response& resp);

template <class Res>
rt::Result<Res> DecodeDefault(rt::Response& resp) {
  return AsResult<Res>(DecodeDefaultAnswer(resp));
}

// The per-status error types are ErrorModel under their own names. Their
// decoding is compiled once, here: Decode reads a fresh ErrorModel and
// replaces `self` only on success, wrapping a failure "alias".
rt::Error DecodeProblemAlias(ErrorModel& self, rt::json::Reader& r);
rt::Error UnmarshalProblemAlias(ErrorModel& self, std::string_view data);

// A documented error status: its problem body in `media_type`, decoded as a
// per-status type decodes it, then validated.
rt::Result<ErrorModel> DecodeProblemAnswer(rt::Response& resp, std::string_view media_type);

template <class Res, class T>
rt::Result<Res> DecodeProblem(rt::Response& resp, std::string_view media_type) {
  auto model = DecodeProblemAnswer(resp, media_type);
  if (!model.ok()) return model.error();
  return Res(std::in_place_type<T>, std::move(model).value());
}

}  // namespace trelm::generated
