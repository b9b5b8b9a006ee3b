#include "internal/runtime/proxy.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "internal/runtime/curl_client.h"
#include "tests/support/stub_daemon.h"

namespace trelm::rt {
namespace {

using namespace std::chrono_literals;

TEST(ProxySelector, ChoosesLikeGo) {
  struct Case {
    std::string name;
    ProxyConfig config;
    std::string scheme, host, port;
    std::string want;
  };
  const ProxyConfig both{"http://hp:3128", "https://sp:3129", "", false};
  auto with_no_proxy = [&](std::string no_proxy) {
    ProxyConfig c = both;
    c.no_proxy = std::move(no_proxy);
    return c;
  };
  const std::vector<Case> cases = {
      {"http", both, "http", "daemon.example", "80", "http://hp:3128"},
      {"https", both, "https", "daemon.example", "443", "https://sp:3129"},
      {"https without HTTPS_PROXY", {"http://hp:3128", "", "", false}, "https", "daemon.example", "443", ""},
      {"no scheme taken as http", {"hp:3128", "", "", false}, "http", "daemon.example", "80", "http://hp:3128"},
      {"socks5 kept", {"socks5://sp:1080", "", "", false}, "http", "daemon.example", "80", "socks5://sp:1080"},
      {"localhost", both, "http", "localhost", "80", ""},
      {"127.0.0.0/8", both, "http", "127.9.8.7", "63141", ""},
      {"::1", both, "https", "::1", "443", ""},
      {"IPv4-mapped loopback", both, "http", "::ffff:127.0.0.1", "80", ""},
      {"0.0.0.0 reaches this machine", both, "http", "0.0.0.0", "63141", ""},
      {":: reaches this machine", both, "https", "::", "443", ""},
      {"unspecified in long form", both, "http", "0:0:0:0:0:0:0:0", "80", ""},
      {"private address still proxied", both, "http", "10.0.0.1", "80", "http://hp:3128"},
      {"no_proxy domain", with_no_proxy("example.com"), "http", "example.com", "80", ""},
      {"no_proxy subdomain", with_no_proxy("example.com"), "http", "api.example.com", "80", ""},
      {"no_proxy other domain", with_no_proxy("example.com"), "http", "notexample.com", "80", "http://hp:3128"},
      {"no_proxy leading dot", with_no_proxy(".example.com"), "http", "example.com", "80", "http://hp:3128"},
      {"no_proxy star dot", with_no_proxy("*.example.com"), "http", "a.example.com", "80", ""},
      {"no_proxy port", with_no_proxy("example.com:8080"), "http", "example.com", "80", "http://hp:3128"},
      {"no_proxy port match", with_no_proxy(" Example.com:8080 "), "http", "example.com", "8080", ""},
      {"no_proxy cidr", with_no_proxy("10.0.0.0/8"), "http", "10.1.2.3", "80", ""},
      {"no_proxy cidr outside", with_no_proxy("10.0.0.0/8"), "http", "11.0.0.1", "80", "http://hp:3128"},
      {"no_proxy cidr v6", with_no_proxy("fd00::/8"), "http", "fd12::1", "80", ""},
      {"no_proxy ip", with_no_proxy("a.b,192.168.1.1"), "http", "192.168.1.1", "80", ""},
      {"no_proxy star", with_no_proxy("*"), "https", "anything", "443", ""},
  };
  for (const auto& c : cases) {
    auto got = ProxySelector(c.config).For(c.scheme, c.host, c.port);
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(ProxySelector, RefusesHttpProxyUnderCgi) {
  ProxySelector s(ProxyConfig{"http://hp:3128", "http://sp:3129", "", true});
  auto http = s.For("http", "daemon.example", "80");
  ASSERT_FALSE(http.ok());
  EXPECT_EQ(http.error().Text(),
            "refusing to use HTTP_PROXY value in CGI environment; see golang.org/x/net/http/httpproxy");
  auto https = s.For("https", "daemon.example", "443");
  ASSERT_TRUE(https.ok());
  EXPECT_EQ(*https, "http://sp:3129");
}

TEST(ProxyConfig, ReadsUpperCaseFirst) {
  setenv("HTTP_PROXY", "http://upper:1", 1);
  setenv("http_proxy", "http://lower:1", 1);
  unsetenv("HTTPS_PROXY");
  setenv("https_proxy", "http://lower:2", 1);
  setenv("NO_PROXY", "", 1);
  setenv("no_proxy", "internal", 1);
  unsetenv("REQUEST_METHOD");
  const ProxyConfig c = ProxyConfig::FromEnvironment();
  for (const char* name : {"HTTP_PROXY", "http_proxy", "https_proxy", "NO_PROXY", "no_proxy"}) unsetenv(name);
  EXPECT_EQ(c.http_proxy, "http://upper:1");
  EXPECT_EQ(c.https_proxy, "http://lower:2");
  EXPECT_EQ(c.no_proxy, "internal");  // an empty value counts as unset
  EXPECT_FALSE(c.cgi);
}

// A port on 127.0.0.1 where nothing listens.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

TEST(CurlClientProxy, NeverProxiesLoopback) {
  testing::StubDaemon stub;
  const std::string dead = "http://127.0.0.1:" + std::to_string(ClosedPort());
  auto client = NewCurlClient(ProxyConfig{dead, dead, "", false});
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    auto [ctx, cancel] = WithTimeout(Context::Background(), 30s);
    auto resp = client->Do(ctx, Request{"GET", "http://" + host + ":" + std::to_string(stub.port()) + "/x", {}, {}, false});
    ASSERT_TRUE(resp.ok()) << host << ": " << resp.error().Text();
    EXPECT_EQ(resp->status, 404);
    cancel();
  }
  EXPECT_EQ(stub.requests().size(), 2u);
}

TEST(CurlClientProxy, ProxiesOtherHosts) {
  testing::StubDaemon proxy;
  proxy.OnAny([](const testing::RecordedRequest&) { return testing::Reply{200, {}, "via proxy", nullptr, nullptr}; });
  auto client = NewCurlClient(ProxyConfig{proxy.base_url(), "", "", false});
  auto [ctx, cancel] = WithTimeout(Context::Background(), 30s);
  auto resp = client->Do(ctx, Request{"GET", "http://example.invalid/api/x%2Fy", {}, {}, false});
  ASSERT_TRUE(resp.ok()) << resp.error().Text();
  EXPECT_EQ(ReadAll(*resp->body)->data, "via proxy");
  cancel();
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, "http://example.invalid/api/x%2Fy");
  EXPECT_EQ(proxy.requests()[0].Header("Host"), "example.invalid");
}

TEST(CurlClientProxy, ARepeatedURLKeepsEachClientsOwnChoice) {
  // The same URL on one thread, through one client after another (the later
  // one likely where the former was): each request goes through its own
  // client's proxy, the second of each pair as the first did.
  testing::StubDaemon first, second;
  for (auto* proxy : {&first, &second})
    proxy->OnAny([](const testing::RecordedRequest&) { return testing::Reply{200, {}, "via proxy", nullptr, nullptr}; });
  for (auto* proxy : {&first, &second}) {
    auto client = NewCurlClient(ProxyConfig{proxy->base_url(), "", "", false});
    for (int i = 0; i < 2; ++i) {
      auto [ctx, cancel] = WithTimeout(Context::Background(), 30s);
      auto resp = client->Do(ctx, Request{"GET", "http://example.invalid/api/x%2Fy", {}, {}, false});
      ASSERT_TRUE(resp.ok()) << resp.error().Text();
      EXPECT_EQ(ReadAll(*resp->body)->data, "via proxy");
      cancel();
    }
  }
  for (auto* proxy : {&first, &second}) {
    ASSERT_EQ(proxy->requests().size(), 2u);
    for (const auto& req : proxy->requests()) {
      EXPECT_EQ(req.target, "http://example.invalid/api/x%2Fy");
      EXPECT_EQ(req.Header("Host"), "example.invalid");
    }
  }
}

}  // namespace
}  // namespace trelm::rt
