/*
 * Tests for problemNormalizingTransport, which wraps a FakeDoer and rewrites error responses. A
 * response with status 400 or above whose Content-Type does not start, case-sensitively, with
 * application/problem+json gets a new body of just status and title. It also gets a problem+json
 * Content-Type and a matching Content-Length, and its original body is closed. Other responses
 * keep their body and headers, and failed calls return their error unchanged.
 */
#include "internal/sdkcore/problem_transport.h"

#include <gtest/gtest.h>

#include "support/fake_http.h"

namespace trelm::sdkcore {
namespace {

using testing::FakeDoer;
using testing::MakeResponse;
using testing::ScriptedBody;

TEST(ProblemNormalizingTransport, RewritesEveryErrorThatIsNotProblemDetails) {
  struct Case {
    const char* name;
    int status;
    std::string contentType;
    std::string body;
    // Whether the transport should replace the body and headers; wantBody is what a reader sees in
    // both cases.
    bool rewritten;
    std::string wantBody;
  } cases[] = {
      {"success passes", 200, "application/json", "{}", false, "{}"},
      {"redirect passes", 302, "text/html", "<a>", false, "<a>"},
      {"399 passes", 399, "", "x", false, "x"},
      {"502 plain text", 502, "text/plain", "bad gateway\n", true, R"({"status":502,"title":"Bad Gateway"})"},
      {"400 without content type", 400, "", "", true, R"({"status":400,"title":"Bad Request"})"},
      {"unknown status has an empty title", 499, "text/html", "x", true, R"({"status":499,"title":""})"},
      {"problem details pass", 404, "application/problem+json", R"({"title":"Nope"})", false, R"({"title":"Nope"})"},
      {"problem details with charset pass", 409, "application/problem+json; charset=utf-8", "{}", false, "{}"},
      {"prefix test is case-sensitive", 404, "Application/Problem+JSON", R"({"title":"x"})", true,
       R"({"status":404,"title":"Not Found"})"},
      {"plain JSON error", 500, "application/json", R"({"error":"x"})", true,
       R"({"status":500,"title":"Internal Server Error"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Shared with ScriptedBody, which counts its Close calls: one on a rewrite, none on a
    // pass-through.
    auto closed = std::make_shared<std::atomic<int>>(0);
    auto next = std::make_shared<FakeDoer>([&](const rt::Context&, const rt::Request&) -> rt::Result<rt::Response> {
      rt::Response r = MakeResponse(
          c.status, c.contentType, std::make_unique<ScriptedBody>(std::vector<std::string>{c.body}, rt::Error(), closed));
      // A header the rewrite leaves alone, checked to survive in both branches.
      r.header.Set("X-Request-Id", "r1");
      return r;
    });
    problemNormalizingTransport t(next);
    auto resp = t.Do(rt::Context::Background(), rt::Request{});
    ASSERT_TRUE(resp.ok());
    // The status is kept even when the body is rewritten.
    EXPECT_EQ(resp->status, c.status);
    EXPECT_EQ(resp->header.Get("X-Request-Id"), "r1");
    auto body = rt::ReadAll(*resp->body);
    ASSERT_TRUE(body.ok());
    EXPECT_EQ(body->data, c.wantBody);
    if (c.rewritten) {
      EXPECT_EQ(resp->header.Values("Content-Type"), std::vector<std::string>{"application/problem+json"});
      // The length of the new body, e.g. 36 for the 502 case's {"status":502,"title":"Bad
      // Gateway"}.
      EXPECT_EQ(resp->header.Get("Content-Length"), std::to_string(c.wantBody.size()));
      EXPECT_EQ(closed->load(), 1) << "the original body is closed";
    } else {
      EXPECT_EQ(resp->header.Get("Content-Type"), c.contentType);
      EXPECT_EQ(closed->load(), 0);
    }
  }
}

// Hands out the bytes of a body that the test keeps, so that what was read
// can be looked at after the transport dropped its reader.
class SharedBody final : public rt::Body {
 public:
  explicit SharedBody(std::shared_ptr<ScriptedBody> b) : b_(std::move(b)) {}
  rt::Result<size_t> Read(char* buf, size_t n) override { return b_->Read(buf, n); }
  void Close() override { b_->Close(); }

 private:
  std::shared_ptr<ScriptedBody> b_;
};

TEST(ProblemNormalizingTransport, DrainsAtMost64KiB) {
  // 100 * 1024 = 102400 bytes, well past the 64 KiB the transport may read.
  auto big = std::make_shared<ScriptedBody>(std::vector<std::string>{std::string(100 * 1024, 'x')});
  auto next = std::make_shared<FakeDoer>([&](const rt::Context&, const rt::Request&) -> rt::Result<rt::Response> {
    return MakeResponse(503, "text/plain", std::make_unique<SharedBody>(big));
  });
  problemNormalizingTransport t(next);
  auto resp = t.Do(rt::Context::Background(), rt::Request{});
  ASSERT_TRUE(resp.ok());
  // Up to 65537 bytes may be read, one past 64 KiB, but never the whole body.
  EXPECT_LE(big->consumed(), 64u * 1024 + 1);
}

TEST(ProblemNormalizingTransport, FailuresPassUnchanged) {
  const rt::Error failure = rt::Error::New("refused");
  auto next = std::make_shared<FakeDoer>(
      [&](const rt::Context&, const rt::Request&) -> rt::Result<rt::Response> { return failure; });
  problemNormalizingTransport t(next);
  auto resp = t.Do(rt::Context::Background(), rt::Request{});
  ASSERT_FALSE(resp.ok());
  // The very error the doer returned, not a wrapped one.
  EXPECT_EQ(resp.error(), failure);
}

}  // namespace
}  // namespace trelm::sdkcore
