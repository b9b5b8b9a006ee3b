#include "internal/runtime/curl_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <set>
#include <thread>

#include "internal/runtime/input_watch.h"
#include "tests/support/stub_daemon.h"

namespace trelm::rt {
namespace {

using namespace std::chrono_literals;
using testing::Reply;
using testing::StubDaemon;

// Every request gets a deadline, so that a fault shows as a failed test
// instead of a hung one.
Context Bounded() { return WithTimeout(Context::Background(), 60s).first; }

Request Get(const std::string& url) { return Request{"GET", url, {}, {}, false}; }

std::string ReadBody(Response& resp) {
  auto all = ReadAll(*resp.body);
  EXPECT_TRUE(all.ok()) << all.error().Text();
  return all.ok() ? all->data : std::string();
}

class CurlClientTest : public ::testing::Test {
 protected:
  StubDaemon stub;
  std::shared_ptr<Doer> client = NewCurlClient(ProxyConfig{});  // destroyed before the stub
};

TEST_F(CurlClientTest, SendsTheTargetAsBuilt) {
  const std::vector<std::string> targets = {
      "/api/machines/a%2Fb/messages",  // an escaped slash stays escaped
      "/a/../b",                       // dot segments are not folded
      "/a/./b/.",
      "/%7Euser?q=%2F&r=a+b",  // neither path nor query decoded
      "/api/machines/%2E%2E",
  };
  for (const auto& target : targets) {
    auto resp = client->Do(Bounded(), Get(stub.base_url() + target));
    ASSERT_TRUE(resp.ok()) << target << ": " << resp.error().Text();
    ReadBody(*resp);
  }
  auto got = stub.requests();
  ASSERT_EQ(got.size(), targets.size());
  for (size_t i = 0; i < targets.size(); ++i) EXPECT_EQ(got[i].target, targets[i]);
}

TEST_F(CurlClientTest, SendsOnlyTheHeadersOfTheRequest) {
  const std::string big(1536 * 1024, 'x');  // large enough for curl to want "Expect: 100-continue"
  struct Case {
    std::string name;
    Request req;
    std::map<std::string, std::string> want;  // "" value: must be absent
  };
  Header custom;
  custom.Set("X-Custom", "v");
  Header json;
  json.Set("Content-Type", "application/json");
  Header accept;
  accept.Set("Accept", "text/event-stream");
  const std::vector<Case> cases = {
      {"get", {"GET", "/get", custom, "", false},
       {{"X-Custom", "v"}, {"Accept", ""}, {"User-Agent", ""}, {"Content-Length", ""}, {"Content-Type", ""}}},
      {"post without body", {"POST", "/empty", {}, "", false},
       {{"Content-Length", "0"}, {"Content-Type", ""}, {"Accept", ""}, {"User-Agent", ""}}},
      {"post with large body", {"POST", "/big", json, big, true},
       {{"Content-Type", "application/json"}, {"Content-Length", std::to_string(big.size())}, {"Expect", ""},
        {"Transfer-Encoding", ""}}},
      {"caller's accept", {"GET", "/sse", accept, "", false}, {{"Accept", "text/event-stream"}}},
  };
  for (const auto& c : cases) {
    Request req = c.req;
    req.url = stub.base_url() + req.url;
    auto resp = client->Do(Bounded(), req);
    ASSERT_TRUE(resp.ok()) << c.name << ": " << resp.error().Text();
    ReadBody(*resp);
    const auto got = stub.requests().back();
    EXPECT_EQ(got.method, c.req.method) << c.name;
    EXPECT_EQ(got.body, c.req.body) << c.name;
    for (const auto& [name, value] : c.want) {
      if (value.empty()) {
        EXPECT_FALSE(got.HasHeader(name)) << c.name << ": " << name << ": " << got.Header(name);
      } else {
        EXPECT_EQ(got.Header(name), value) << c.name << ": " << name;
      }
    }
  }
}

TEST_F(CurlClientTest, ReturnsARedirectAsTheAnswer) {
  stub.On("GET", "/old", Reply{302, {{"Location", "/new"}}, "", nullptr, nullptr});
  auto resp = client->Do(Bounded(), Get(stub.base_url() + "/old"));
  ASSERT_TRUE(resp.ok()) << resp.error().Text();
  EXPECT_EQ(resp->status, 302);
  EXPECT_EQ(resp->header.Get("Location"), "/new");
  ReadBody(*resp);
  EXPECT_EQ(stub.requests().size(), 1u);
}

TEST_F(CurlClientTest, ReturnsStatusHeadersAndBody) {
  stub.On("GET", "/x", Reply{418, {{"Content-Type", "application/problem+json"}, {"X-Trace", "t1"}}, "{\"a\":1}",
                             nullptr, nullptr});
  auto resp = client->Do(Bounded(), Get(stub.base_url() + "/x"));
  ASSERT_TRUE(resp.ok()) << resp.error().Text();
  EXPECT_EQ(resp->status, 418);
  EXPECT_EQ(resp->header.Get("content-type"), "application/problem+json");
  EXPECT_EQ(resp->header.Get("X-Trace"), "t1");
  EXPECT_EQ(ReadBody(*resp), "{\"a\":1}");
}

TEST_F(CurlClientTest, RefusesUnsafeRequestsBeforeSending) {
  struct Case {
    std::string name;
    std::string method;
    std::string header;
    std::string value;
    std::string want;
  };
  const std::string url = stub.base_url() + "/x";
  const std::vector<Case> cases = {
      {"line feed", "GET", "X-Pin", "12\n34", "net/http: invalid header field value for \"X-Pin\""},
      {"carriage return", "GET", "Authorization", "Bearer a\rX-Evil: 1",
       "net/http: invalid header field value for \"Authorization\""},
      {"nul", "GET", "X-Pin", std::string("12\0", 3), "net/http: invalid header field value for \"X-Pin\""},
      {"field name", "GET", "X Bad", "v", "net/http: invalid header field name \"X Bad\""},
      {"method", "GET /y HTTP/1.1\r\n", "X-A", "v", "net/http: invalid method \"GET /y HTTP/1.1\\r\\n\""},
  };
  for (const auto& c : cases) {
    Request req{c.method, url, {}, {}, false};
    req.header.Set(c.header, c.value);
    auto resp = client->Do(Bounded(), req);
    ASSERT_FALSE(resp.ok()) << c.name;
    const std::string text = resp.error().Text();
    EXPECT_TRUE(text.ends_with("\": " + c.want)) << c.name << ": " << text;
    if (c.method == "GET") {
      EXPECT_EQ(text, "Get \"" + url + "\": " + c.want) << c.name;
    }
  }
  EXPECT_TRUE(stub.requests().empty());
}

TEST_F(CurlClientTest, RefusesUrlsItCannotSend) {
  for (const std::string url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "/relative"}) {
    auto resp = client->Do(Bounded(), Get(url));
    EXPECT_FALSE(resp.ok()) << url;
  }
  auto resp = client->Do(Bounded(), Get("ftp://127.0.0.1/x"));
  EXPECT_EQ(resp.error().Text(), "Get \"ftp://127.0.0.1/x\": unsupported protocol scheme \"ftp\"");
}

TEST_F(CurlClientTest, ReportsARefusedConnectionLikeGo) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);  // nothing listens on that port now
  const std::string port = std::to_string(ntohs(addr.sin_port));
  const std::string url = "http://127.0.0.1:" + port + "/x";
  auto resp = client->Do(Bounded(), Request{"POST", url, {}, "{}", true});
  ASSERT_FALSE(resp.ok());
  EXPECT_EQ(resp.error().Text(), "Post \"" + url + "\": dial tcp 127.0.0.1:" + port + ": connect: connection refused");
}

// A server that answers one connection with `reply` as given and then
// closes it.
class OneShotServer {
 public:
  explicit OneShotServer(std::string reply) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len);
    listen(listen_fd_, 1);
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, reply = std::move(reply)] {
      const int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      std::string request;
      char buf[1024];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      if (!reply.empty()) (void)!write(fd, reply.data(), reply.size());
      close(fd);
    });
  }
  ~OneShotServer() {
    thread_.join();
    close(listen_fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }

 private:
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(CurlClientTest, ReportsAConnectionClosedEarlyLikeGo) {
  struct Case {
    const char* name;
    std::string reply;
    bool answered;        // the status line and headers arrive
    const char* failure;  // of Do when not answered, else of reading the body
  };
  const Case cases[] = {
      {"closed before an answer", "", false, "EOF"},
      {"closed inside the headers", "HTTP/1.1 200 OK\r\nContent-Le", false, "malformed HTTP response"},
      {"closed inside a sized body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", true,
       "unexpected EOF"},
      {"closed inside a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n0123", true,
       "unexpected EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneShotServer server(c.reply);
    auto resp = client->Do(Bounded(), Get(server.url()));
    if (!c.answered) {
      ASSERT_FALSE(resp.ok());
      EXPECT_EQ(resp.error().Text(), "Get \"" + server.url() + "\": " + c.failure);
      continue;
    }
    ASSERT_TRUE(resp.ok()) << resp.error().Text();
    auto all = ReadAll(*resp->body);
    ASSERT_FALSE(all.ok());
    EXPECT_EQ(all.error().Text(), c.failure);
  }
}

TEST_F(CurlClientTest, StreamsTheBodyWhileTheServerWrites) {
  auto stream = stub.NewStream();
  stub.On("GET", "/events", Reply{200, {{"Content-Type", "text/event-stream"}}, "", stream, nullptr});
  auto resp = client->Do(Bounded(), Get(stub.base_url() + "/events"));
  ASSERT_TRUE(resp.ok()) << resp.error().Text();
  EXPECT_EQ(resp->header.Get("Content-Type"), "text/event-stream");
  char buf[256];
  for (const std::string chunk : {"data: {\"a\":1}\n\n", "data: {\"b\":2}\n\n"}) {
    stream->Push(chunk);
    auto n = resp->body->Read(buf, sizeof buf);
    ASSERT_TRUE(n.ok()) << n.error().Text();
    EXPECT_EQ(std::string(buf, *n), chunk);
  }
  stream->Close();
  auto n = resp->body->Read(buf, sizeof buf);
  ASSERT_TRUE(n.ok()) << n.error().Text();
  EXPECT_EQ(*n, 0u);
}

TEST_F(CurlClientTest, DeliversALargeBodyIntactToASlowReader) {
  std::string big(8 * 1024 * 1024, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7919 % 26));
  stub.On("GET", "/big", Reply{200, {}, big, nullptr, nullptr});
  auto resp = client->Do(Bounded(), Get(stub.base_url() + "/big"));
  ASSERT_TRUE(resp.ok()) << resp.error().Text();
  std::string got;
  char buf[3000];
  for (int reads = 0;; ++reads) {
    // Fall behind now and then, so that the transfer pauses and resumes.
    if (reads % 200 == 0) std::this_thread::sleep_for(5ms);
    auto n = resp->body->Read(buf, sizeof buf);
    ASSERT_TRUE(n.ok()) << n.error().Text();
    if (*n == 0) break;
    got.append(buf, *n);
  }
  EXPECT_EQ(got.size(), big.size());
  EXPECT_TRUE(got == big);
}

TEST_F(CurlClientTest, CloseReleasesAnUnreadBody) {
  auto stream = stub.NewStream();
  stub.On("GET", "/endless", Reply{200, {}, "", stream, nullptr});
  auto resp = client->Do(Bounded(), Get(stub.base_url() + "/endless"));
  ASSERT_TRUE(resp.ok()) << resp.error().Text();
  stream->Push(std::string(64 * 1024, 'x'));
  resp->body->Close();
  char c;
  auto n = resp->body->Read(&c, 1);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().Text(), "http: read on closed response body");
  // The client goes on serving.
  auto next = client->Do(Bounded(), Get(stub.base_url() + "/after"));
  ASSERT_TRUE(next.ok()) << next.error().Text();
  EXPECT_EQ(next->status, 404);
}

TEST_F(CurlClientTest, CancellingAbortsAStalledStream) {
  auto stream = stub.NewStream();
  stub.On("GET", "/stall", Reply{200, {}, "", stream, nullptr});
  auto [ctx, cancel] = WithCancel(Bounded());
  auto resp = client->Do(ctx, Get(stub.base_url() + "/stall"));
  ASSERT_TRUE(resp.ok()) << resp.error().Text();
  stream->Push("data: first\n\n");
  char buf[64];
  ASSERT_TRUE(resp->body->Read(buf, sizeof buf).ok());

  auto read = std::async(std::launch::async, [&] { return resp->body->Read(buf, sizeof buf); });
  std::this_thread::sleep_for(20ms);
  cancel();
  ASSERT_EQ(read.wait_for(5s), std::future_status::ready) << "read still blocked after cancel";
  auto n = read.get();
  ASSERT_FALSE(n.ok());
  EXPECT_TRUE(n.error().Is(ErrCanceled())) << n.error().Text();
}

TEST_F(CurlClientTest, CancellingAbortsTheWaitForAnAnswer) {
  auto gate = stub.NewGate();
  stub.On("POST", "/slow", Reply{200, {}, "late", nullptr, gate});
  auto [ctx, cancel] = WithCancel(Bounded());
  const std::string url = stub.base_url() + "/slow";
  auto call = std::async(std::launch::async, [&, ctx = ctx] { return client->Do(ctx, Request{"POST", url, {}, "{}", true}); });
  ASSERT_TRUE(stub.WaitRequests(1, 5s));
  cancel();
  ASSERT_EQ(call.wait_for(5s), std::future_status::ready) << "Do still blocked after cancel";
  auto resp = call.get();
  gate->Open();
  ASSERT_FALSE(resp.ok());
  EXPECT_TRUE(resp.error().Is(ErrCanceled()));
  EXPECT_EQ(resp.error().Text(), "Post \"" + url + "\": context canceled");
}

TEST_F(CurlClientTest, AHungUpInputIsReportedToItsWatchOnce) {
  // The thread waiting for the answer watches an input whose writer is
  // gone: it must hand the hang-up to the watch, which here lets the answer
  // go, and stop watching instead of waking again and again.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[1]);
  auto gate = stub.NewGate();
  stub.On("GET", "/held", Reply{200, {}, "done", nullptr, gate});
  int calls = 0;
  const InputWatch watch{fds[0], [&] {
                           ++calls;
                           gate->Open();
                           return false;
                         }};
  auto [ctx, cancel] = WithTimeout(Context::Background(), 10s);
  auto resp = client->Do(WithInputWatch(ctx, &watch), Get(stub.base_url() + "/held"));
  ASSERT_TRUE(resp.ok()) << resp.error().Text();
  EXPECT_EQ(ReadBody(*resp), "done");
  EXPECT_EQ(calls, 1);
  cancel();
  close(fds[0]);
}

TEST_F(CurlClientTest, SendsNothingForAContextAlreadyDone) {
  auto [ctx, cancel] = WithCancel(Bounded());
  cancel();
  const std::string url = stub.base_url() + "/x";
  auto resp = client->Do(ctx, Get(url));
  ASSERT_FALSE(resp.ok());
  EXPECT_EQ(resp.error().Text(), "Get \"" + url + "\": context canceled");
  EXPECT_TRUE(resp.error().Is(ErrCanceled()));
  EXPECT_TRUE(stub.requests().empty());
}

TEST_F(CurlClientTest, ADeadlineAbortsAStalledConnect) {
  // A listener whose accept queue is full leaves further connects unanswered.
  int lfd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(listen(lfd, 0), 0);
  getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    connect(fd, reinterpret_cast<sockaddr*>(&addr), len);
    fillers.push_back(fd);
  }
  auto [ctx, cancel] = WithTimeout(Bounded(), 100ms);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";
  auto resp = client->Do(ctx, Get(url));
  cancel();
  ASSERT_FALSE(resp.ok());
  EXPECT_TRUE(resp.error().Is(ErrDeadlineExceeded())) << resp.error().Text();
  for (int fd : fillers) close(fd);
  close(lfd);
}

TEST_F(CurlClientTest, ManyThreadsShareConnections) {
  stub.OnAny([](const testing::RecordedRequest& r) { return Reply{200, {}, r.target, nullptr, nullptr}; });
  constexpr int kThreads = 32, kEach = 20;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int j = 0; j < kEach; ++j) {
        const std::string target = "/echo/" + std::to_string(i) + "/" + std::to_string(j);
        auto resp = client->Do(Bounded(), Get(stub.base_url() + target));
        if (!resp.ok() || resp->status != 200) {
          ++failures;
          continue;
        }
        auto body = ReadAll(*resp->body);
        if (!body.ok() || body->data != target) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  std::set<int> connections;
  for (const auto& r : stub.requests()) connections.insert(r.remote_port);
  EXPECT_EQ(stub.requests().size(), size_t{kThreads * kEach});
  EXPECT_LE(connections.size(), size_t{2 * kThreads}) << "connections were not reused";
}

}  // namespace
}  // namespace trelm::rt
