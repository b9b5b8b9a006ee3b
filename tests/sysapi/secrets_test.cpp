// Passwords, pairing and sign-in codes, enrollment passwords and the bearer
// token travel in requests only: whatever goes wrong, no error text, span or
// log event repeats them.
#include <gtest/gtest.h>


#include "harness.h"
#include "internal/runtime/curl_client.h"
#include "support/log_capture.h"
#include "support/telemetry_recorder.h"

namespace trelm::generated::sysapi {
namespace {

constexpr char kSecretMark[] = "S3CRET";  // every secret in the operation table holds it

TEST(Secrets, NeverInErrorsSpansOrLogs) {
  struct Failure {
    const char* name;
    testing::Reply reply;
  } failures[] = {
      {"success in HTML", {200, {{"Content-Type", "text/html"}}, "<p>ok</p>", nullptr, nullptr}},
      {"malformed success", {200, {{"Content-Type", "application/json"}}, R"({"error":)", nullptr, nullptr}},
      {"undeclared status in HTML", {418, {{"Content-Type", "text/html"}}, "<p>teapot</p>", nullptr, nullptr}},
      {"refusal with an unknown code",
       {401, {{"Content-Type", "application/json"}}, R"({"error":"e","error_code":"x"})", nullptr, nullptr}},
      {"malformed problem", {500, {{"Content-Type", "application/problem+json"}}, "[", nullptr, nullptr}},
  };
  testing::LogCapture logs;
  StubClient f;
  SettableReply reply(f.stub);
  for (const auto& failure : failures) {
    reply.Set(failure.reply);
    for (const auto& op : Operations()) {
      testing::TelemetryRecorder rec;
      rec.Install();
      const std::string got = op.call(f.NewClientOnStub(), Bounded());
      EXPECT_EQ(got.find(kSecretMark), std::string::npos) << op.name << ", " << failure.name << ": " << got;
      for (const auto& span : rec.spans())
        for (const auto& e : span.errors) EXPECT_EQ(e.find(kSecretMark), std::string::npos) << op.name << ": " << e;
    }
  }

  // A daemon that is gone: the send itself fails.
  std::string gone;
  {
    testing::StubDaemon closed;
    gone = closed.base_url();
  }
  auto client = NewClient(gone, TokenSource(), {WithClient(rt::NewCurlClient(rt::ProxyConfig{}))});
  ASSERT_TRUE(client.ok());
  for (const auto& op : Operations()) {
    const std::string got = op.call(*client, Bounded());
    EXPECT_EQ(got.rfind("error: do request: ", 0), 0u) << op.name << ": " << got;
    EXPECT_EQ(got.find(kSecretMark), std::string::npos) << op.name << ": " << got;
  }
  EXPECT_EQ(logs.Count(kSecretMark), 0);
}

}  // namespace
}  // namespace trelm::generated::sysapi
