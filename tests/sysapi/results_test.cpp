// What each operation makes of each answer: the documented statuses give
// their variants, the others an ErrorModelStatusCode or an error, with the
// exact error texts; a documented status is no error for telemetry either.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>

#include "harness.h"
#include "support/fake_http.h"
#include "support/telemetry_recorder.h"

namespace trelm::generated::sysapi {
namespace {

using apitest::kJSON;
using apitest::kProblemJSON;
using namespace std::chrono_literals;

// The keys are given in reverse name order. kLoginOut, the expected Describe text, lists them
// sorted and prefixed with the record's type name.
constexpr char kLogin[] = R"({"expires_at":"tomorrow","access_token":"at"})";
constexpr char kLoginOut[] = R"(LoginResponse {"access_token":"at","expires_at":"tomorrow"})";

using apitest::Declared;
using apitest::Default;
using apitest::ProblemBody;
using apitest::ProblemOut;
using apitest::ResultRow;
using apitest::Unexpected;

// Each row names an operation, the status, Content-Type and body the stub answers with, and the
// expected Describe text. Default and Unexpected build whole rows from just a name and a status,
// and AddDeclared appends more. The row contents for those come from the apitest helpers.
std::vector<ResultRow> Rows() {
  // The rows follow the decoding order. The status picks a branch; the branch checks the
  // Content-Type, ignoring case and parameters; the body is decoded; then listed values are
  // checked. So a missing key fails under "decode application/json", while an unlisted code fails
  // under "validate". A documented status sent with another media type, such as 401 as
  // problem+json, fails on the media type. A trailing CRLF is accepted, but a second JSON value is
  // refused.
  std::vector<ResultRow> rows = {
      // Sign-in: 401 is a Refusal in plain JSON that skips keys it does not know.
      {"AuthLogin", 200, kJSON, kLogin, kLoginOut},
      {"AuthLogin", 401, kJSON,
       R"({"error_code":"unauthorized","error":"wrong password","retry":{"after":[1,{}]},"n":3})",
       R"(Refusal {"error":"wrong password","error_code":"unauthorized"})"},
      {"AuthLogin", 401, kJSON, R"({"error":"x","error_code":"teapot"})",
       "error: decode response: validate: invalid: error_code (invalid value: teapot)"},
      {"AuthLogin", 401, kJSON, R"({"error":"x","error_code":"Unauthorized"})",
       "error: decode response: validate: invalid: error_code (invalid value: Unauthorized)"},
      {"AuthLogin", 401, kJSON, R"({"error":"x"})",
       "error: decode response: decode application/json: invalid: error_code (field required)"},
      {"AuthLogin", 401, kProblemJSON, ProblemBody(401),
       "error: decode response: unexpected Content-Type: application/problem+json"},
      Default("AuthLogin", 403),
      {"AuthLogin", 500, "text/html", "<p>down</p>",
       "error: decode response: default (code 500): unexpected Content-Type: text/html"},
      {"AuthLogout", 200, kJSON, R"({"status":"bye"})", R"(AuthLogoutOutputBody {"status":"bye"})"},
      {"AuthLogout", 200, kJSON, "{}",
       "error: decode response: decode application/json: invalid: status (field required)"},
      Default("AuthLogout", 404),
      {"AuthLoopback", 200, kJSON, kLogin, kLoginOut},
      Default("AuthLoopback", 500),
      {"AuthPairClaim", 200, kJSON, kLogin, kLoginOut},
      Default("AuthPairClaim", 410),
      {"AuthPairMint", 200, kJSON, R"({"code":"C","expires_at":"e","qr_value":"q","server_url":""})",
       R"(PairMintResponse {"code":"C","expires_at":"e","qr_value":"q","server_url":""})"},
      {"AuthPairMint", 200, kJSON, R"({"code":"C","expires_at":"e"})",
       "error: decode response: decode application/json: invalid: qr_value (field required), server_url (field "
       "required)"},
      Default("AuthPairMint", 429),
      {"AuthPasswordChange", 200, kJSON, kLogin, kLoginOut},
      {"AuthPasswordChange", 200, kJSON, R"({"access_token":"at","expires_at":"e","refresh":"r"})",
       "error: decode response: decode application/json: decode LoginResponse: callback: unexpected field "
       "\"refresh\""},
      Default("AuthPasswordChange", 400),
      {"AuthSession", 200, kJSON, R"({"local_operator":true,"authenticated":false})",
       R"(SessionStatusResponse {"authenticated":false,"local_operator":true})"},
      {"AuthSession", 401, "application/json; charset=utf-8", R"({"error":"","error_code":"pin_required"})",
       R"(Refusal {"error":"","error_code":"pin_required"})"},
      {"AuthSession", 401, kJSON, R"({"error":"x","error_code":null})",
       "error: decode response: decode application/json: decode Refusal: callback: decode field \"error_code\": "
       "unexpected null at offset 26, want string"},
      {"AuthSession", 401, kProblemJSON, ProblemBody(401),
       "error: decode response: unexpected Content-Type: application/problem+json"},
      Default("AuthSession", 403),
      {"AuthTokenMint", 200, kJSON, kLogin, kLoginOut},
      {"AuthTokenMint", 201, kJSON, kLogin,
       "error: decode response: default (code 201): unexpected Content-Type: application/json"},
      // Platform sign-in: no default answer.
      {"PlatformSignInRequestCode", 200, kJSON, R"({"sent":true,"webmail_name":"Mail"})",
       R"(SignInRequestCodeResponse {"sent":true,"webmail_name":"Mail"})"},
      Unexpected("PlatformSignInRequestCode", 401),
      {"PlatformSignInVerifyCode", 200, kJSON, R"({"configured":true,"requires_2fa":false})",
       R"(SignInVerifyCodeResponse {"configured":true,"requires_2fa":false})"},
      {"PlatformSignInVerifyCode", 200, kJSON, R"({"configured":true,"requires_2fa":null})",
       "error: decode response: decode application/json: decode SignInVerifyCodeResponse: callback: decode field "
       "\"requires_2fa\": unexpected null at offset 34, want bool"},
      Unexpected("PlatformSignInVerifyCode", 404),
      // System.
      {"BootstrapInfo", 200, "Application/JSON; charset=utf-8",
       R"({"web_contract":{"min_client":1,"current":3,"max_client":5},"capabilities":null,"bundle_id":"b"})",
       R"(BootstrapInfo {"bundle_id":"b","capabilities":null,"web_contract":{"current":3,"max_client":5,"min_client":1}})"},
      {"BootstrapInfo", 200, kJSON,
       R"({"bundle_id":"b","capabilities":[],"update":{},"web_contract":{"current":3,"max_client":5,"min_client":1}})"
       "\r\n",
       R"(BootstrapInfo {"bundle_id":"b","capabilities":[],"update":{},"web_contract":{"current":3,"max_client":5,"min_client":1}})"},
      Default("BootstrapInfo", 503),
      {"BootstrapInfo", 204, "", "",
       "error: decode response: default (code 204): parse media type: mime: no media type"},
      {"BootstrapInfo", 404, "text/plain", "404 page not found",
       "error: decode response: default (code 404): unexpected Content-Type: text/plain"},
      {"Health", 200, kJSON, R"({"status":"ok"})", R"(HealthOutputBody {"status":"ok"})"},
      {"Health", 200, kJSON, "{}", "error: decode response: decode application/json: invalid: status (field required)"},
      Default("Health", 503),
      {"Healthz", 200, kJSON, R"({"status":"ok"} {"status":"ok"})",
       "error: decode response: decode application/json: unexpected trailing data"},
      {"Healthz", 200, kJSON, R"({"status":"ok"})", R"(HealthOutputBody {"status":"ok"})"},
      Default("Healthz", 500),
      // Only 202 is success: a 200 goes to the default branch.
      {"ClientLogsIngest", 202, kJSON, R"({"dropped":0,"accepted":1})",
       R"(ClientLogsResponse {"accepted":1,"dropped":0})"},
      {"ClientLogsIngest", 200, kJSON, R"({"dropped":0,"accepted":1})",
       "error: decode response: default (code 200): unexpected Content-Type: application/json"},
      Default("ClientLogsIngest", 200),
      Default("ClientLogsIngest", 413),
      {"ConnectExisting", 200, kJSON, R"({"state":"degraded","reason":"r","server":""})",
       R"(ConnectSelfResponse {"reason":"r","server":"","state":"degraded"})"},
      {"ConnectExisting", 200, kJSON, R"({"state":""})",
       "error: decode response: validate: invalid: state (invalid value: )"},
      Default("ConnectExisting", 400),
      {"ConnectSelf", 200, kJSON, R"({"state":"connected"})", R"(ConnectSelfResponse {"state":"connected"})"},
      {"ConnectSelf", 200, kJSON, R"({"state":"paused"})",
       "error: decode response: validate: invalid: state (invalid value: paused)"},
      Default("ConnectSelf", 502),
      {"Environment", 200, kJSON,
       R"({"path_separator":"/","home":"/h","default_working_dir":"/w","cli_setup_url":"not a url"})",
       R"(EnvironmentResponse {"cli_setup_url":"not a url","default_working_dir":"/w","home":"/h","path_separator":"/"})"},
      Default("Environment", 401),
      {"LinkUnfurl", 200, kJSON, R"({"url":"u","title":"T"})", R"(LinkPreviewResponse {"title":"T","url":"u"})"},
      {"LinkUnfurl", 429, kProblemJSON, R"({"title":"t","code":1})",
       "error: decode response: decode application/problem+json: alias: decode ErrorModel: callback: unexpected "
       "field \"code\""},
      Unexpected("LinkUnfurl", 404),
      {"OnboardingComplete", 200, kJSON, R"({"first_run":false})", R"(OnboardingResponse {"first_run":false})"},
      {"OnboardingComplete", 400, kJSON, ProblemBody(400),
       "error: decode response: unexpected Content-Type: application/json"},
      Unexpected("OnboardingComplete", 401),
      {"OnboardingStatus", 200, kJSON, R"({"first_run":true})", R"(OnboardingResponse {"first_run":true})"},
      Unexpected("OnboardingStatus", 400),
      Unexpected("OnboardingStatus", 422),
      {"UserReportPreview", 200, kJSON,
       R"({"window_seconds":-1,"excerpts":[{"lines":null,"name":"n","truncated":false},{"lines":[],"name":"m","truncated":true}],"available":true})",
       R"(UserReportPreview {"available":true,"excerpts":[{"lines":null,"name":"n","truncated":false},{"lines":[],"name":"m","truncated":true}],"window_seconds":-1})"},
      {"UserReportPreview", 200, kJSON,
       R"({"available":false,"excerpts":[{"lines":null,"name":"n","truncated":"no"}],"window_seconds":0})",
       "error: decode response: decode application/json: decode UserReportPreview: callback: decode field "
       "\"excerpts\": callback: decode LogExcerpt: callback: decode field \"truncated\": unexpected string at offset "
       "68, want bool"},
      Unexpected("UserReportPreview", 400),
      {"UserReportSend", 200, kJSON, R"({"event_id":"ev"})", R"(UserReportReceipt {"event_id":"ev"})"},
      {"UserReportSend", 422, kJSON, ProblemBody(422),
       "error: decode response: unexpected Content-Type: application/json"},
      Unexpected("UserReportSend", 503),
      // The web-socket endpoint is judged by its status alone.
      {"WsConnect", 101, "", "", "WsConnectSwitchingProtocols"},
      {"WsConnect", 401, "text/html", "<p>who?</p>", "WsConnectUnauthorized"},
      {"WsConnect", 401, "", "", "WsConnectUnauthorized"},
      Unexpected("WsConnect", 400),
  };
  // The documented error statuses, each with its own record type.
  const apitest::StatusTable declared = {
      {"PlatformSignInRequestCode", {400, 403, 409, 422, 429, 500, 502, 503}},
      {"PlatformSignInVerifyCode", {400, 401, 403, 409, 422, 429, 500, 502, 503}},
      {"LinkUnfurl", {400, 422, 429, 500, 502}},
      {"OnboardingComplete", {400, 422, 500, 503}},
      {"OnboardingStatus", {500, 503}},
      {"UserReportPreview", {401, 403, 500}},
      {"UserReportSend", {400, 401, 403, 422, 500, 502}},
  };
  // Adds rows for every status in declared. Statuses missing from that table for those operations
  // appear above as Unexpected rows, since these operations have no default branch.
  apitest::AddDeclared(rows, declared);
  return rows;
}

// Rows() rebuilds its vector on every call; only Operations() is built once.
TEST(Results, EveryOperationAndStatus) { apitest::ExpectResults(Operations(), Rows()); }

// An undocumented status gives an UnexpectedStatusCodeError that keeps the whole response, so the
// caller can still read its header and body after the call returns.
TEST(Results, UnexpectedStatusKeepsTheAnswerAndItsBody) {
  StubClient f;
  f.stub.OnAny([](const testing::RecordedRequest&) {
    return testing::Reply{404, {{"Content-Type", "text/plain"}}, "no such page", nullptr, nullptr};
  });
  auto res = f.client->LinkUnfurl(Bounded(), LinkUnfurlParams{""});
  ASSERT_FALSE(res.ok());
  const auto* e = res.error().As<UnexpectedStatusCodeError>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->StatusCode, 404);
  ASSERT_NE(e->Payload, nullptr);
  EXPECT_EQ(e->Payload->header.Get("Content-Type"), "text/plain");
  // The body still holds its full text, so the client handed the body over without reading from
  // it.
  auto body = rt::ReadAll(*e->Payload->body);
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(body->data, "no such page");
  EXPECT_EQ(f.stub.requests().at(0).target, "/api/unfurl?url=") << "an empty value is still sent";
}

// The source fails every request for a token. The four operations whose flag is false must still
// succeed, without asking the source and without an Authorization header.
TEST(Results, CredentialFreeOperationsSucceedWhateverTheSourceWouldSay) {
  StubClient f(std::make_shared<RecordingSource>(rt::Error::New("keychain locked")));
  f.stub.OnAny([](const testing::RecordedRequest& req) {
    // One handler answers all four. Bootstrap and login need their own bodies, and both health
    // checks accept the status body.
    std::string body =
        req.target == "/api/bootstrap"
            ? R"({"bundle_id":"b","capabilities":null,"web_contract":{"current":1,"max_client":1,"min_client":1}})"
        : req.target == "/api/auth/login" ? std::string(kLogin)
                                          : R"({"status":"ok"})";
    return testing::Reply{200, {{"Content-Type", kJSON}}, body, nullptr, nullptr};
  });
  for (const char* op : {"AuthLogin", "BootstrapInfo", "Health", "Healthz"}) {
    const std::string got = OperationNamed(op).call(*f.client, Bounded());
    // rfind with position 0 only tests for a leading "error", the prefix Describe puts on
    // failures.
    EXPECT_EQ(got.rfind("error", 0), std::string::npos) << op << ": " << got;
  }
  EXPECT_TRUE(f.source->asked().empty());
  for (const auto& req : f.stub.requests()) EXPECT_FALSE(req.HasHeader("Authorization")) << req.target;

  // Every other operation asks the source, which fails them before sending.
  const std::string got = OperationNamed("AuthLogout").call(*f.client, Bounded());
  // The first operation that needs a credential fails before any request leaves. The text names
  // the scheme twice, once for the security check and once for the source, followed by the
  // source's own message.
  EXPECT_EQ(got, "error: security \"BearerAuth\": security source \"BearerAuth\": keychain locked");
  // Still the four requests from the loop; the failed logout added none.
  EXPECT_EQ(f.stub.requests().size(), 4u);
}

// Every operation gets a successful answer, keyed by target path. A sequential run supplies the
// expected results. Then eight threads call every operation on the one client at the same time,
// each in a rotated order, and each must get identical results.
TEST(Results, OneClientServesManyThreadsAtOnce) {
  const std::map<std::string, std::pair<int, std::string>> answers = {
      {"/api/auth/login", {200, kLogin}},
      {"/api/auth/logout", {200, R"({"status":"bye"})"}},
      {"/api/auth/loopback", {200, kLogin}},
      {"/api/auth/pair/claim", {200, kLogin}},
      {"/api/auth/pair", {200, R"({"code":"C","expires_at":"e","qr_value":"q","server_url":"s"})"}},
      {"/api/auth/password", {200, kLogin}},
      {"/api/auth/session", {200, R"({"authenticated":true,"local_operator":false})"}},
      {"/api/auth/tokens", {200, kLogin}},
      {"/api/auth/platform/request-code", {200, R"({"sent":true})"}},
      {"/api/auth/platform/verify-code", {200, R"({"configured":true})"}},
      {"/api/bootstrap",
       {200, R"({"bundle_id":"b","capabilities":["x"],"web_contract":{"current":1,"max_client":2,"min_client":0}})"}},
      {"/api/client-logs", {202, R"({"accepted":1,"dropped":0})"}},
      {"/api/connect/existing", {200, R"({"state":"connecting"})"}},
      {"/api/connect/self", {200, R"({"state":"connected"})"}},
      {"/api/environment", {200, R"({"default_working_dir":"/w","home":"/h","path_separator":"/"})"}},
      {"/health", {200, R"({"status":"ok"})"}},
      {"/healthz", {200, R"({"status":"ok"})"}},
      {"/api/unfurl", {200, R"({"url":"u"})"}},
      {"/api/admin/onboarding", {200, R"({"first_run":true})"}},
      {"/api/report/preview", {200, R"({"available":false,"excerpts":null,"window_seconds":0})"}},
      {"/api/report", {200, R"({"event_id":"ev"})"}},
      {"/ws", {401, ""}},
  };
  StubClient f;
  f.stub.OnAny([&](const testing::RecordedRequest& req) {
    // Cutting at '?' lets the unfurl target match its key. A path missing from answers makes at()
    // throw.
    const auto& [status, body] = answers.at(req.target.substr(0, req.target.find('?')));
    return testing::Reply{status, {{"Content-Type", kJSON}}, body, nullptr, nullptr};
  });
  std::vector<std::string> want;
  for (const auto& op : Operations()) {
    want.push_back(op.call(*f.client, Bounded()));
    // /ws answers 401, which maps to the WsConnectUnauthorized variant and not to an error, so
    // every operation passes this check.
    EXPECT_EQ(want.back().rfind("error", 0), std::string::npos) << op.name << ": " << want.back();
  }
  constexpr int kThreads = 8;
  std::vector<std::future<std::vector<std::string>>> runs;
  for (int t = 0; t < kThreads; ++t) {
    runs.push_back(std::async(std::launch::async, [&, t] {
      std::vector<std::string> got(Operations().size());
      // Each thread walks the operations from a different start.
      for (size_t i = 0; i < got.size(); ++i) {
        // With 23 operations, thread 2 starts at k = 6. At i = 17 the index wraps to (17 + 6) % 23
        // = 0. Each index is still visited exactly once, so got ends up fully filled.
        const size_t k = (i + static_cast<size_t>(t) * 3) % got.size();
        got[k] = Operations()[k].call(*f.client, Bounded());
      }
      return got;
    }));
  }
  // get() blocks until that thread finishes and rethrows anything the thread threw.
  for (auto& run : runs) EXPECT_EQ(run.get(), want);
}

// A body that stands for an upgraded connection: it ends only when closed.
class ConnectionBody final : public rt::Body {
 public:
  // The counters are shared so the test can read them after the body has been moved into the
  // response.
  explicit ConnectionBody(std::shared_ptr<std::atomic<int>> reads, std::shared_ptr<std::atomic<int>> closes)
      : reads_(std::move(reads)), closes_(std::move(closes)) {}
  // Until the body is closed, every read yields one byte, so anything that drains it never
  // finishes.
  rt::Result<size_t> Read(char* buf, size_t n) override {
    ++*reads_;
    // A zero-size read returns 0 without writing to buf.
    if (n == 0 || closed_) return size_t{0};
    buf[0] = 'x';
    return size_t{1};
  }
  void Close() override {
    closed_ = true;
    ++*closes_;
  }

 private:
  bool closed_ = false;
  std::shared_ptr<std::atomic<int>> reads_, closes_;
};

// On 101 the body must be closed without a single read. The 401 and 400 bodies are finite, so
// their reads are not checked. Every case must close its body exactly once.
TEST(Results, WsConnectClosesAnUpgradedConnectionWithoutReadingIt) {
  struct Case {
    int status;
    std::string want;
    bool drained;
  } cases[] = {
      {101, "WsConnectSwitchingProtocols", false},
      {401, "WsConnectUnauthorized", true},
      {400, "error: decode response: unexpected status code: 400", true},
  };
  for (const auto& c : cases) {
    auto reads = std::make_shared<std::atomic<int>>(0);
    auto closes = std::make_shared<std::atomic<int>>(0);
    // Counts doer calls that produce a finite answer. Expecting 1 checks that the request is sent
    // once.
    int finite = 0;
    auto doer =
        std::make_shared<testing::FakeDoer>([&](const rt::Context&, const rt::Request&) -> rt::Result<rt::Response> {
          if (c.status == 101) return testing::MakeResponse(101, "", std::make_unique<ConnectionBody>(reads, closes));
          ++finite;
          return testing::MakeResponse(
              c.status, "text/plain",
              std::make_unique<testing::ScriptedBody>(std::vector<std::string>{"some", "bytes"}, rt::Error(), closes));
        });
    // WithClient routes every request to the FakeDoer, so the address only supplies the base URL.
    auto client = NewClient("http://127.0.0.1:1", TokenSource(), {WithClient(doer)});
    ASSERT_TRUE(client.ok());
    EXPECT_EQ(Describe(client->WsConnect(Bounded())), c.want) << c.status;
    // The ScriptedBody shares the same closes counter, so the check holds for every status.
    EXPECT_EQ(closes->load(), 1) << c.status;
    if (!c.drained) {
      EXPECT_EQ(reads->load(), 0) << c.status;
    }
    EXPECT_EQ(finite, c.status == 101 ? 0 : 1);
  }
}

// The same check over the stub: after a 101 the stream stays open with one frame pushed, so a call
// that drained it would block. The client must not add Upgrade or Connection headers itself.
TEST(Results, WsConnectOverHTTPReturnsWhileTheConnectionStaysOpen) {
  StubClient f;
  auto stream = f.stub.NewStream();
  stream->Push("frame");
  f.stub.On("GET", "/ws",
            testing::Reply{101, {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}}, "", stream, nullptr});
  // Runs on another thread so that a drain becomes a failed 10 s wait instead of a test that
  // hangs.
  auto call = std::async(std::launch::async, [&] { return Describe(f.client->WsConnect(Bounded())); });
  ASSERT_EQ(call.wait_for(10s), std::future_status::ready) << "the upgraded connection was drained";
  EXPECT_EQ(call.get(), "WsConnectSwitchingProtocols");
  const auto req = f.stub.requests().at(0);
  EXPECT_FALSE(req.HasHeader("Upgrade"));
  EXPECT_FALSE(req.HasHeader("Connection"));
}

}  // namespace
}  // namespace trelm::generated::sysapi
