// The machine PIN and the bearer token travel in requests only: whatever goes
// wrong, no error text, span or log event repeats them.
#include <gtest/gtest.h>

#include "harness.h"
#include "support/telemetry_recorder.h"

namespace trelm::generated::projectsapi {
namespace {

TEST(Secrets, NeverInErrorsSpansOrLogs) {
  apitest::ExpectSecretsKept(Operations(), apitest::FailingAnswers(), "S3CRET");  // the PIN and the token hold it
}

// A PIN that would split the request's headers is refused before anything is
// sent, and the refusal does not repeat it.
TEST(Secrets, PinWithControlBytesIsRefused) {
  StubClient f;
  for (std::string pin : {std::string("S3CRET\r\nX-Evil: 1"), std::string("S3CRET\n"), std::string("S3\0CRET", 7)}) {
    testing::TelemetryRecorder rec;
    rec.Install();
    EXPECT_EQ(Describe(f.NewClientOnStub().ProjectsList(Bounded(), ProjectsListParams{"m1", OptString(pin)})),
              "error: encode header: invalid header field value for \"X-Machine-Pin\"");
    const auto spans = rec.spans();
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].status_description, "EncodeHeaderParams");
  }
  EXPECT_TRUE(f.stub.requests().empty());
  EXPECT_TRUE(f.source->asked().empty());
}

}  // namespace
}  // namespace trelm::generated::projectsapi
