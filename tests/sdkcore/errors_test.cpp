/*
 * Tests of the bridge error type: `httpError` builds one from a status, `statusText` gives the
 * reason phrase, `newError` keeps a hidden cause, `classifyError` either keeps an existing bridge
 * error or makes one from cancellation, deadline or any other failure, and `protoErrorCode` turns
 * code text into the wire enum. `Bridge` reads the bridge error at the head of each result, so
 * every check looks at code, message, status and retryability together.
 */
#include "internal/sdkcore/errors.h"

#include <gtest/gtest.h>

#include "internal/runtime/context.h"

namespace trelm::sdkcore {
namespace {

// The bridge error at the head of `e` (a placeholder, with a test failure,
// when there is none).
const Error& Bridge(const rt::Error& e) {
  // Returned only after the EXPECT_NE below has already failed, so callers can keep reading fields
  // without dereferencing null.
  static const Error none(CodeInternal, "<not a bridge error>", 0, false, rt::Error());
  // Only the head node is cast, so a bridge error buried under rt::Wrap layers counts as none
  // here.
  const auto* b = dynamic_cast<const Error*>(e.node());
  EXPECT_NE(b, nullptr) << e.Text();
  return b ? *b : none;
}

// `text` is the whole Text() output: phrase, a space, then "(HTTP n)". An empty phrase leaves a
// leading space (" (HTTP 599)"), and status 0 gives empty text.
struct HTTPCase {
  int status;
  std::string_view code;
  bool retryable;
  std::string text;
};

// Listed statuses get their own codes. Other 5xx become internal and retryable (599 included).
// Everything else, including 499, 418, 2xx and 3xx, becomes internal and not retryable; only 408
// and 429 are retryable below 500.
TEST(HTTPError, CodeRetryableAndTextByStatus) {
  const HTTPCase cases[] = {
      {400, CodeInvalidArgument, false, "Bad Request (HTTP 400)"},
      {401, CodeUnauthenticated, false, "Unauthorized (HTTP 401)"},
      {403, CodePermissionDenied, false, "Forbidden (HTTP 403)"},
      {404, CodeNotFound, false, "Not Found (HTTP 404)"},
      {408, CodeDeadlineExceeded, true, "Request Timeout (HTTP 408)"},
      {409, CodeConflict, false, "Conflict (HTTP 409)"},
      {422, CodeInvalidArgument, false, "Unprocessable Entity (HTTP 422)"},
      {429, CodeRateLimited, true, "Too Many Requests (HTTP 429)"},
      {500, CodeInternal, true, "Internal Server Error (HTTP 500)"},
      {501, CodeInternal, true, "Not Implemented (HTTP 501)"},
      {502, CodeUnavailable, true, "Bad Gateway (HTTP 502)"},
      {503, CodeUnavailable, true, "Service Unavailable (HTTP 503)"},
      {504, CodeDeadlineExceeded, true, "Gateway Timeout (HTTP 504)"},
      {599, CodeInternal, true, " (HTTP 599)"},
      {499, CodeInternal, false, " (HTTP 499)"},
      {418, CodeInternal, false, "I'm a teapot (HTTP 418)"},
      {413, CodeInternal, false, "Request Entity Too Large (HTTP 413)"},
      {201, CodeInternal, false, "Created (HTTP 201)"},
      {302, CodeInternal, false, "Found (HTTP 302)"},
      {306, CodeInternal, false, " (HTTP 306)"},
      {0, CodeInternal, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    rt::Error e = httpError(c.status);
    const Error& b = Bridge(e);
    EXPECT_EQ(b.Code, c.code);
    EXPECT_EQ(b.Retryable, c.retryable);
    EXPECT_EQ(b.HTTPStatus, c.status);
    // The message is the bare reason phrase, without the "(HTTP n)" suffix that Text() adds.
    EXPECT_EQ(b.Message, statusText(c.status));
    EXPECT_EQ(e.Text(), c.text);
    // An HTTP error is built with no cause.
    EXPECT_FALSE(e.Unwrap());
  }
}

// The table has gaps (104, 209, 309, 419, 420, 427 and so on). Those, and numbers below 100 or at
// 600, give an empty phrase rather than a neighbour's.
TEST(HTTPError, EveryListedStatusHasItsReasonPhrase) {
  const std::pair<int, std::string_view> phrases[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
      {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"},
      {207, "Multi-Status"}, {208, "Already Reported"}, {226, "IM Used"},
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"},
      {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"},
      {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"},
      {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"},
      {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"},
      {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
      {413, "Request Entity Too Large"}, {414, "Request URI Too Long"},
      {415, "Unsupported Media Type"}, {416, "Requested Range Not Satisfiable"},
      {417, "Expectation Failed"}, {418, "I'm a teapot"}, {421, "Misdirected Request"},
      {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"},
      {425, "Too Early"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
      {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"},
      {501, "Not Implemented"}, {502, "Bad Gateway"}, {503, "Service Unavailable"},
      {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {510, "Not Extended"}, {511, "Network Authentication Required"},
  };
  for (const auto& [status, phrase] : phrases) EXPECT_EQ(statusText(status), phrase) << status;
  for (int status : {-1, 99, 104, 209, 309, 419, 420, 427, 430, 452, 509, 512, 600}) {
    EXPECT_EQ(statusText(status), "") << status;
  }
}

// The cause is reachable through Is but never appears in Text(), and a bridge error with no cause
// gives an empty Unwrap.
TEST(BridgeError, TextIsMessageAloneWithoutStatusAndNeverShowsCause) {
  rt::Error cause = rt::Error::New("dial tcp: refused");
  rt::Error e = newError(CodeTransport, "ask request failed", cause);
  EXPECT_EQ(e.Text(), "ask request failed");
  EXPECT_TRUE(e.Is(cause));
  EXPECT_EQ(Bridge(e).HTTPStatus, 0);
  EXPECT_FALSE(Bridge(e).Retryable);
  EXPECT_EQ(newError(CodeProtocol, "x").Unwrap(), rt::Error());
}

// Wrap layers are looked through to the first bridge error, which is returned as the same value
// even though it wraps another bridge error. An empty error stays empty.
TEST(ClassifyError, FindsOutermostBridgeErrorThroughWrapping) {
  rt::Error inner = newError(CodeProtocol, "inner");
  rt::Error outer = rt::MakeError<Error>(CodeNotFound, "Not Found", 404, false, inner);
  rt::Error wrapped = rt::Wrap("decode response", rt::Wrap("callback", outer));

  rt::Error got = classifyError(wrapped);
  EXPECT_EQ(got, outer);  // the same value, unchanged
  EXPECT_EQ(classifyError(inner), inner);
  EXPECT_EQ(classifyError(rt::Error()), rt::Error());
}

// A non-bridge input becomes a new bridge error with HTTPStatus 0 and the input as its cause.
// Cancellation is found by identity through wrapping, not by text, so an error that merely reads
// "context canceled" counts as an ordinary failure.
TEST(ClassifyError, CancellationDeadlineAndOtherFailures) {
  struct Case {
    const char* name;
    rt::Error err;
    std::string_view code;
    std::string_view message;
    bool retryable;
  };
  rt::Error plain = rt::Error::New("connection reset");
  const Case cases[] = {
      {"canceled", rt::ErrCanceled(), CodeTransport, MsgCanceled, false},
      {"canceled deep", rt::Wrap("do request", rt::Wrap("read body", rt::ErrCanceled())),
       CodeTransport, MsgCanceled, false},
      {"deadline", rt::Wrap("do request", rt::ErrDeadlineExceeded()), CodeDeadlineExceeded,
       MsgDeadlineExceeded, true},
      {"other", rt::Wrap("do request", plain), CodeTransport, MsgRequestFailed, false},
      {"text alike", rt::Error::New("context canceled"), CodeTransport, MsgRequestFailed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rt::Error got = classifyError(c.err);
    const Error& b = Bridge(got);
    EXPECT_EQ(b.Code, c.code);
    EXPECT_EQ(b.Message, c.message);
    EXPECT_EQ(b.Retryable, c.retryable);
    EXPECT_EQ(b.HTTPStatus, 0);
    // The input is kept as the cause, so Is checks against the original still succeed on the
    // result.
    EXPECT_EQ(got.Unwrap(), c.err);
    // Text() is the fixed message alone, so the original failure text (such as "connection reset")
    // never shows.
    EXPECT_EQ(got.Text(), c.message);
  }
}

// A bridge error that wraps a cancelled context's error is kept as it is: its own message wins
// over the cancellation message, even though Is(ErrCanceled) is true through it.
TEST(ClassifyError, CancelledContextErrorIsFoundThroughBridgeError) {
  auto [ctx, cancel] = rt::WithCancel(rt::Context::Background());
  cancel();
  rt::Error e = rt::Wrap("outer", newError(CodeTransport, "ask request failed", ctx.Err()));
  EXPECT_TRUE(e.Is(rt::ErrCanceled()));
  EXPECT_EQ(Bridge(classifyError(e)).Message, "ask request failed");
}

// Only the exact lower-case snake_case names map to codes. Empty, upper-case, spaced or unknown
// text gives UNSPECIFIED.
TEST(ProtoErrorCode, MapsEveryCodeAndUnknownToUnspecified) {
  const std::pair<std::string_view, corev2::ErrorCode> table[] = {
      {"invalid_argument", corev2::ERROR_CODE_INVALID_ARGUMENT},
      {"unauthenticated", corev2::ERROR_CODE_UNAUTHENTICATED},
      {"permission_denied", corev2::ERROR_CODE_PERMISSION_DENIED},
      {"not_found", corev2::ERROR_CODE_NOT_FOUND},
      {"conflict", corev2::ERROR_CODE_CONFLICT},
      {"rate_limited", corev2::ERROR_CODE_RATE_LIMITED},
      {"internal", corev2::ERROR_CODE_INTERNAL},
      {"unavailable", corev2::ERROR_CODE_UNAVAILABLE},
      {"deadline_exceeded", corev2::ERROR_CODE_DEADLINE_EXCEEDED},
      {"transport", corev2::ERROR_CODE_TRANSPORT},
      {"unsupported", corev2::ERROR_CODE_UNSUPPORTED},
      {"protocol", corev2::ERROR_CODE_PROTOCOL},
  };
  for (const auto& [code, number] : table) EXPECT_EQ(protoErrorCode(code), number) << code;
  for (std::string_view code : {"", "NOT_FOUND", "not found", "unknown"}) {
    EXPECT_EQ(protoErrorCode(code), corev2::ERROR_CODE_UNSPECIFIED) << code;
  }
}

}  // namespace
}  // namespace trelm::sdkcore
