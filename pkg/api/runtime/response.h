// The procedure by which every response decoder turns an answer into a
// result: media type, body read whole (at most 64 MiB), one JSON value and
// nothing after it, validation; and the error values it produces.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/runtime/error.h"
#include "internal/runtime/http.h"
#include "internal/runtime/json.h"
#include "internal/runtime/result.h"
#include "pkg/api/runtime/decode.h"

namespace trelm::generated {

inline constexpr std::string_view kApplicationJSON = "application/json";
inline constexpr std::string_view kApplicationProblemJSON = "application/problem+json";

// Answer bodies beyond this size fail instead of exhausting memory.
inline constexpr size_t kMaxAnswerBody = size_t{64} << 20;

// "unexpected Content-Type: %s".
class InvalidContentTypeError final : public rt::ErrorNode {
 public:
  explicit InvalidContentTypeError(std::string ct) : ContentType(std::move(ct)) {}
  std::string Text() const override { return "unexpected Content-Type: " + ContentType; }
  std::string ContentType;
};

// "decode %s: %s": the media type, the whole body as read, and the cause.
class DecodeBodyError final : public rt::ErrorNode {
 public:
  DecodeBodyError(std::string ct, std::string body, rt::Error err)
      : ContentType(std::move(ct)), Body(std::move(body)), Err(std::move(err)) {}
  std::string Text() const override { return "decode " + ContentType + ": " + Err.Text(); }
  const rt::Error* Cause() const override { return &Err; }
  std::string ContentType;
  std::string Body;
  rt::Error Err;
};

// "unexpected status code: %d". Payload is the answer with its body replaced
// by the bytes read, readable from the start. When reading the body failed,
// the read error is joined on a second line and is this error's cause.
class UnexpectedStatusCodeError final : public rt::ErrorNode {
 public:
  UnexpectedStatusCodeError(int status, std::shared_ptr<rt::Response> payload, rt::Error read_err)
      : StatusCode(status), Payload(std::move(payload)), ReadErr(std::move(read_err)) {}
  std::string Text() const override;
  const rt::Error* Cause() const override { return ReadErr ? &ReadErr : nullptr; }
  int StatusCode;
  std::shared_ptr<rt::Response> Payload;
  rt::Error ReadErr;
};

// Go's mime.ParseMediaType, reduced to the media type: lower-cased, without
// its parameters, which must still be well formed.
rt::Result<std::string> ParseMediaType(std::string_view value);

// Steps before decoding: the media type of the answer must be `want`
// ("parse media type" wrapping a parser failure, InvalidContentTypeError for
// another type), then the whole body is read. A body beyond kMaxAnswerBody
// fails as a DecodeBodyError.
rt::Result<std::string> ReadAnswerBody(rt::Response& resp, std::string_view want);

// Decodes exactly one value of T from `body`, then validates it when T has
// validation rules.
template <class T>
rt::Result<T> DecodeAnswerBody(const std::string& body, std::string_view media_type) {
  T out{};
  rt::json::Reader r(body);
  rt::Error err = out.Decode(r);
  if (!err) err = CheckTrailing(r);
  if (err) return rt::MakeError<DecodeBodyError>(std::string(media_type), body, std::move(err));
  if constexpr (requires { out.Validate(); }) {
    if (rt::Error e = out.Validate()) return rt::Wrap("validate", e);
  }
  return out;
}

// A declared status with a body of T in `media_type`.
template <class T>
rt::Result<T> DecodeAnswer(rt::Response& resp, std::string_view media_type) {
  auto body = ReadAnswerBody(resp, media_type);
  if (!body.ok()) return body.error();
  return DecodeAnswerBody<T>(*body, media_type);
}

// One variant of an operation's result, or the error. The alternative is
// named (in_place_type), which spares the compiler the overload resolution
// over every alternative that a converting construction costs.
template <class Res, class T>
rt::Result<Res> AsResult(rt::Result<T> r) {
  if (!r.ok()) return r.error();
  return Res(std::in_place_type<T>, std::move(r).value());
}

// Sets `bytes` as the JSON body of `req` with "Content-Type: application/json".
void SetJSONBody(rt::Request& req, std::string bytes);

// An undeclared status of an operation without a default answer.
rt::Error UnexpectedStatus(rt::Response& resp);

}  // namespace trelm::generated
