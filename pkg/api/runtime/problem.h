// The results that problem-details answers give: ErrorModelStatusCode for
// every status that an operation with a default answer does not declare.
#pragma once

#include <string>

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

}  // namespace trelm::generated
