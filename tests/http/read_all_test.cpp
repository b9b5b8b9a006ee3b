// ReadAll over every kind of body it meets: bytes held in memory and an
// answer from the wire (both hand over what they hold), and a body that only
// has Read (the copying default), with and without a limit, also after part
// of the body was read with Read.
#include <gtest/gtest.h>

#include <functional>

#include "internal/runtime/curl_client.h"
#include "tests/support/fake_http.h"
#include "tests/support/stub_daemon.h"

namespace trelm::rt {
namespace {

using namespace std::chrono_literals;

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7919 % 26));
  return s;
}

class ReadAllTest : public ::testing::Test {
 protected:
  // The body kinds, each serving `data`.
  std::vector<std::pair<std::string, std::function<std::unique_ptr<Body>(const std::string&)>>> Kinds() {
    return {
        {"memory", [](const std::string& data) { return StringBody(data); }},
        {"read only",
         [](const std::string& data) {
           std::vector<std::string> chunks;
           for (size_t i = 0; i < data.size(); i += 7000) chunks.push_back(data.substr(i, 7000));
           return std::make_unique<testing::ScriptedBody>(std::move(chunks));
         }},
        {"wire",
         [this](const std::string& data) -> std::unique_ptr<Body> {
           const std::string target = "/answer/" + std::to_string(++served_);
           stub.On("GET", target, testing::Reply{200, {}, data, nullptr, nullptr});
           auto resp = client->Do(WithTimeout(Context::Background(), 60s).first,
                                  Request{"GET", stub.base_url() + target, {}, {}, false});
           if (!resp.ok()) {
             ADD_FAILURE() << resp.error().Text();
             return StringBody("");
           }
           return std::move(resp->body);
         }},
    };
  }

  testing::StubDaemon stub;
  std::shared_ptr<Doer> client = NewCurlClient(ProxyConfig{});
  int served_ = 0;
};

TEST_F(ReadAllTest, ReadsWhatIsLeftUpToTheLimit) {
  struct Case {
    const char* name;
    size_t size;
    size_t read_first;  // taken with Read before ReadAll
    size_t limit;
  };
  const Case cases[] = {
      {"empty", 0, 0, 0},
      {"small", 5, 0, 0},
      // Beyond what the wire transfer buffers before it pauses.
      {"large", 1 << 20, 0, 0},
      {"after a partial read", 100000, 1000, 0},
      {"limit below the size", 100000, 0, 4096},
      {"limit at the size", 4096, 0, 4096},
      {"limit above the size", 4096, 0, 8192},
      {"partial read, then a limit", 100000, 1000, 50000},
      {"partial read, then the rest as the limit", 100000, 1000, 99000},
  };
  for (auto& [kind, make] : Kinds()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(kind + ", " + c.name);
      const std::string data = Pattern(c.size);
      auto body = make(data);
      std::string first(c.read_first, '\0');
      for (size_t got = 0; got < c.read_first;) {
        auto n = body->Read(first.data() + got, c.read_first - got);
        ASSERT_TRUE(n.ok()) << n.error().Text();
        ASSERT_GT(*n, 0u);
        got += *n;
      }
      EXPECT_EQ(first, data.substr(0, c.read_first));
      auto all = ReadAll(*body, c.limit);
      ASSERT_TRUE(all.ok()) << all.error().Text();
      const size_t left = c.size - c.read_first;
      const size_t want = c.limit == 0 ? left : std::min(left, c.limit);
      EXPECT_EQ(all->data.size(), want);
      EXPECT_TRUE(all->data == data.substr(c.read_first, want));
      EXPECT_EQ(all->truncated, want < left);
      body->Close();
    }
  }
}

// A closed wire body refuses the hand-over as it refuses Read, before and
// after part of it was read.
TEST_F(ReadAllTest, ClosedWireBodyIsRefused) {
  for (size_t read_first : {size_t{0}, size_t{10}}) {
    SCOPED_TRACE(read_first);
    auto body = Kinds()[2].second(Pattern(100));
    std::string first(read_first, '\0');
    if (read_first > 0) {
      ASSERT_TRUE(body->Read(first.data(), read_first).ok());
    }
    body->Close();
    auto all = ReadAll(*body);
    ASSERT_FALSE(all.ok());
    EXPECT_EQ(all.error().Text(), "http: read on closed response body");
  }
}

}  // namespace
}  // namespace trelm::rt
