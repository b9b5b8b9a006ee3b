// What each operation sends: method, raw target with its escaped path
// segments and the optional force flag, headers and the exact body bytes.
#include <gtest/gtest.h>

#include "harness.h"

namespace trelm::generated::remoteapi {
namespace {

// Runs the request check for each operation Operations() lists, in the order of the client's
// methods.
TEST(Requests, EveryOperationSendsItsRequest) { apitest::ExpectEveryRequest(Operations()); }

// A machine identifier travels as exactly one path segment, even when empty.
TEST(Requests, MachineIdentifiersAreOnePathSegment) {
  // Each case pairs a raw identifier with the exact segment expected in the target. Space, "/",
  // ";", ",", "?", "#", "%" and non-ASCII bytes are percent-encoded, while ":", "=", "+", "$",
  // "&", "~", "@" and "..." pass unchanged. For example, "50%" becomes "50%25".
  struct Case {
    std::string id, segment;
  } cases[] = {
      {"m1", "m1"},          {"a b/c", "a%20b%2Fc"}, {"x:y=z+1$&~", "x:y=z+1$&~"}, {"50%", "50%25"},
      {"\xC3\xA9", "%C3%A9"}, {"a;b,c", "a%3Bb%2Cc"}, {"q?#", "q%3F%23"},          {"", ""},
      {"...", "..."},        {"@", "@"},
  };
  StubClient f;
  // Every reply is 204. Get does not declare 204 and so fails, while Reveal treats 204 as success.
  // Both calls still record their target. The empty identifier gives "/api/local/mounts/" and
  // "/api/local/mounts//reveal".
  f.stub.OnAny([](const testing::RecordedRequest&) {
    return testing::Reply{204, {}, "", nullptr, nullptr};
  });
  for (const auto& c : cases) {
    EXPECT_EQ(Describe(f.client->LocalMountsGet(Bounded(), LocalMountsGetParams{c.id})),
              "error: decode response: unexpected status code: 204");
    EXPECT_EQ(f.stub.requests().back().target, "/api/local/mounts/" + c.segment) << c.id;
    EXPECT_EQ(Describe(f.client->LocalMountsReveal(Bounded(), LocalMountsRevealParams{c.id})),
              "LocalMountsRevealNoContent")
        << c.id;
    EXPECT_EQ(f.stub.requests().back().target, "/api/local/mounts/" + c.segment + "/reveal") << c.id;
  }
}

// "." and ".." would name the collection or its parent instead of a machine.
TEST(Requests, DotSegmentsAreRefusedBeforeSending) {
  StubClient f;
  for (const char* id : {".", ".."}) {
    const std::string want = std::string("error: encode path: path parameter \"machineId\": \"") + id +
                             "\" would address another resource";
    // The error names the path parameter as the operation calls it: "machineId" for the mount
    // operations, "id" for sessions.
    EXPECT_EQ(Describe(f.client->LocalMountsDelete(Bounded(), LocalMountsDeleteParams{id, OptBool(true)})), want);
    EXPECT_EQ(Describe(f.client->LocalMountsPut(Bounded(), LocalMountPutRequest{}, LocalMountsPutParams{id})), want);
    EXPECT_EQ(Describe(f.client->RemoteMachineSessionsList(Bounded(), RemoteMachineSessionsListParams{id})),
              std::string("error: encode path: path parameter \"id\": \"") + id + "\" would address another resource");
  }
  // No request was recorded and nothing was asked of f.source, so the dot-segment check refuses
  // the call before either is reached.
  EXPECT_TRUE(f.stub.requests().empty());
  EXPECT_TRUE(f.source->asked().empty());
}

TEST(Requests, ForceIsSentOnlyWhenSet) {
  struct Case {
    const char* name;
    OptBool force;
    std::string target;
  } cases[] = {
      {"absent", OptBool(), "/api/local/mounts/m1"},
      {"false", OptBool(false), "/api/local/mounts/m1?force=false"},
      {"true", OptBool(true), "/api/local/mounts/m1?force=true"},
  };
  StubClient f;
  f.stub.OnAny([](const testing::RecordedRequest&) {
    // No operation declares 418, so each call fails and its result is discarded; only the recorded
    // target is checked. An unset OptBool leaves the query out entirely, while false is still
    // written.
    return testing::Reply{418, {}, "", nullptr, nullptr};
  });
  for (const auto& c : cases) {
    (void)f.client->LocalMountsDelete(Bounded(), LocalMountsDeleteParams{"m1", c.force});
    EXPECT_EQ(f.stub.requests().back().target, c.target) << c.name;
  }
}

TEST(Requests, PutWritesAllThreeFlagsEvenWhenFalse) {
  StubClient f;
  f.stub.OnAny([](const testing::RecordedRequest&) {
    return testing::Reply{418, {}, "", nullptr, nullptr};
  });
  (void)f.client->LocalMountsPut(Bounded(), LocalMountPutRequest{}, LocalMountsPutParams{"m1"});
  const auto req = f.stub.requests().back();
  // An empty LocalMountPutRequest still writes all three flags, in key order. The byte count of 48
  // rules out any added whitespace or trailing newline.
  EXPECT_EQ(req.body, R"({"open":false,"persist":false,"read_only":false})");
  EXPECT_EQ(req.body.size(), 48u);
  EXPECT_EQ(req.Header("Content-Type"), "application/json");
}

}  // namespace
}  // namespace trelm::generated::remoteapi
