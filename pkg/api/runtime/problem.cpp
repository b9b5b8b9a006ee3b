#include "pkg/api/runtime/problem.h"

#include "pkg/api/runtime/validation.h"

namespace trelm::generated {

rt::Error ErrorModelStatusCode::Validate() const {
  if (rt::Error e = Response.Validate()) return ValidationFailure({{"Response", e}});
  return {};
}

rt::Result<ErrorModelStatusCode> DecodeDefaultAnswer(rt::Response& resp) {
  auto model = DecodeAnswer<ErrorModel>(resp, kApplicationProblemJSON);
  if (!model.ok()) return rt::Wrap("default (code " + std::to_string(resp.status) + ")", model.error());
  return ErrorModelStatusCode{resp.status, std::move(model).value()};
}

}  // namespace trelm::generated
