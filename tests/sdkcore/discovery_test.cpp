#include "internal/sdkcore/discovery.h"

#include <gtest/gtest.h>

#include "internal/sdkcore/errors.h"
#include "support/fake_http.h"

namespace trelm::sdkcore {
namespace {

using testing::FakeDoer;
using testing::MakeResponse;
using testing::ScriptedBody;

std::string CodeAndMessage(const rt::Error& e) {
  if (!e) return "no error";
  const auto* b = dynamic_cast<const Error*>(e.node());
  if (!b) return "not a bridge error: " + e.Text();
  return b->Code + "/" + b->Message;
}

const std::string kNotAbsolute = "invalid_argument/relay URL must be an absolute http or https URL";
const std::string kNoExtras = "invalid_argument/relay URL must not contain credentials, query, or fragment";

TEST(NormalizeBaseURL, Table) {
  struct Case {
    std::string in;
    std::string want;  // the normal form, or "code/message" of the failure
  } cases[] = {
      {" http://127.0.0.1:63141/ ", "http://127.0.0.1:63141"},
      {"\thttps://daemon.example:8443/api///\n", "https://daemon.example:8443/api"},
      {"HTTP://Daemon.Example/a/b/", "http://Daemon.Example/a/b"},
      {"HtTpS://h", "https://h"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"http://h/%7Euser/", "http://h/%7Euser"},
      {"http://h?", "http://h"},
      {"http://h/#", "http://h"},
      {"ftp://h", kNotAbsolute},
      {"h/path", kNotAbsolute},
      {"//h/path", kNotAbsolute},
      {"localhost:63141", kNotAbsolute},
      {"127.0.0.1:63141", kNotAbsolute},
      {"http://", kNotAbsolute},
      {"http:///path", kNotAbsolute},
      {"http://a b", kNotAbsolute},
      {"", kNotAbsolute},
      {"http://user:pass@h", kNoExtras},
      {"http://@h", kNoExtras},
      {"http://h/?a=1", kNoExtras},
      {"http://h/#frag", kNoExtras},
  };
  for (const auto& c : cases) {
    auto got = normalizeBaseURL(c.in);
    EXPECT_EQ(got.ok() ? *got : CodeAndMessage(got.error()), c.want) << '"' << c.in << '"';
  }
}

TEST(NormalizeBaseURL, ParseFailureIsTheCause) {
  auto got = normalizeBaseURL("http://a b");
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().Unwrap());
  EXPECT_EQ(got.error().Text(), "relay URL must be an absolute http or https URL");
}

// Sources for discover that record how they were used.
struct Sources {
  std::string configURL = "http://127.0.0.1:63141";
  rt::Error configErr;
  std::string mintToken = "minted";
  rt::Error mintErr;
  int configCalls = 0;
  std::vector<std::string> mintedFor;

  ConfigReader reader() {
    return [this](const rt::Context&) -> rt::Result<Discovered> {
      ++configCalls;
      if (configErr) return configErr;
      return Discovered{configURL, ""};
    };
  }
  TokenMinter minter() {
    return [this](const rt::Context&, const std::string& url) -> rt::Result<std::string> {
      mintedFor.push_back(url);
      if (mintErr) return mintErr;
      return mintToken;
    };
  }
};

TEST(Discover, TokenRules) {
  struct Case {
    const char* name;
    std::string baseURL, token, configURL;
    std::string want;  // "url token", or "code/message"
    bool minted;
    bool readsConfig;
  } cases[] = {
      {"env URL and token", " https://daemon.example/ ", " tok ", "", "https://daemon.example tok", false, false},
      {"env token wins on loopback too", "http://127.0.0.1:1", "tok", "", "http://127.0.0.1:1 tok", false, false},
      {"env loopback without token mints", " http://127.0.0.1:63141/ ", "", "", "http://127.0.0.1:63141 minted",
       true, false},
      {"blank token counts as none", "http://localhost:9", " \t ", "", "http://localhost:9 minted", true, false},
      {"unspecified IPv4 is loopback", "http://0.0.0.0:9", "", "", "http://0.0.0.0:9 minted", true, false},
      {"unspecified IPv6 is loopback", "http://[::]:9", "", "", "http://[::]:9 minted", true, false},
      {"env remote without token", "http://10.0.0.5:63141", "", "",
       "unauthenticated/TRELM_TOKEN is required for a remote TRELM_BASE_URL", false, false},
      {"bad env URL", "ftp://h", "tok", "", kNotAbsolute, false, false},
      {"config loopback ignores env token", "", "tok", "http://127.0.0.1:63141/", "http://127.0.0.1:63141 minted",
       true, true},
      {"config remote with token", " ", " tok ", "https://remote.example/", "https://remote.example tok", false,
       true},
      {"config remote without token", "", "", "https://remote.example", "https://remote.example ", false, true},
      {"config URL refused", "", "", "http://u@h", kNoExtras, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sources s;
    s.configURL = c.configURL;
    auto got = discover(rt::Context::Background(), c.baseURL, c.token, s.reader(), s.minter());
    EXPECT_EQ(got.ok() ? got->BaseURL + " " + got->Token : CodeAndMessage(got.error()), c.want);
    EXPECT_EQ(s.mintedFor.size(), c.minted ? 1u : 0u);
    EXPECT_EQ(s.configCalls, c.readsConfig ? 1 : 0);
  }
}

TEST(Discover, TokenNeverTravelsInClearTextToARemoteHost) {
  const std::string refused = "invalid_argument/https is required to send TRELM_TOKEN to a remote TRELM_BASE_URL";
  struct Case {
    std::string baseURL, configURL;
    std::string want;
  } cases[] = {
      {"http://daemon.example", "", refused},
      {"http://8.8.8.8:80", "", refused},
      {"https://daemon.example", "", "ok"},
      {"http://10.0.0.5", "", "ok"},
      {"http://192.168.1.10:443", "", "ok"},
      {"http://[fd00::1]", "", "ok"},
      {"http://printer.local", "", "ok"},
      {"", "http://daemon.example", refused},
      {"", "https://daemon.example", "ok"},
  };
  for (const auto& c : cases) {
    Sources s;
    s.configURL = c.configURL;
    auto got = discover(rt::Context::Background(), c.baseURL, "tok", s.reader(), s.minter());
    EXPECT_EQ(got.ok() ? "ok" : CodeAndMessage(got.error()), c.want) << c.baseURL << c.configURL;
  }
  // Without a token nothing secret travels: a configured remote http daemon is used as it is.
  Sources s;
  s.configURL = "http://daemon.example";
  auto got = discover(rt::Context::Background(), "", "", s.reader(), s.minter());
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->BaseURL, "http://daemon.example");
}

TEST(Discover, SourceFailuresPassUnchanged) {
  Sources s;
  s.configErr = newError(CodeInvalidArgument, "trelm configuration is invalid", rt::Error::New("bad yaml"));
  auto got = discover(rt::Context::Background(), "", "", s.reader(), s.minter());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), s.configErr);

  Sources m;
  m.mintErr = httpError(401);
  got = discover(rt::Context::Background(), "http://127.0.0.1:1", "", m.reader(), m.minter());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "Unauthorized (HTTP 401)");
}

TEST(IsLoopbackURL, CountsUnspecifiedAddresses) {
  for (const char* url : {"http://127.0.0.1:1", "http://[::1]", "http://localhost", "http://0.0.0.0", "http://[::]"})
    EXPECT_TRUE(isLoopbackURL(url)) << url;
  for (const char* url : {"http://10.0.0.5", "http://localhost.localdomain", "https://daemon.example"})
    EXPECT_FALSE(isLoopbackURL(url)) << url;
}

struct MintFixture : ::testing::Test {
  std::shared_ptr<std::atomic<int>> closed = std::make_shared<std::atomic<int>>(0);
  int status = 200;
  std::vector<std::string> body;
  FakeDoer doer{[this](const rt::Context&, const rt::Request&) -> rt::Result<rt::Response> {
    return MakeResponse(status, "text/plain", std::make_unique<ScriptedBody>(body, rt::Error(), closed));
  }};

  std::string mint() {
    auto got = mintLoopbackToken(rt::Context::Background(), doer, "http://127.0.0.1:63141");
    return got.ok() ? "token " + *got : CodeAndMessage(got.error());
  }
};

TEST_F(MintFixture, SendsTheExactRequest) {
  body = {R"({"access_token":" tok ","expires_at":"2030-01-01T00:00:00Z"})"};
  EXPECT_EQ(mint(), "token  tok ");
  const auto requests = doer.requests();
  ASSERT_EQ(requests.size(), 1u);
  const rt::Request& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url, "http://127.0.0.1:63141/api/auth/loopback");
  EXPECT_EQ(r.body, R"({"label":"trelm-core"})");
  EXPECT_EQ(r.body.size(), 22u);
  EXPECT_TRUE(r.has_body);
  ASSERT_EQ(r.header.fields().size(), 1u);
  EXPECT_EQ(r.header.Get("Content-Type"), "application/json");
  EXPECT_EQ(closed->load(), 1);
}

TEST_F(MintFixture, Answers) {
  const std::string big(70 * 1024, 'x');
  struct Case {
    const char* name;
    int status;
    std::vector<std::string> body;
    std::string want;
  } cases[] = {
      {"empty object", 200, {"{}"}, "protocol/loopback authentication returned no access token"},
      {"empty token", 200, {R"({"access_token":""})"}, "protocol/loopback authentication returned no access token"},
      {"null token", 200, {R"({"access_token":null})"}, "protocol/loopback authentication returned no access token"},
      {"null answer", 200, {"null"}, "protocol/loopback authentication returned no access token"},
      {"not JSON", 200, {"<html>"}, "protocol/loopback authentication returned invalid JSON"},
      {"empty body", 200, {}, "protocol/loopback authentication returned invalid JSON"},
      {"array", 200, {R"(["t"])"}, "protocol/loopback authentication returned invalid JSON"},
      {"number token", 200, {R"({"access_token":5})"}, "protocol/loopback authentication returned invalid JSON"},
      {"value longer than 64 KiB", 200, {R"({"pad":")" + big + R"(","access_token":"t"})"},
       "protocol/loopback authentication returned invalid JSON"},
      {"anything after the first value is ignored", 200, {R"({"access_token":"t"} trailing)", big}, "token t"},
      {"split across reads", 200, {R"({"access_)", R"(token":"t2"})"}, "token t2"},
      {"401", 401, {R"({"access_token":"t"})"}, "unauthenticated/Unauthorized"},
      {"201 is not 200", 201, {R"({"access_token":"t"})"}, "internal/Created"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    status = c.status;
    body = c.body;
    EXPECT_EQ(mint(), c.want);
    EXPECT_EQ(closed->load(), ++n) << "the body is closed";
  }
}

TEST(MintLoopbackToken, SendFailureIsTransport) {
  FakeDoer failing([](const rt::Context&, const rt::Request&) -> rt::Result<rt::Response> {
    return rt::Error::Wrap("connect", rt::Error::New("connection refused"));
  });
  auto got = mintLoopbackToken(rt::Context::Background(), failing, "http://127.0.0.1:1");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(CodeAndMessage(got.error()), "transport/loopback authentication failed");
  EXPECT_EQ(got.error().Unwrap().Text(), "connect: connection refused");
}

}  // namespace
}  // namespace trelm::sdkcore
