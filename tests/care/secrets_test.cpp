// The machine PIN and the bearer token travel in requests only: whatever goes
// wrong, no error text, span or log event repeats them.
#include <gtest/gtest.h>

#include "harness.h"
#include "internal/runtime/curl_client.h"
#include "support/log_capture.h"
#include "support/telemetry_recorder.h"

namespace trelm::generated::careapi {
namespace {

constexpr char kSecretMark[] = "S3CRET";  // the PIN and the token hold it

TEST(Secrets, NeverInErrorsSpansOrLogs) {
  struct Failure {
    const char* name;
    testing::Reply reply;
  } failures[] = {
      {"success in HTML", {200, {{"Content-Type", "text/html"}}, "<p>ok</p>", nullptr, nullptr}},
      {"malformed success", {200, {{"Content-Type", "application/json"}}, R"({"coverage":)", nullptr, nullptr}},
      {"undeclared status", {401, {{"Content-Type", "application/problem+json"}}, "{}", nullptr, nullptr}},
      {"malformed problem", {403, {{"Content-Type", "application/problem+json"}}, "[", nullptr, nullptr}},
  };
  testing::LogCapture logs;
  StubClient f;
  SettableReply reply(f.stub);
  auto check = [](const std::string& what, const std::string& got, const testing::TelemetryRecorder& rec) {
    EXPECT_EQ(got.find(kSecretMark), std::string::npos) << what << ": " << got;
    for (const auto& span : rec.spans()) {
      for (const auto& e : span.errors) EXPECT_EQ(e.find(kSecretMark), std::string::npos) << what << ": " << e;
      EXPECT_EQ(span.status_description.find(kSecretMark), std::string::npos) << what;
      for (const auto& a : span.attributes) EXPECT_EQ(a.Value.find(kSecretMark), std::string::npos) << what;
    }
  };
  for (const auto& failure : failures) {
    reply.Set(failure.reply);
    for (const auto& op : Operations()) {
      testing::TelemetryRecorder rec;
      rec.Install();
      check(op.name + ", " + failure.name, op.call(f.NewClientOnStub(), Bounded()), rec);
    }
  }

  // A PIN that no header may carry fails the call before anything is sent.
  {
    testing::TelemetryRecorder rec;
    rec.Install();
    const size_t sent = f.stub.requests().size();
    const std::string got = Describe(f.NewClientOnStub().AdminMachineCareDiagnosticRun(
        Bounded(), AdminMachineCareDiagnosticRunParams{"m", OptString(std::string(kPin) + "\r\nX-Evil: 1")}));
    EXPECT_EQ(got.rfind("error: encode header: ", 0), 0u) << got;
    check("PIN with a line break", got, rec);
    EXPECT_EQ(f.stub.requests().size(), sent);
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
    testing::TelemetryRecorder rec;
    rec.Install();
    const std::string got = op.call(*client, Bounded());
    EXPECT_EQ(got.rfind("error: do request: ", 0), 0u) << op.name << ": " << got;
    check(op.name + ", daemon gone", got, rec);
  }
  EXPECT_EQ(logs.Count(kSecretMark), 0);
}

}  // namespace
}  // namespace trelm::generated::careapi
