// Machine PINs (in the body of MachinePinSet and the X-Machine-Pin header of
// MachinesCancelRun) and the bearer token travel in requests only: whatever
// goes wrong, no error text, span or log event repeats them.
#include <gtest/gtest.h>

#include "harness.h"
#include "support/telemetry_recorder.h"

namespace trelm::generated::convapi {
namespace {

TEST(Secrets, NeverInErrorsSpansOrLogs) {
  ExpectSecretsKept(Operations(),
                    {
                        {200, {{"Content-Type", "text/html"}}, "<p>ok</p>", nullptr, nullptr},
                        {200, {{"Content-Type", "application/json"}}, R"({"armed":)", nullptr, nullptr},
                        {418, {{"Content-Type", "text/html"}}, "<p>teapot</p>", nullptr, nullptr},
                        {500, {{"Content-Type", "application/problem+json"}}, "[", nullptr, nullptr},
                    },
                    kSecretMark);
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
