// The three operations over the platform HTTP client against the stub
// daemon: the request targets and headers as they arrive on the wire.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/runtime/curl_client.h"
#include "pkg/api/generated/client.gen.h"
#include "pkg/api/generated/machines.gen.h"
#include "pkg/api/generated/system.gen.h"
#include "support/stub_daemon.h"

namespace trelm::generated {
namespace {

class Token final : public SecuritySource {
 public:
  rt::Result<generated::BearerAuth> BearerAuth(const rt::Context&, std::string_view) override {
    return generated::BearerAuth{"s3cret", {}};
  }
};

testing::Reply JSON(int status, std::string ct, std::string body) {
  return {status, {{"Content-Type", std::move(ct)}}, std::move(body), nullptr, nullptr};
}

TEST(StubDaemon, MachinesMessagesTargetsOnTheWire) {
  testing::StubDaemon stub;
  stub.OnAny([](const testing::RecordedRequest&) { return JSON(200, "application/json", "[]"); });
  // A client of its own: its connections close with it, before the stub stops.
  auto client = NewClient(stub.base_url() + "/", std::make_shared<Token>(),
                          {WithClient(rt::NewCurlClient(rt::ProxyConfig{}))});
  ASSERT_TRUE(client.ok());
  struct {
    MachinesMessagesParams params;
    std::string target;
  } cases[] = {
      {{"m1", {}, {}}, "/api/admin/machines/m1/messages"},
      {{"m1", OptString("s1"), OptInt64(50)}, "/api/admin/machines/m1/messages?limit=50&session=s1"},
      {{"m1", OptString("a b&c"), OptInt64(0)}, "/api/admin/machines/m1/messages?limit=0&session=a+b%26c"},
      {{"a/b c", {}, {}}, "/api/admin/machines/a%2Fb%20c/messages"},
      {{"x:y@z", {}, {}}, "/api/admin/machines/x:y@z/messages"},
      {{"50%", {}, {}}, "/api/admin/machines/50%25/messages"},
      {{"", {}, {}}, "/api/admin/machines//messages"},
  };
  for (const auto& c : cases) {
    auto res = client->MachinesMessages(rt::Context::Background(), c.params);

    ASSERT_TRUE(res.ok()) << c.target << ": " << res.error().Text();
  }
  const auto got = stub.requests();
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].target, cases[i].target);
    EXPECT_EQ(got[i].method, "GET");
    EXPECT_EQ(got[i].Header("Authorization"), "Bearer s3cret");
    EXPECT_FALSE(got[i].HasHeader("Content-Type"));
  }
}

TEST(StubDaemon, BootstrapAndSnapshot) {
  testing::StubDaemon stub;
  stub.On("GET", "/api/bootstrap",
          JSON(200, "application/json; charset=utf-8",
               R"({"bundle_id":"b","capabilities":null,"web_contract":{"current":2,"max_client":3,"min_client":1}})"));
  stub.On("GET", "/api/admin/machines/snapshot",
          JSON(404, "application/problem+json", R"({"status":404,"title":"Not Found"})"));
  auto client = NewClient(stub.base_url(), std::make_shared<Token>(), {WithClient(rt::NewCurlClient(rt::ProxyConfig{}))});
  ASSERT_TRUE(client.ok());

  auto boot = client->BootstrapInfo(rt::Context::Background());
  ASSERT_TRUE(boot.ok()) << boot.error().Text();
  EXPECT_EQ(std::get<generated::BootstrapInfo>(*boot).WebContract.MaxClient, 3);

  auto snap = client->MachinesSnapshot(rt::Context::Background());
  ASSERT_TRUE(snap.ok()) << snap.error().Text();
  EXPECT_EQ(std::get<ErrorModelStatusCode>(*snap).StatusCode, 404);

  const auto got = stub.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0].HasHeader("Authorization")) << "BootstrapInfo carries no credential";
  EXPECT_EQ(got[1].Header("Authorization"), "Bearer s3cret");
}

}  // namespace
}  // namespace trelm::generated
