/*
 * Checks how BearerDoer writes a token into a request's Authorization header before handing the
 * request to a next doer. A fake next doer records every request it gets, so each test reads back
 * what was really forwarded. A token sets or replaces the header, an empty token leaves it as
 * found, control bytes cause a refusal with nothing sent, and errors from the next doer come back
 * unchanged.
 */
#include "internal/trelmserver/bearer_doer.h"

#include <gtest/gtest.h>

#include "support/fake_http.h"

namespace trelm::trelmserver {
namespace {

using testing::FakeDoer;
using testing::MakeResponse;

// Each call builds a fresh recorder answering 204, so requests() holds only one case's traffic.
std::shared_ptr<FakeDoer> Answering() {
  return std::make_shared<FakeDoer>(
      [](const rt::Context&, const rt::Request&) -> rt::Result<rt::Response> { return MakeResponse(204, "", ""); });
}

TEST(BearerDoer, AuthorizationByToken) {
  struct Case {
    const char* name;
    std::string token;
    std::string before;  // Authorization already on the request ("" for none)
    std::vector<std::string> want;
  } cases[] = {
      {"sets the header", "tok", "", {"Bearer tok"}},
      {"replaces an earlier value", "tok", "Bearer other", {"Bearer tok"}},
      {"empty token leaves no header", "", "", {}},
      {"empty token leaves an earlier value alone", "", "Bearer ", {"Bearer "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto next = Answering();
    BearerDoer doer(c.token, next);
    rt::Request req;
    req.method = "GET";
    req.url = "http://127.0.0.1:1/x";
    if (!c.before.empty()) req.header.Set("Authorization", c.before);
    auto resp = doer.Do(rt::Context::Background(), req);
    ASSERT_TRUE(resp.ok()) << resp.error().Text();
    EXPECT_EQ(resp->status, 204);
    ASSERT_EQ(next->requests().size(), 1u);
    // Values returns every Authorization value, so comparing the whole vector proves a replacement
    // rather than a second header.
    EXPECT_EQ(next->requests()[0].header.Values("Authorization"), c.want);
  }
}

TEST(BearerDoer, TokenWithControlByteIsNeverSent) {
  // The explicit length 3 keeps the NUL byte, which the plain literal would cut off.
  for (std::string token : {std::string("a\r\nX-Injected: 1"), std::string("a\nb"), std::string("a\0b", 3),
                            std::string("a\x1b[2Jb"), std::string("a\x7f")}) {
    auto next = Answering();
    BearerDoer doer(token, next);
    rt::Request req;
    req.method = "GET";
    req.url = "http://127.0.0.1:1/x";
    auto resp = doer.RoundTrip(rt::Context::Background(), req);
    ASSERT_FALSE(resp.ok());
    EXPECT_EQ(resp.error().Text(), "invalid header field value for \"Authorization\"");
    // The token is checked before forwarding, so the next doer sees nothing.
    EXPECT_TRUE(next->requests().empty());
  }
}

TEST(BearerDoer, PassesFailuresOfNextUnchanged) {
  const rt::Error failure = rt::Error::New("connection refused");
  auto next = std::make_shared<FakeDoer>(
      [&](const rt::Context&, const rt::Request&) -> rt::Result<rt::Response> { return failure; });
  BearerDoer doer("t", next);
  auto resp = doer.Do(rt::Context::Background(), rt::Request{});
  ASSERT_FALSE(resp.ok());
  // Equality with the same error shows it comes back without wrapping.
  EXPECT_EQ(resp.error(), failure);
}

}  // namespace
}  // namespace trelm::trelmserver
