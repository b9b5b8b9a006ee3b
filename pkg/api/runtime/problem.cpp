/*
 * Decodes problem-details answers: the default branch pairs the response status with a validated
 * ErrorModel, and documented error statuses are decoded through problemAlias, whose Decode reads
 * into a fresh ErrorModel and replaces its target only when the read succeeds.
 */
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

rt::Error DecodeProblemAlias(ErrorModel& self, rt::json::Reader& r) {
  // Reading into a separate object leaves `self` unchanged when the body fails part-way through.
  ErrorModel fresh;
  if (rt::Error e = fresh.Decode(r)) return rt::Wrap("alias", std::move(e));
  self = std::move(fresh);
  return {};
}

rt::Error UnmarshalProblemAlias(ErrorModel& self, std::string_view data) {
  rt::json::Reader r(data);
  return DecodeProblemAlias(self, r);
}

namespace {

// What every per-status type is to the decoding procedure.
struct problemAlias : ErrorModel {
  rt::Error Decode(rt::json::Reader& r) { return DecodeProblemAlias(*this, r); }
};

}  // namespace

rt::Result<ErrorModel> DecodeProblemAnswer(rt::Response& resp, std::string_view media_type) {
  auto alias = DecodeAnswer<problemAlias>(resp, media_type);
  if (!alias.ok()) return alias.error();
  // Slices the alias back to its ErrorModel base; problemAlias adds no fields of its own.
  return static_cast<ErrorModel&&>(std::move(alias).value());
}

}  // namespace trelm::generated
