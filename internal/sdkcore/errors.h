// The bridge's error value: every failure of a request reaches the client as
// one of twelve codes, a message, an optional HTTP status and a retryable flag.
#pragma once

#include <string>
#include <string_view>

#include "internal/runtime/error.h"
#include "pkg/proto/sdkcorev2/contract.h"

namespace trelm::sdkcore {

// The bridge's error codes, written in lower_snake_case; each maps one to one
// onto the contract enumeration ErrorCode (protoErrorCode).
using ErrorCode = std::string_view;
inline constexpr ErrorCode CodeInvalidArgument = "invalid_argument";
inline constexpr ErrorCode CodeUnauthenticated = "unauthenticated";
inline constexpr ErrorCode CodePermissionDenied = "permission_denied";
inline constexpr ErrorCode CodeNotFound = "not_found";
inline constexpr ErrorCode CodeConflict = "conflict";
inline constexpr ErrorCode CodeRateLimited = "rate_limited";
inline constexpr ErrorCode CodeInternal = "internal";
inline constexpr ErrorCode CodeUnavailable = "unavailable";
inline constexpr ErrorCode CodeDeadlineExceeded = "deadline_exceeded";
inline constexpr ErrorCode CodeTransport = "transport";
inline constexpr ErrorCode CodeUnsupported = "unsupported";
inline constexpr ErrorCode CodeProtocol = "protocol";

// One failure of the bridge. Its text is Message, or "Message (HTTP n)" when
// it carries an HTTP status; the cause is never part of the text but is the
// next link of the chain, so that rt::Error::Is/As look through it (a
// cancelled context under a bridge error is still found).
class Error final : public rt::ErrorNode {
 public:
  Error(ErrorCode code, std::string message, int http_status, bool retryable, rt::Error cause)
      : Code(code), Message(std::move(message)), HTTPStatus(http_status), Retryable(retryable),
        cause_(std::move(cause)) {}

  std::string Text() const override;
  const rt::Error* Cause() const override { return cause_ ? &cause_ : nullptr; }

  std::string Code;
  std::string Message;
  int HTTPStatus;  // 0: no HTTP status
  bool Retryable;

 private:
  rt::Error cause_;
};

// A bridge error without HTTP status, not retryable.
rt::Error newError(ErrorCode code, std::string message, rt::Error cause = {});

// The bridge error of an HTTP status: its reason phrase as message, the code
// and retryable flag by status.
rt::Error httpError(int status);

// The standard reason phrase of an HTTP status ("Not Found"), "" when unknown.
std::string_view statusText(int status);

// Any failure as a bridge error: the outermost bridge error of the chain
// unchanged; else a deadline, cancellation or generic relay failure wrapping
// it. No error gives no error.
rt::Error classifyError(const rt::Error& err);

// The contract number of a bridge code (ERROR_CODE_UNSPECIFIED when unknown).
corev2::ErrorCode protoErrorCode(std::string_view code);

// Messages of the bridge's own failures that more than one place raises or
// that tests must match exactly.
inline constexpr std::string_view MsgDecodeEnvelope = "could not decode v2 envelope";
inline constexpr std::string_view MsgIDInFlight = "request id is already in flight";
inline constexpr std::string_view MsgRequestAndSender = "request and sender are required";
inline constexpr std::string_view MsgZeroID = "request id must be non-zero";
inline constexpr std::string_view MsgOnlyRequests = "only v2 request envelopes are accepted";
inline constexpr std::string_view MsgMachineIDRequired = "machine_id is required";
inline constexpr std::string_view MsgDeadlineExceeded = "relay request deadline exceeded";
inline constexpr std::string_view MsgCanceled = "relay request canceled";
inline constexpr std::string_view MsgRequestFailed = "relay request failed";

}  // namespace trelm::sdkcore
