// A daemon whose answer body never ends cannot hold a request: whatever the
// bridge does not need is drained only up to a limit, then the connection is
// dropped, and the request is answered.
#include <gtest/gtest.h>

#include "support/bridge.h"

namespace trelm::testing {
namespace {

const char kDone[] = "data: {\"type\":\"done\",\"success\":true,\"text\":\"ok\"}\n\n";

Reply Endless(int status, std::string content_type, std::string first) {
  Reply r{status, {{"Content-Type", std::move(content_type)}}, std::move(first), nullptr, nullptr};
  r.endless = true;
  return r;
}

TEST(BridgeEndlessAnswer, EachRequestIsAnsweredAndTheBridgeGoesOn) {
  struct Case {
    const char* name;
    corev2::Envelope request;
    std::string method, path;
    Reply reply;
    std::string want;
  } cases[] = {
      {"wrong media type", MachinesRequest(1), "GET", "/api/admin/machines/snapshot",
       Endless(200, "text/html", "<html>"), "ERROR_CODE_TRANSPORT relay request failed -"},
      {"over the 64 MiB cap", MachinesRequest(2), "GET", "/api/admin/machines/snapshot",
       Endless(200, "application/json", R"({"machines":[)"), "ERROR_CODE_TRANSPORT relay request failed -"},
      {"error status", MachinesRequest(3), "GET", "/api/admin/machines/snapshot",
       Endless(503, "text/plain", "busy"), "ERROR_CODE_UNAVAILABLE Service Unavailable 503 retryable"},
      {"refused ask", AskRequest(4, "m", "p"), "POST", "/api/admin/machines/m/ask",
       Endless(502, "text/plain", "down"), "ERROR_CODE_UNAVAILABLE Bad Gateway 502 retryable"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    StubDaemon stub;
    stub.On(c.method, c.path, c.reply);
    stub.On("POST", "/api/admin/machines/ok/ask", SSEReply(kDone));
    Bridge b(StubEnv(stub));
    ASSERT_TRUE(b.Send(c.request));
    // Generous: 64 MiB cross the loopback before the cap is reached, slowly
    // in a sanitizer build. Without a bound on the drain no answer ever comes.
    auto err = b.Next(std::chrono::seconds(90));
    ASSERT_TRUE(err) << "no answer while the daemon streams";
    EXPECT_EQ(ErrorLine(*err), c.want);
    // The bridge still serves: the next request is answered.
    ASSERT_TRUE(b.Send(AskRequest(9, "ok", "p")));
    auto done = b.Next();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->kind(), corev2::Envelope::KIND_DONE);
    EXPECT_EQ(b.Finish(), 0);
  }
}

TEST(BridgeEndlessAnswer, LoopbackTokenAnswerIsReadOnlyInPart) {
  StubDaemon stub;
  stub.On("POST", "/api/auth/loopback", Endless(200, "application/json", R"({"access_token":"minted"})"));
  stub.On("POST", "/api/admin/machines/m/ask", SSEReply(kDone));
  Bridge b({{"TRELM_BASE_URL", stub.base_url()}});
  ASSERT_TRUE(b.Send(AskRequest(1, "m", "p")));
  auto done = b.Next();
  ASSERT_TRUE(done) << b.proc().Stderr();
  EXPECT_EQ(done->kind(), corev2::Envelope::KIND_DONE);
  EXPECT_EQ(b.Finish(), 0);
  auto reqs = stub.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].Header("Authorization"), "Bearer minted");
}

}  // namespace
}  // namespace trelm::testing
