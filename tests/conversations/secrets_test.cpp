// Machine PINs (in the body of MachinePinSet and the X-Machine-Pin header of
// MachinesCancelRun) and the bearer token travel in requests only: whatever
// goes wrong, no error text, span or log event repeats them.
#include <gtest/gtest.h>

#include "harness.h"
#include "support/log_capture.h"
#include "support/telemetry_recorder.h"

namespace trelm::generated::convapi {
namespace {

// Every error text and span error of every operation for `answer`.
std::vector<std::string> Failures(StubClient& f, SettableReply& reply, testing::Reply answer) {
  reply.Set(std::move(answer));
  std::vector<std::string> out;
  for (const auto& op : Operations()) {
    testing::TelemetryRecorder rec;
    rec.Install();
    out.push_back(op.name + ": " + op.call(f.NewClientOnStub(), Bounded()));
    for (const auto& span : rec.spans())
      for (const auto& e : span.errors) out.push_back(op.name + " span: " + e);
  }
  return out;
}

TEST(Secrets, NeverInErrorsSpansOrLogs) {
  const testing::Reply answers[] = {
      {200, {{"Content-Type", "text/html"}}, "<p>ok</p>", nullptr, nullptr},
      {200, {{"Content-Type", "application/json"}}, R"({"armed":)", nullptr, nullptr},
      {418, {{"Content-Type", "text/html"}}, "<p>teapot</p>", nullptr, nullptr},
      {500, {{"Content-Type", "application/problem+json"}}, "[", nullptr, nullptr},
  };
  testing::LogCapture logs;
  StubClient f;
  SettableReply reply(f.stub);
  for (const auto& answer : answers)
    for (const auto& text : Failures(f, reply, answer))
      EXPECT_EQ(text.find(kSecretMark), std::string::npos) << text;

  // A daemon that is gone: the send itself fails.
  std::string gone;
  {
    testing::StubDaemon closed;
    gone = closed.base_url();
  }
  auto client = NewClient(gone, TokenSource(), {WithClient(f.doer)});
  ASSERT_TRUE(client.ok());
  for (const auto& op : Operations()) {
    const std::string got = op.call(*client, Bounded());
    EXPECT_EQ(got.rfind("error: do request: ", 0), 0u) << op.name << ": " << got;
    EXPECT_EQ(got.find(kSecretMark), std::string::npos) << op.name << ": " << got;
  }
  EXPECT_EQ(logs.Count(kSecretMark), 0);
}

TEST(Secrets, PINWithLineBreakIsRefusedUnsent) {
  StubClient f;
  testing::TelemetryRecorder rec;
  rec.Install();
  MachinesCancelRunParams p{"m", "r", OptString("1234\r\nX-S3CRET: 1")};
  const std::string got = Describe(f.NewClientOnStub().MachinesCancelRun(Bounded(), p));
  EXPECT_EQ(got, "error: encode header: invalid header field value for \"X-Machine-Pin\"");
  EXPECT_TRUE(f.stub.requests().empty());
  EXPECT_TRUE(f.source->asked().empty()) << "refused before the credential is asked for";
  const auto spans = rec.spans();
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].status_description, "EncodeHeaderParams");
  for (const auto& e : spans[0].errors) EXPECT_EQ(e.find(kSecretMark), std::string::npos) << e;
}

}  // namespace
}  // namespace trelm::generated::convapi
