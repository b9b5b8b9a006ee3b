// Start-up as a client library sees it: which daemon the bridge talks to, with
// which token, and the one stderr line of a start-up that fails.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include "support/bridge.h"

namespace trelm::testing {
namespace {

const char kDone[] = "data: {\"type\":\"done\",\"success\":true,\"text\":\"ok\"}\n\n";

struct Failure {
  std::string stdout_;
  std::string stderr_;
  std::optional<int> status;
};

// Runs a bridge that must fail at start-up.
Failure StartFailing(const Env& env) {
  Bridge b(env);
  Failure f;
  f.status = b.proc().Wait(kWait);
  f.stdout_ = b.proc().ReadStdoutToEnd(kWait);
  f.stderr_ = b.proc().Stderr();
  return f;
}

TEST(BridgeDiscovery, StartUpRefusals) {
  struct Case {
    const char* name;
    Env env;
    std::string line;
  } cases[] = {
      {"remote URL without token", {{"TRELM_BASE_URL", "http://10.0.0.5:63141"}},
       "TRELM_TOKEN is required for a remote TRELM_BASE_URL"},
      {"blank token is no token", {{"TRELM_BASE_URL", "https://10.0.0.5"}, {"TRELM_TOKEN", "  \t"}},
       "TRELM_TOKEN is required for a remote TRELM_BASE_URL"},
      {"ftp scheme", {{"TRELM_BASE_URL", "ftp://127.0.0.1:1"}, {"TRELM_TOKEN", "t"}},
       "relay URL must be an absolute http or https URL"},
      {"no scheme", {{"TRELM_BASE_URL", "127.0.0.1:1"}, {"TRELM_TOKEN", "t"}},
       "relay URL must be an absolute http or https URL"},
      {"credentials", {{"TRELM_BASE_URL", "http://user:pw@127.0.0.1:1"}, {"TRELM_TOKEN", "t"}},
       "relay URL must not contain credentials, query, or fragment"},
      {"query", {{"TRELM_BASE_URL", "http://127.0.0.1:1/?x=1"}, {"TRELM_TOKEN", "t"}},
       "relay URL must not contain credentials, query, or fragment"},
      {"fragment", {{"TRELM_BASE_URL", "http://127.0.0.1:1/#f"}, {"TRELM_TOKEN", "t"}},
       "relay URL must not contain credentials, query, or fragment"},
      {"token over clear text to a public host", {{"TRELM_BASE_URL", "http://203.0.113.7:80"}, {"TRELM_TOKEN", "t"}},
       "https is required to send TRELM_TOKEN to a remote TRELM_BASE_URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Failure f = StartFailing(c.env);
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.stderr_, c.line + "\n");
    EXPECT_EQ(f.stdout_, "");
  }
}

TEST(BridgeDiscovery, LoopbackURLMintsItsOwnToken) {
  StubDaemon stub;
  stub.On("POST", "/api/auth/loopback", JSONReply(200, R"({"access_token":"minted","expires_at":"2030-01-01T00:00:00Z"})"));
  stub.On("POST", "/api/admin/machines/m/ask", SSEReply(kDone));
  // A blank on both sides and a trailing slash: the bridge trims both.
  Bridge b({{"TRELM_BASE_URL", " " + stub.base_url() + "/ "}});
  ASSERT_TRUE(b.Send(AskRequest(1, "m", "hi")));
  auto done = b.Next();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->kind(), corev2::Envelope::KIND_DONE);
  EXPECT_EQ(b.Finish(), 0);

  auto reqs = stub.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/api/auth/loopback");
  EXPECT_EQ(reqs[0].body, R"({"label":"trelm-core"})");
  EXPECT_EQ(reqs[0].body.size(), 22u);
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
  EXPECT_FALSE(reqs[0].HasHeader("Authorization"));
  EXPECT_EQ(reqs[1].Header("Authorization"), "Bearer minted");
}

TEST(BridgeDiscovery, GivenTokenIsUsedTrimmedWithoutMinting) {
  StubDaemon stub;
  stub.On("POST", "/api/admin/machines/m/ask", SSEReply(kDone));
  Bridge b({{"TRELM_BASE_URL", stub.base_url()}, {"TRELM_TOKEN", " secret\t"}});
  ASSERT_TRUE(b.Send(AskRequest(1, "m", "hi")));
  ASSERT_TRUE(b.Next());
  EXPECT_EQ(b.Finish(), 0);
  auto reqs = stub.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer secret");
}

TEST(BridgeDiscovery, MintFailures) {
  struct Case {
    const char* name;
    Reply reply;
    std::string line;
  } cases[] = {
      {"refused", JSONReply(401, R"({"title":"no"})"), "Unauthorized (HTTP 401)"},
      {"redirect is the answer, not followed",
       Reply{307, {{"Location", "http://127.0.0.1:1/steal"}}, "", nullptr, nullptr}, "Temporary Redirect (HTTP 307)"},
      {"empty object", JSONReply(200, "{}"), "loopback authentication returned no access token"},
      {"empty token", JSONReply(200, R"({"access_token":""})"), "loopback authentication returned no access token"},
      {"not JSON", JSONReply(200, "token=abc"), "loopback authentication returned invalid JSON"},
      {"longer than 64 KiB", JSONReply(200, R"({"access_token":"t","pad":")" + std::string(70000, 'x') + "\"}"),
       "loopback authentication returned invalid JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StubDaemon stub;
    stub.On("POST", "/api/auth/loopback", c.reply);
    Failure f = StartFailing({{"TRELM_BASE_URL", stub.base_url()}});
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.stderr_, c.line + "\n");
    EXPECT_EQ(stub.requests().size(), 1u);
  }
}

TEST(BridgeDiscovery, SignalDuringMintEndsStartUp) {
  StubDaemon stub;
  auto gate = stub.NewGate();
  stub.On("POST", "/api/auth/loopback", Reply{200, {{"Content-Type", "application/json"}},
                                              R"({"access_token":"late"})", nullptr, gate});
  Bridge b({{"TRELM_BASE_URL", stub.base_url()}});
  ASSERT_TRUE(stub.WaitRequests(1, kWait));
  b.proc().Signal(SIGTERM);
  EXPECT_EQ(b.proc().Wait(kWait), 1);
  EXPECT_EQ(b.proc().Stderr(), "loopback authentication failed\n");
  gate->Open();
}

// A daemon on 0.0.0.0 counts as loopback: it gets a minted token and the PIN
// over plain http, so neither may pass through a proxy on the way.
TEST(BridgeDiscovery, UnspecifiedAddressIsNeverProxied) {
  StubDaemon proxy;  // records whatever reaches it
  StubDaemon stub;
  stub.On("POST", "/api/auth/loopback", JSONReply(200, R"({"access_token":"minted"})"));
  stub.On("POST", "/api/admin/machines/m/ask", SSEReply(kDone));
  Bridge b({{"TRELM_BASE_URL", "http://0.0.0.0:" + std::to_string(stub.port())},
            {"HTTP_PROXY", proxy.base_url()},
            {"http_proxy", proxy.base_url()}});
  corev2::Envelope ask = AskRequest(1, "m", "hi");
  ask.mutable_ask_machine_req()->mutable_options()->set_pin("1234");
  ASSERT_TRUE(b.Send(ask));
  auto done = b.Next();
  ASSERT_TRUE(done) << b.proc().Stderr();
  EXPECT_EQ(done->kind(), corev2::Envelope::KIND_DONE);
  EXPECT_EQ(b.Finish(), 0);

  EXPECT_TRUE(proxy.requests().empty());
  auto reqs = stub.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "/api/auth/loopback");
  EXPECT_EQ(reqs[1].Header("Authorization"), "Bearer minted");
  EXPECT_EQ(reqs[1].Header("X-Machine-Pin"), "1234");
}

TEST(BridgeDiscovery, MintWithNobodyListening) {
  // A port held by a socket that never listens refuses every connection.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  Failure f = StartFailing({{"TRELM_BASE_URL", url}});
  close(fd);
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.stderr_, "loopback authentication failed\n");
}

}  // namespace
}  // namespace trelm::testing
