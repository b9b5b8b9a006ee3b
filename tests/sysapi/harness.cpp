/*
 * Builds the table of this area's operations that the tests walk. Each entry holds the operation's
 * name and snake name, its HTTP method, the exact raw target, a flag that is false only for login,
 * bootstrap and the two health checks, the exact JSON body it must send (or none), and a callable
 * that invokes the client method with a fixed request. The helper functions build those requests
 * and mark each password or code field, so a test can check that no error text or log repeats it.
 * Operations builds the table once, and OperationNamed looks up an entry in it.
 */
#include "harness.h"

namespace trelm::generated::sysapi {
namespace {

// Request values. Every secret holds "S3CRET", so that a test can look for
// it in error texts and logs.
LoginRequest Login() {
  // The label is optional; once set, it appears in the expected body ahead of password, because
  // keys are written in name order.
  LoginRequest r;
  r.Label = OptString("cli");
  r.Password = "pw-S3CRET-1";
  return r;
}

ChangePasswordRequest PasswordChange() {
  ChangePasswordRequest r;
  // The optional current password is set so that the expected body carries both keys.
  r.CurrentPassword = OptString("pw-S3CRET-3");
  r.NewPassword = "pw-S3CRET-2";
  return r;
}

PairClaimRequest PairClaim() {
  PairClaimRequest r;
  r.Code = "pair-S3CRET";
  return r;
}

TokenMintRequest TokenMint() {
  TokenMintRequest r;
  // The embedded quotes check that the body escapes them as \".
  r.Label = OptString("ci \"bot\"");
  return r;
}

SignInVerifyCodeRequest VerifyCode() {
  SignInVerifyCodeRequest r;
  r.Code = "code-S3CRET";
  r.Email = "a@b.example";
  // The optional is set to an empty string, not left absent, so the expected body keeps the key
  // with an empty value instead of dropping it.
  r.TotpCode = OptString("");
  r.TotpSessionID = OptString("totp-S3CRET");
  return r;
}

ClientLogsRequest ClientLogs() {
  ClientLogRecord rec;
  // A negative time, a message containing a newline and quotes, and a non-ASCII URL test number
  // and string escaping. The expected body shows the newline and quotes escaped, while the
  // non-ASCII bytes go out raw.
  rec.At = -5;
  rec.Level = "warn";
  rec.Message = "line\n\"two\"";
  rec.URL = OptString("https://x.example/é");
  ClientLogsRequest r;
  r.Records = std::vector<ClientLogRecord>{rec};
  return r;
}

// The server is empty, which its own Validate refuses: the body goes out
// all the same and the daemon judges it.
ConnectExistingInputBody ConnectExistingBody() {
  ConnectExistingInputBody r;
  r.EnrollmentPassword = "enroll-S3CRET";
  // The expected body keeps "server":"" because a required string is written even when it is
  // empty.
  r.Server = "";
  return r;
}

}  // namespace

const std::vector<OperationCase>& Operations() {
  // A function-local static: C++ initialises it exactly once, even when threads make the first
  // call concurrently, as the concurrent results test does.
  static const std::vector<OperationCase> ops = {
      {"AuthLogin", "auth_login", "POST", "/api/auth/login", false, R"({"label":"cli","password":"pw-S3CRET-1"})",
       Call(&Client::AuthLogin, Login())},
      {"AuthLogout", "auth_logout", "POST", "/api/auth/logout", true, std::nullopt, Call(&Client::AuthLogout)},
      {"AuthLoopback", "auth_loopback", "POST", "/api/auth/loopback", true, "{}",
       Call(&Client::AuthLoopback, LoopbackLoginRequest{})},
      {"AuthPairClaim", "auth_pair_claim", "POST", "/api/auth/pair/claim", true, R"({"code":"pair-S3CRET"})",
       Call(&Client::AuthPairClaim, PairClaim())},
      {"AuthPairMint", "auth_pair_mint", "POST", "/api/auth/pair", true, std::nullopt, Call(&Client::AuthPairMint)},
      {"AuthPasswordChange", "auth_password_change", "POST", "/api/auth/password", true,
       R"({"current_password":"pw-S3CRET-3","new_password":"pw-S3CRET-2"})",
       Call(&Client::AuthPasswordChange, PasswordChange())},
      {"AuthSession", "auth_session", "GET", "/api/auth/session", true, std::nullopt, Call(&Client::AuthSession)},
      {"AuthTokenMint", "auth_token_mint", "POST", "/api/auth/tokens", true, R"({"label":"ci \"bot\""})",
       Call(&Client::AuthTokenMint, TokenMint())},
      {"PlatformSignInRequestCode", "platform_sign_in_request_code", "POST", "/api/auth/platform/request-code", true,
       R"({"email":"a@b.example"})", Call(&Client::PlatformSignInRequestCode, SignInRequestCodeRequest{"a@b.example"})},
      {"PlatformSignInVerifyCode", "platform_sign_in_verify_code", "POST", "/api/auth/platform/verify-code", true,
       R"({"code":"code-S3CRET","email":"a@b.example","totp_code":"","totp_session_id":"totp-S3CRET"})",
       Call(&Client::PlatformSignInVerifyCode, VerifyCode())},
      {"BootstrapInfo", "bootstrap_info", "GET", "/api/bootstrap", false, std::nullopt, Call(&Client::BootstrapInfo)},
      {"ClientLogsIngest", "client_logs_ingest", "POST", "/api/client-logs", true,
       "{\"records\":[{\"at\":-5,\"level\":\"warn\",\"message\":\"line\\n\\\"two\\\"\",\"url\":\"https://x.example/"
       "\xC3\xA9\"}]}",
       Call(&Client::ClientLogsIngest, ClientLogs())},
      {"ConnectExisting", "connect_existing", "POST", "/api/connect/existing", true,
       R"({"enrollment_password":"enroll-S3CRET","server":""})", Call(&Client::ConnectExisting, ConnectExistingBody())},
      {"ConnectSelf", "connect_self", "POST", "/api/connect/self", true, std::nullopt, Call(&Client::ConnectSelf)},
      {"Environment", "environment", "GET", "/api/environment", true, std::nullopt, Call(&Client::Environment)},
      {"Health", "health", "GET", "/health", false, std::nullopt, Call(&Client::Health)},
      {"Healthz", "healthz", "GET", "/healthz", false, std::nullopt, Call(&Client::Healthz)},
      {"LinkUnfurl", "link_unfurl", "GET", "/api/unfurl?url=https%3A%2F%2Fx.example%2Fa+b%26c%3Dd", true, std::nullopt,
       [](const Client& c, const rt::Context& ctx) {
         // LinkUnfurl takes query parameters instead of a body, so it needs its own lambda. The
         // expected target shows the space sent as + and the &, =, colon and slashes
         // percent-encoded.
         return Describe(c.LinkUnfurl(ctx, LinkUnfurlParams{"https://x.example/a b&c=d"}));
       }},
      {"OnboardingComplete", "onboarding_complete", "PUT", "/api/admin/onboarding", true, R"({"done":false})",
       Call(&Client::OnboardingComplete, CompleteOnboardingRequest{false})},
      {"OnboardingStatus", "onboarding_status", "GET", "/api/admin/onboarding", true, std::nullopt,
       Call(&Client::OnboardingStatus)},
      {"UserReportPreview", "user_report_preview", "GET", "/api/report/preview", true, std::nullopt,
       Call(&Client::UserReportPreview)},
      {"UserReportSend", "user_report_send", "POST", "/api/report", true, R"({"note":"it broke"})",
       Call(&Client::UserReportSend, UserReportSendRequest{"it broke"})},
      {"WsConnect", "ws_connect", "GET", "/ws", true, std::nullopt, Call(&Client::WsConnect)},
  };
  // Returns a reference to the static, so callers share one table and must not rely on copies.
  return ops;
}

// Tests pass the first field, such as "AuthLogout". What happens with an unknown name is decided
// by apitest::Named.
const OperationCase& OperationNamed(std::string_view name) { return apitest::Named(Operations(), name); }

}  // namespace trelm::generated::sysapi
