// Enrollment passwords and the bearer token travel in requests only, and the
// PINs of the status and reachability answers only to the caller: whatever
// goes wrong, no error text, span or log event repeats them.
#include <gtest/gtest.h>

#include "harness.h"
#include "support/log_capture.h"
#include "support/telemetry_recorder.h"

namespace trelm::generated::servers {
namespace {

constexpr char kSecretMark[] = "S3CRET";  // every secret of the requests and answers below holds it

testing::Reply Answer(int status, const char* content_type, std::string body) {
  return {status, {{"Content-Type", content_type}}, std::move(body), nullptr, nullptr};
}

// Expects no secret in `got` nor in the errors of the spans `rec` holds.
void ExpectNoSecret(const std::string& got, const testing::TelemetryRecorder& rec, const std::string& what) {
  EXPECT_EQ(got.find(kSecretMark), std::string::npos) << what << ": " << got;
  for (const auto& span : rec.spans()) {
    EXPECT_EQ(span.status_description.find(kSecretMark), std::string::npos) << what;
    for (const auto& e : span.errors) EXPECT_EQ(e.find(kSecretMark), std::string::npos) << what << ": " << e;
  }
}

TEST(Secrets, RequestsNeverRepeatTheirs) {
  apitest::ExpectSecretsKept(Operations(),
                             {
                                 Answer(200, "text/html", "<p>ok</p>"),
                                 Answer(200, "application/json", R"({"error":)"),
                                 Answer(418, "text/html", "<p>teapot</p>"),
                                 Answer(409, "application/problem+json", "["),
                                 Answer(500, "application/problem+json", R"({"title":"t","password":"x"})"),
                             },
                             kSecretMark);
}

TEST(Secrets, PinsInAnswersReachOnlyTheCaller) {
  const std::string status_keys =
      R"("bind_address":"b","connected_agents":0,"fresh":true,"mode":"m","pid":1,"public_url":"",)"
      R"("remote_sign_in":false,"restart_supported":false,"router_key_configured":false,"running":true,)"
      R"("started_at":0,"updated_at":0,"version":"v")";
  struct Case {
    const char* name;
    const char* op;
    testing::Reply reply;
    bool ok;
  } cases[] = {
      {"status", "ServerStatus",
       Answer(200, "application/json", "{" + status_keys + R"(,"pin_hex":"pin-S3CRET"})"), true},
      {"status without version", "ServerStatus",
       Answer(200, "application/json", R"({"pin_hex":"pin-S3CRET","bind_address":"b"})"), false},
      {"status with an unknown key after the PIN", "ServerStatus",
       Answer(200, "application/json", "{" + status_keys + R"(,"pin_hex":"pin-S3CRET","pin":"S3CRET"})"), false},
      {"status followed by more", "ServerStatus",
       Answer(200, "application/json", "{" + status_keys + R"(,"pin_hex":"pin-S3CRET"} "S3CRET")"), false},
      {"PIN with a bad escape", "ServerStatus",
       Answer(200, "application/json", R"({"pin_hex":"pin-S3CRET\q"})"), false},
      {"PIN with a control byte", "ServerStatus",
       Answer(200, "application/json", "{\"pin_hex\":\"pin-S3CRET\x01\"}"), false},
      {"PIN with invalid UTF-8", "ServerStatus",
       Answer(200, "application/json", "{\"pin_hex\":\"pin-S3CRET\xFF\"}"), false},
      {"status answer as a problem", "ServerStatus",
       Answer(500, "application/problem+json", "{" + status_keys + R"(,"pin_hex":"pin-S3CRET"})"), false},
      {"status answer of an undeclared status", "ServerStatus",
       Answer(503, "application/json", "{" + status_keys + R"(,"pin_hex":"pin-S3CRET"})"), false},
      {"reachability", "ServerReachability",
       Answer(200, "application/json", R"({"mode":"m","pin":"pin-S3CRET","reachable":true,"url":"u"})"), true},
      {"reachability without url", "ServerReachability",
       Answer(200, "application/json", R"({"mode":"m","pin":"pin-S3CRET","reachable":true})"), false},
  };
  testing::LogCapture logs;
  StubClient f;
  SettableReply reply(f.stub);
  for (const auto& c : cases) {
    reply.Set(c.reply);
    testing::TelemetryRecorder rec;
    rec.Install();
    const std::string got = OperationNamed(c.op).call(f.NewClientOnStub(), Bounded());
    EXPECT_EQ(got.rfind("error: ", 0) != 0, c.ok) << c.name << ": " << got;
    // A decoded answer hands its PIN to the caller, so only a failure's text is looked at.
    ExpectNoSecret(c.ok ? "" : got, rec, c.name);
  }
  EXPECT_EQ(logs.Count(kSecretMark), 0);
}

}  // namespace
}  // namespace trelm::generated::servers
